// Quick caches: single-sample caches that scan a document without disturbing its own cache.
#include <cstring>

#include "document/sample_cache_window.h"
#include "klv_cache.h"
#include "platform/heap.h"

namespace klv::document {
namespace {

constexpr size_t kPathBytes = 260;

CacheWindow quick_window(QUICKCACHE* qc) {
    return CacheWindow{qc->pcm,           static_cast<std::byte*>(qc->buffer),
                       qc->capacity,      qc->channels,
                       qc->readOnly != 0, qc->backward != 0,
                       &qc->first,        &qc->last,
                       &qc->dirty};
}

std::byte* quick_hit(QUICKCACHE* qc, int32_t frame, int32_t channel) {
    return window_sample(quick_window(qc), frame, channel);
}

} // namespace
} // namespace klv::document

using namespace klv::document;
namespace pf = klv::platform;

extern "C" {

KLVAPI void* AllocQCNoPCM(QUICKCACHE* qc, uint32_t capacity) noexcept {
    if (qc == nullptr) {
        return nullptr;
    }
    const uint32_t bytes = capacity != 0 ? capacity : KV_QC_DEFAULT_BYTES;
    void* buffer = pf::global_alloc_locked(bytes);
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
    FlushBuffer(pcm);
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
    qc->first = KV_CACHE_EMPTY;
    qc->last = KV_CACHE_EMPTY;
    return 0;
}

KLVAPI void* AllocQC(PCM* pcm, QUICKCACHE* qc, uint32_t backward, uint32_t capacity) noexcept {
    if (pcm == nullptr || qc == nullptr) {
        return nullptr;
    }
    void* buffer = AllocQCNoPCM(qc, capacity != 0 ? capacity : pcm->cacheSize);
    InitQCFromPCM(qc, pcm, backward, 0);
    return buffer;
}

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
    if (qc == nullptr) {
        return 0;
    }
    if (qc->forceReload == 0) {
        if (const std::byte* p = quick_hit(qc, frame, channel); p != nullptr) {
            return load_sample(p);
        }
    }
    PCM* pcm = qc->pcm;
    if (pcm == nullptr || frame < 0 || static_cast<uint32_t>(frame) >= pcm->frames || channel < 0 ||
        static_cast<uint32_t>(channel) >= qc->channels) {
        return 0;
    }
    cache_reload(quick_window(qc), static_cast<uint32_t>(frame));
    qc->forceReload = 0;
    const std::byte* p = quick_hit(qc, frame, channel);
    return p != nullptr ? load_sample(p) : 0;
}

KLVAPI int32_t SetSampleValueQC(QUICKCACHE* qc, int32_t frame, int32_t channel,
                                int32_t value) noexcept {
    if (qc == nullptr) {
        return 0;
    }
    std::byte* p = quick_hit(qc, frame, channel);
    if (p == nullptr) {
        qc->forceReload = 1;
        GetSampleValueQC(qc, frame, channel);
        qc->forceReload = 0;
        p = quick_hit(qc, frame, channel);
        if (p == nullptr) {
            return 0;
        }
    }
    store_sample(p, value);
    qc->dirty = 1;
    return 1;
}

KLVAPI int32_t FlushBufferQC(QUICKCACHE* qc) noexcept {
    if (qc == nullptr || qc->pcm == nullptr) {
        return 0;
    }
    return cache_flush(quick_window(qc));
}

} // extern "C"
