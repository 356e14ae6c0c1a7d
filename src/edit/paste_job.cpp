// The frame shared by the paste modes: opening, block sizes, progress and block transfers.
#include "edit/paste_job.h"

#include <algorithm>

#include "edit/edit_messages.h"
#include "edit/edit_stream.h"
#include "klv_tmpfiles.h"

namespace klv::edit {
namespace {

// Samples per frame that a map reads from the source block and leaves in it.
struct MapLayout {
    uint32_t input;
    uint32_t output;
};

// Maps 1 to 3 turn one channel into two, 4 to 6 turn two into one, and 7 to 12 keep two. Other
// values leave the source's channel count unchanged.
MapLayout map_layout(uint32_t channelMap, uint32_t sourceChannels) {
    if (channelMap >= 1 && channelMap <= 3) {
        return {1, 2};
    }
    if (channelMap >= 4 && channelMap <= 6) {
        return {2, 1};
    }
    if (channelMap >= 7 && channelMap <= 12) {
        return {2, 2};
    }
    return {sourceChannels, sourceChannels};
}

} // namespace

// Closes whatever is still open if finish was not called. After an earlier finish both stream
// pointers are null and nothing is closed twice.
PasteJob::~PasteJob() {
    finish(0);
}

// Must run before open_target, which sizes the source block from the channel count stored here.
int32_t PasteJob::open_source() {
    CutHeader header{};
    int32_t result = OpenPasteSource(&source_, params_, &header, &sourceStart_);
    if (result != 0) {
        return result;
    }
    if (params_.sampleRate != nullptr) {
        *params_.sampleRate = header.rate;
    }
    sourceChannels_ = header.channels;
    frames_ = header.frames;
    // The requested length can only shorten the paste. For a source of 500 frames, length 200
    // gives 200, while 0 or 800 gives 500.
    if (params_.length != 0 && params_.length < frames_) {
        frames_ = params_.length;
    }
    return 0;
}

int32_t PasteJob::open_target(uint32_t bufferCount) {
    void* handed[2] = {};
    const int32_t result = KvAudioStream_OpenBuffers(&target_, params_.target, 16, 0, KV_VIEW_NONE,
                                                     KV_STREAM_READWRITE, handed, bufferCount, 0);
    if (result != 0) {
        // Keeps finish from closing a stream that failed to open.
        target_ = nullptr;
        return result;
    }
    buffers_[0] = static_cast<int16_t*>(handed[0]);
    buffers_[1] = static_cast<int16_t*>(handed[1]);
    targetChannels_ = params_.target->channels;
    targetBlock_ = KvAudioStream_GetMetric(target_, KV_METRIC_FRAMES_PER_BUFFER);
    // A source block, as read and as converted, never outgrows a 131,072-byte buffer: half the
    // target block when the target has fewer channels than the source.
    const MapLayout layout = map_layout(params_.channelMap, sourceChannels_);
    sourceInputChannels_ = layout.input;
    // The conversion happens in place, so the buffer must hold the widest of three layouts: the
    // samples read, the map's input and its output. A stereo source folded to mono still needs two
    // samples per frame.
    const uint32_t widest = std::max({sourceChannels_, layout.input, layout.output});
    sourceBlock_ = std::min(targetBlock_, kBlockSamples / widest);
    receive_ = paste_map_receive(params_.channelMap, targetChannels_);
    return 0;
}

// Adds a second pair of buffers. The allocation is kept and reused on later calls, but the
// pointers are set each time because finish clears buffers_. On failure they stay untouched.
bool PasteJob::reserve_second_slot() {
    if (secondSlot_ == nullptr) {
        secondSlot_ = platform::mem_make<int16_t>(size_t{2} * kBlockSamples);
        if (secondSlot_ == nullptr) {
            return false;
        }
    }
    buffers_[2] = secondSlot_.get();
    buffers_[3] = secondSlot_.get() + kBlockSamples;
    return true;
}

int32_t PasteJob::finish(int32_t result) {
    if (source_ != nullptr) {
        KvAudioStream_Close(source_);
        source_ = nullptr;
    }
    if (target_ != nullptr) {
        KvAudioStream_Close(target_);
        target_ = nullptr;
        // The first two buffers were handed out with the target stream, so their pointers must not
        // outlive it.
        std::fill(std::begin(buffers_), std::end(buffers_), nullptr);
    }
    return report_edit_failure(result);
}

int32_t PasteJob::progress_total(uint32_t blocks) {
    return progress_stops(params_.progress, 0, blocks) ? KVERR_CANCELLED : 0;
}

// The counter runs through the whole job and moves on only when the callback lets the work
// continue.
int32_t PasteJob::progress_block() {
    if (progress_stops(params_.progress, 1, blockCounter_)) {
        return KVERR_CANCELLED;
    }
    ++blockCounter_;
    return 0;
}

// The offset counts from the paste's first source frame, not from the start of the stream.
int32_t PasteJob::seek_source(uint32_t offset) {
    return KvAudioStream_Seek(source_, static_cast<int32_t>(sourceStart_ + offset), KV_SEEK_SET,
                              nullptr);
}

int32_t PasteJob::read_source(uint32_t index, uint32_t n) {
    int16_t* block = buffers_[index];
    uint32_t got = 0;
    if (const int32_t result = KvAudioStream_Read(source_, block, n, &got); result != 0) {
        return result;
    }
    // The frame count came from the source's header, so a short read means that the data do not
    // match it.
    if (got != n) {
        return KVERR_FORMAT;
    }
    // Whatever a map reads or the target takes beyond the source's samples is silence.
    const size_t read = size_t{n} * sourceChannels_;
    // For 100 frames of a mono source into a stereo target, 100 samples are read and 200 needed,
    // so samples 100 to 199 are zeroed. This has to precede the conversion, which may read them.
    const size_t needed = size_t{n} * std::max(sourceInputChannels_, targetChannels_);
    if (needed > read) {
        std::fill(block + read, block + needed, int16_t{0});
    }
    ConvertPasteBlock(block, n, params_.channelMap);
    return 0;
}

int32_t PasteJob::read_target(uint32_t index, uint32_t frame, uint32_t n) {
    return read_frames_at(target_, frame, buffers_[index], n);
}

// Lets a paste run past the target's end. With length 1,000, frame 900 and n 256, 100 frames are
// read and 156 are zeroed.
int32_t PasteJob::read_target_or_silence(uint32_t index, uint32_t frame, uint32_t n) {
    const uint32_t length = target_length();
    // A frame at or beyond the end gives 0 here; without the test, length - frame would wrap.
    const uint32_t present = frame < length ? std::min(n, length - frame) : 0;
    if (present != 0) {
        if (const int32_t result = read_target(index, frame, present); result != 0) {
            return result;
        }
    }
    std::fill(buffers_[index] + size_t{present} * targetChannels_,
              buffers_[index] + size_t{n} * targetChannels_, int16_t{0});
    return 0;
}

// The frame is an absolute target position, and the block must already be in the target's channel
// layout.
int32_t PasteJob::write_target(uint32_t index, uint32_t frame, uint32_t n) {
    return write_frames_at(target_, frame, buffers_[index], n);
}

} // namespace klv::edit
