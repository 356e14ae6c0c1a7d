// One channel of interleaved stream data, and the reinterpretation of a document's channels.
#include <cstddef>
#include <cstring>

#include "document/stream_internal.h"
#include "klv_convert.h"
#include "klv_document.h"
#include "klv_peak.h"
#include "platform/heap.h"

namespace klv::document {
namespace {

namespace pf = klv::platform;

// A temporary block of frames view frames, or null.
pf::MemPtr<std::byte> frame_block(const AUDIOSTREAM* stream, uint32_t frames) {
    const uint64_t bytes = uint64_t{frames} * stream->viewAttribs.frameBytes;
    if (bytes > SIZE_MAX) {
        return nullptr;
    }
    return pf::mem_make<std::byte>(static_cast<size_t>(bytes));
}

// Both fields change together because buffer sizes and file offsets are worked out from
// frameBytes: 2-byte samples give 2 bytes for one channel and 4 for two.
void set_channels(AUDIOATTRIBS& attribs, uint32_t channels) {
    attribs.channels = channels;
    attribs.frameBytes = attribs.sampleBytes * channels;
}

} // namespace
} // namespace klv::document

using namespace klv::document;

extern "C" {

// Reads whole frames into a temporary block and copies one channel out of it, packed, in the
// stream's view format. The caller's buffer needs room for frames samples, not frames whole
// frames.
KLVAPI int32_t KvAudioStream_ReadChannel(AUDIOSTREAM* stream, uint32_t channel, void* out,
                                         uint32_t frames, uint32_t* got) noexcept {
    if (got != nullptr) {
        *got = 0;
    }
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    if (channel >= stream->viewAttribs.channels) {
        return KVERR_UNSUPPORTED;
    }
    // An empty request still goes through the normal read, so its result is the same as for a
    // plain read of 0 frames.
    if (frames == 0) {
        return KvAudioStream_Read(stream, nullptr, 0, got);
    }
    auto block = frame_block(stream, frames);
    if (!block) {
        return KVERR_NOMEM;
    }
    uint32_t read = 0;
    const int32_t result = KvAudioStream_Read(stream, block.get(), frames, &read);
    if (result == 0) {
        const uint32_t frameBytes = stream->viewAttribs.frameBytes;
        const uint32_t sampleBytes = stream->viewAttribs.sampleBytes;
        // For channel 1 of 16-bit stereo the samples lie at bytes 2, 6, 10 of the block and go to
        // bytes 0, 2, 4 of the output.
        const std::byte* from = block.get() + size_t{channel} * sampleBytes;
        auto* to = static_cast<std::byte*>(out);
        for (uint32_t i = 0; i < read; ++i) {
            std::memcpy(to + size_t{i} * sampleBytes, from + size_t{i} * frameBytes, sampleBytes);
        }
        if (got != nullptr) {
            *got = read;
        }
    }
    return result;
}

// Replaces one channel and keeps the others: the frames are read, the channel's samples are laid
// over them, and the whole frames are written back to the same place.
KLVAPI int32_t KvAudioStream_WriteChannel(AUDIOSTREAM* stream, uint32_t channel, const void* in,
                                          uint32_t frames, uint32_t* put) noexcept {
    if (put != nullptr) {
        *put = 0;
    }
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    if (channel >= stream->viewAttribs.channels) {
        return KVERR_UNSUPPORTED;
    }
    if (frames == 0) {
        return KvAudioStream_Write(stream, nullptr, 0, put);
    }
    auto block = frame_block(stream, frames);
    if (!block) {
        return KVERR_NOMEM;
    }
    const uint32_t start = stream->position;
    uint32_t read = 0;
    int32_t result = KvAudioStream_Read(stream, block.get(), frames, &read);
    // The write has to start where the read did. The position is put back before the result is
    // checked, so a failed read does not move the stream either.
    stream->position = start;
    if (result == 0) {
        const uint32_t frameBytes = stream->viewAttribs.frameBytes;
        const uint32_t sampleBytes = stream->viewAttribs.sampleBytes;
        // Frames behind the end of the stream have nothing to read, so their other channels become
        // silent instead of undefined: if 60 of 100 frames were read, the last 40 are filled here.
        KvAudio_FillSilence(&stream->viewAttribs, block.get() + size_t{read} * frameBytes,
                            frames - read);
        std::byte* to = block.get() + size_t{channel} * sampleBytes;
        const auto* from = static_cast<const std::byte*>(in);
        for (uint32_t i = 0; i < frames; ++i) {
            std::memcpy(to + size_t{i} * frameBytes, from + size_t{i} * sampleBytes, sampleBytes);
        }
        result = KvAudioStream_Write(stream, block.get(), frames, put);
    }
    return result;
}

// Changes how many channels the existing data is taken to have, without moving or converting a
// sample. The checks all come before the first change, so a refused call leaves stream and
// document as they were.
KLVAPI int32_t KvAudioStream_PrestoChangoChannels(AUDIOSTREAM* stream, uint32_t channels) noexcept {
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    if (stream_access(stream) == KV_STREAM_READ) {
        return KVERR_ACCESS;
    }
    if (channels == stream->fileAttribs.channels) {
        return 0;
    }
    PCM* pcm = stream->pcm;
    // Another stream on the same document would keep its old channel count and frame size.
    const bool alone = pcm == nullptr || (pcm->streams == stream && stream->next == nullptr);
    // A stream with a sample window is refused, since the window took its channels and frame size
    // when the stream was opened.
    if ((channels != 1 && channels != 2) || !alone || stream->view.buffer != nullptr) {
        return KVERR_UNSUPPORTED;
    }
    // The file's frames read with the new channel count: half as many or twice as many.
    const uint64_t length =
        channels == 2 ? stream_length(stream) / 2 : uint64_t{stream_length(stream)} * 2;
    // Doubling can pass 32 bits: 3000000000 stereo frames would become 6000000000. In the other
    // direction an odd count loses its last frame, 101 becoming 50.
    if (length > frames_limit(pcm, channels)) {
        return KVERR_RANGE;
    }
    set_channels(stream->fileAttribs, channels);
    set_channels(stream->viewAttribs, channels);
    // The frame counts per block follow the new frame size; the blocks themselves keep their size.
    // The old count would overrun a block once frames grow.
    stream->framesPerBuffer = KV_STREAM_BUFFER_BYTES / stream->viewAttribs.frameBytes;
    if (stream->convBuffer != nullptr) {
        stream->convFrames = KV_STREAM_BUFFER_BYTES / stream->fileAttribs.frameBytes;
    }
    if (pcm != nullptr) {
        // Set before the length, because the document's sample count is channels times frames.
        pcm->channels = channels;
    }
    AudioStream_SetLength(stream, static_cast<uint32_t>(length));
    // The old position counted frames of another size, so it no longer marks the same place in the
    // data.
    stream->position = 0;
    if (pcm != nullptr) {
        // Comes last, when the document already has its new channels and length.
        KvPeak_ChangeAttribs(pcm);
    }
    return 0;
}

} // extern "C"
