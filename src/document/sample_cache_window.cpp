// Reloading and writing back a cache window through a 16-bit document stream.
#include <algorithm>
#include <cstring>

#include "document/sample_cache_window.h"
#include "document/stream_internal.h"

namespace klv::document {

namespace {

// Byte positions are 32-bit with 0x7FFFFFFF meaning empty: windows must end below that.
constexpr uint64_t kPositionLimit = 0x7FFFFFFEu;

// Writes the window's frames back through stream. Returns 0 or the write's result.
int32_t write_window(const CacheWindow& window, AUDIOSTREAM* stream) {
    if (*window.first == KV_CACHE_EMPTY || *window.last < *window.first || window.channels == 0) {
        return 0;
    }
    const uint32_t frameBytes = window.channels * 2;
    stream->position = *window.first / frameBytes;
    return KvAudioStream_Write(stream, window.buffer,
                               (*window.last - *window.first + 1) / frameBytes, nullptr);
}

} // namespace

void cache_reload(const CacheWindow& window, uint32_t frame) {
    PCM* pcm = window.pcm;
    const uint32_t frameBytes = window.channels * 2;
    const uint32_t capacityFrames = frameBytes != 0 ? window.capacity / frameBytes : 0;
    // A window whose frame layout no longer matches the document cannot be filled safely.
    if (window.buffer == nullptr || capacityFrames == 0 || window.channels != pcm->channels) {
        return;
    }
    const uint32_t mode =
        (*window.dirty != 0 && !window.readOnly) ? KV_STREAM_READWRITE : KV_STREAM_READ;
    AUDIOSTREAM* stream = nullptr;
    if (KvAudioStream_Open(&stream, pcm, 16, 0, KV_VIEW_NONE, mode) != 0) {
        return;
    }
    if (*window.dirty != 0) {
        *window.dirty = 0;
        write_window(window, stream);
    }
    const uint32_t start =
        !window.backward ? frame : (capacityFrames > frame ? 0 : frame + 1 - capacityFrames);
    const uint32_t frames = std::min(pcm->frames - start, capacityFrames);
    stream->position = start;
    uint32_t got = 0;
    KvAudioStream_Read(stream, window.buffer, frames, &got);
    const uint32_t bytes = got * frameBytes;
    std::memset(window.buffer + bytes, 0, window.capacity - bytes);
    KvAudioStream_Close(stream);

    const uint64_t first = uint64_t{start} * frameBytes;
    if (first + window.capacity > kPositionLimit) {
        *window.first = KV_CACHE_EMPTY;
        *window.last = KV_CACHE_EMPTY;
        return;
    }
    *window.first = static_cast<uint32_t>(first);
    *window.last = static_cast<uint32_t>(bytes != 0 ? first + bytes - 1 : first);
}

int32_t cache_flush(const CacheWindow& window) {
    if (*window.dirty == 0) {
        return 0;
    }
    *window.dirty = 0;
    AUDIOSTREAM* stream = nullptr;
    const uint32_t mode = window.readOnly ? KV_STREAM_READ : KV_STREAM_READWRITE;
    if (const int32_t opened = KvAudioStream_Open(&stream, window.pcm, 16, 0, KV_VIEW_NONE, mode);
        opened != 0) {
        // Nothing was written: the samples stay marked for the next write-back.
        *window.dirty = 1;
        return opened;
    }
    const int32_t result = write_window(window, stream);
    KvAudioStream_Close(stream);
    return result;
}

} // namespace klv::document
