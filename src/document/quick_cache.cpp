// Quick caches: single-sample caches that scan a document without disturbing its own cache.
#include <cstring>

#include "document/sample_cache_window.h"
#include "klv_cache.h"
#include "platform/heap.h"

namespace klv::document {
namespace {

constexpr size_t kPathBytes = 260;

// Built afresh for each call: capacity, channels and the flags are copied, while first, last,
// dirty and forceReload point into the record, so the shared cache functions update it in place.
CacheWindow quick_window(QUICKCACHE* qc) {
    return CacheWindow{qc->pcm,           static_cast<std::byte*>(qc->buffer),
                       qc->capacity,      qc->channels,
                       qc->readOnly != 0, qc->backward != 0,
                       &qc->first,        &qc->last,
                       &qc->dirty,        &qc->forceReload};
}

uint32_t document_frames(const QUICKCACHE* qc) {
    return qc->pcm != nullptr ? qc->pcm->frames : 0;
}

} // namespace
} // namespace klv::document

using namespace klv::document;
namespace pf = klv::platform;

extern "C" {

// Leaves the record with both blocks or neither. Old pointers are overwritten without being freed,
// so a record in use needs FreeQC first, and no document is set: InitQCFromPCM must follow before
// samples can be loaded.
KLVAPI void* AllocQCNoPCM(QUICKCACHE* qc, uint32_t capacity) noexcept {
    if (qc == nullptr) {
        return nullptr;
    }
    const uint32_t bytes = capacity != 0 ? capacity : KV_QC_DEFAULT_BYTES;
    void* buffer = cache_buffer_alloc(bytes);
    void* path = nullptr;
    if (buffer != nullptr) {
        path = pf::global_alloc_locked(kPathBytes);
        if (path == nullptr) {
            pf::global_free_locked(buffer);
            buffer = nullptr;
        }
    }
    qc->buffer = buffer;
    qc->pathCopy = static_cast<char*>(path);
    qc->capacity = buffer != nullptr ? bytes : 0;
    qc->dirty = 0;
    qc->first = KV_CACHE_EMPTY;
    qc->last = KV_CACHE_EMPTY;
    return buffer;
}

KLVAPI int32_t InitQCFromPCM(QUICKCACHE* qc, PCM* pcm, uint32_t backward, uint32_t) noexcept {
    if (qc == nullptr || pcm == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    // Pending edits in the document's own cache have to be written out first, since the quick
    // cache loads through a separate stream.
    FlushBuffer(pcm);
    // Samples still waiting in the quick cache are dropped here; FlushBufferQC must run beforehand
    // to keep them.
    qc->dirty = 0;
    qc->backward = backward;
    qc->channels = pcm->channels;
    qc->readOnly = pcm->readOnly;
    qc->dataOffset = pcm->dataOffset;
    if (qc->pathCopy != nullptr) {
        std::memcpy(qc->pathCopy, pcm->tempPath, kPathBytes);
        qc->pathCopy[kPathBytes - 1] = '\0';
    }
    qc->pcm = pcm;
    std::memset(qc->reserved, 0, sizeof(qc->reserved));
    qc->forceReload = 0;
    cache_window_clear(quick_window(qc));
    return 0;
}

KLVAPI void* AllocQC(PCM* pcm, QUICKCACHE* qc, uint32_t backward, uint32_t capacity) noexcept {
    if (pcm == nullptr || qc == nullptr) {
        return nullptr;
    }
    // A zero capacity falls back to the document's cache size and, if that is 0 too, to
    // KV_QC_DEFAULT_BYTES.
    void* buffer = AllocQCNoPCM(qc, capacity != 0 ? capacity : pcm->cacheSize);
    InitQCFromPCM(qc, pcm, backward, 0);
    return buffer;
}

// Does not write dirty samples back, so call FlushBufferQC first to keep them.
KLVAPI void FreeQC(QUICKCACHE* qc) noexcept {
    if (qc == nullptr) {
        return;
    }
    pf::global_free_locked(qc->buffer);
    pf::global_free_locked(qc->pathCopy);
    qc->buffer = nullptr;
    qc->pathCopy = nullptr;
    qc->capacity = 0;
    qc->first = KV_CACHE_EMPTY;
    qc->last = KV_CACHE_EMPTY;
}

KLVAPI int32_t GetSampleValueQC(QUICKCACHE* qc, int32_t frame, int32_t channel) noexcept {
    if (qc == nullptr || frame < 0 || channel < 0) {
        return 0;
    }
    const auto f = static_cast<uint32_t>(frame);
    const auto ch = static_cast<uint32_t>(channel);
    // A hit the record's fields show needs nothing else.
    if (qc->forceReload == 0) {
        if (const std::optional<int32_t> value = sample_at(shown_sample(quick_window(qc), f, ch))) {
            return *value;
        }
    }
    // A miss or a forced read loads a window starting at the frame, or ending there when backward
    // is set: with room for 1024 frames, frame 5000 loads 3977 to 5000. A sample that cannot be
    // served reads as 0, just like silence.
    return cache_read(quick_window(qc), document_frames(qc), f, ch, qc->forceReload != 0)
        .value_or(0);
}

KLVAPI int32_t SetSampleValueQC(QUICKCACHE* qc, int32_t frame, int32_t channel,
                                int32_t value) noexcept {
    if (qc == nullptr || frame < 0 || channel < 0) {
        return 0;
    }
    // Changes only the cached copy and marks it dirty; the document gets it at the next reload or
    // flush. The value is cut to 16 bits, so 40000 is stored as -25536.
    return cache_write(quick_window(qc), document_frames(qc), static_cast<uint32_t>(frame),
                       static_cast<uint32_t>(channel), value)
               ? 1
               : 0;
}

KLVAPI int32_t FlushBufferQC(QUICKCACHE* qc) noexcept {
    if (qc == nullptr || qc->pcm == nullptr) {
        return 0;
    }
    // Gives 0 at once when nothing is dirty. The window stays loaded, so later reads can still hit
    // it.
    return cache_flush(quick_window(qc));
}

} // extern "C"
