// Transfer buffers handed out by a stream.
#include "document/stream_internal.h"
#include "platform/heap.h"

namespace pf = klv::platform;

extern "C" {

// Allocates and frees the transfer blocks used with a stream. Blocks from KvAudioStream_GetBuffer
// are kept in the stream's slots, which closing the stream frees; blocks from this call are in no
// slot and stay with the caller.
KLVAPI void* KvAudioStream_AllocBuffer(AUDIOSTREAM* stream, uint32_t frames) noexcept {
    if (stream == nullptr) {
        return nullptr;
    }
    if (frames == stream->framesPerBuffer) {
        return pf::global_alloc_locked(stream->bufferBytes);
    }
    const uint64_t bytes = uint64_t{frames} * stream->viewAttribs.frameBytes;
    // Where size_t has 32 bits, a cut product would give a block too short for its frames.
    if (bytes > SIZE_MAX) {
        return nullptr;
    }
    return pf::global_alloc_locked(static_cast<size_t>(bytes));
}

KLVAPI int32_t KvAudioStream_FreeBuffer(AUDIOSTREAM* stream, void* buffer) noexcept {
    if (buffer == nullptr) {
        return 0;
    }
    // A block freed here must not be freed again when the stream closes.
    if (stream != nullptr) {
        for (void*& slot : stream->buffers) {
            if (slot == buffer) {
                slot = nullptr;
            }
        }
    }
    pf::global_free_locked(buffer);
    return 0;
}

KLVAPI void* KvAudioStream_GetBuffer(AUDIOSTREAM* stream, uint32_t frames) noexcept {
    if (stream == nullptr) {
        return nullptr;
    }
    for (void*& slot : stream->buffers) {
        if (slot == nullptr) {
            // A failed allocation leaves the slot null, so it stays free for a later call.
            slot = KvAudioStream_AllocBuffer(stream, frames);
            return slot;
        }
    }
    return nullptr;
}

// Frees only a block held in one of the stream's slots. Null means nothing is left to free; any
// other block comes back untouched and is still the caller's.
KLVAPI void* KvAudioStream_ReleaseBuffer(AUDIOSTREAM* stream, void* buffer) noexcept {
    if (buffer == nullptr) {
        return nullptr;
    }
    if (stream != nullptr) {
        for (void*& slot : stream->buffers) {
            if (slot == buffer) {
                slot = nullptr;
                pf::global_free_locked(buffer);
                return nullptr;
            }
        }
    }
    return buffer;
}

} // extern "C"
