// A mono document turned into a stereo one in place. Switched to two channels, view frame j holds
// mono samples 2j and 2j + 1; each output frame lands at twice the byte position of its sample.
// The data are split at the middle: the upper half expands front to back into bytes beyond all
// input, then the lower half back to front over input already consumed.
#include <algorithm>

#include "edit/channel_convert.h"
#include "edit/edit_stream.h"
#include "klv_buffers.h"

namespace klv::edit {
namespace {

// Expands the mono samples in the first half of buffer to stereo frames in place.
void expand(std::span<int16_t> buffer, uint32_t mode, ChannelLevels levels) {
    if (mode == kLevelMode) {
        mono_to_stereo_levels(buffer, levels);
    } else {
        MonoToStereo16Bit(buffer.data(), static_cast<uint32_t>(buffer.size()), mode);
    }
}

struct Expansion {
    AUDIOSTREAM* stream;
    int16_t* buffer;
    uint32_t mode;
    ChannelLevels levels;
    ProgressProc progress;
    uint32_t index = 0; // one block counter through both halves

    // Reads n view frames from view frame j, expands them and writes the 2n frames at frame 2j.
    int32_t expand_block(uint32_t j, uint32_t n) {
        if (progress_stops(progress, 1, index++)) {
            return KVERR_CANCELLED;
        }
        int32_t result = read_frames_at(stream, j, buffer, n);
        if (result == 0) {
            expand({buffer, size_t{n} * 4}, mode, levels);
            result = write_frames_at(stream, 2 * j, buffer, 2 * n);
        }
        return result;
    }
};

int32_t expand_halves(Expansion& e, uint32_t viewFrames, uint32_t block) {
    const uint32_t middle = viewFrames / 2;
    int16_t kept[2] = {};
    int32_t result = 0;
    if (viewFrames % 2 != 0) {
        // View frame middle holds samples N - 1 and N: sample N's frame goes to the end now,
        // sample N - 1's frame waits until view frame N - 1 has been read.
        int16_t pair[4] = {};
        result = read_frames_at(e.stream, middle, pair, 1);
        if (result == 0) {
            expand(pair, e.mode, e.levels);
            kept[0] = pair[0];
            kept[1] = pair[1];
            result = write_frames_at(e.stream, viewFrames, pair + 2, 1);
        }
    }
    for (uint32_t j = viewFrames - middle; result == 0 && j < viewFrames; j += block) {
        result = e.expand_block(j, std::min(block, viewFrames - j));
    }
    if (result == 0 && viewFrames % 2 != 0) {
        result = write_frames_at(e.stream, viewFrames - 1, kept, 1);
    }
    for (uint32_t top = middle; result == 0 && top > 0;) {
        const uint32_t n = std::min(block, top);
        top -= n;
        result = e.expand_block(top, n);
    }
    return result;
}

} // namespace

int32_t MonoToStereoDocument(PCM* pcm, uint32_t mode, ChannelLevels levels, ProgressProc progress) {
    EditStream edit;
    int32_t result = open_conversion(pcm, 1, edit);
    if (result != 0) {
        return result;
    }
    AUDIOSTREAM* stream = edit.stream.get();
    const uint32_t frames = pcm->frames;
    int16_t last[2] = {};
    if (frames % 2 != 0) {
        result = read_frames_at(stream, frames - 1, last, 1);
        if (result != 0) {
            return result;
        }
    }
    result = KvAudioStream_PrestoChangoChannels(stream, 2);
    if (result != 0) {
        return result;
    }
    const uint32_t viewFrames = frames / 2;
    if (viewFrames != 0) {
        const uint32_t block = KvAudioStream_GetMetric(stream, KV_METRIC_FRAMES_PER_BUFFER) / 2;
        if (progress_stops(progress, 0, block_count(viewFrames, block))) {
            return abandon_conversion(stream, 1, frames, progress, KVERR_CANCELLED);
        }
        Expansion e{stream, edit.buffer, mode, levels, progress};
        result = expand_halves(e, viewFrames, block);
    }
    if (result == 0 && frames % 2 != 0) {
        expand(last, mode, levels);
        result = write_frames_at(stream, frames - 1, last, 1);
    }
    if (result != 0) {
        return abandon_conversion(stream, 1, frames, progress, result);
    }
    rebuild_stale_peaks(pcm, progress);
    return 0;
}

} // namespace klv::edit
