// The document's sample cache: random access to single 16-bit samples.
#include <cstdlib>

#include "document/sample_cache_window.h"
#include "frame/settings.h"
#include "klv_cache.h"
#include "platform/heap.h"

namespace klv::document {
namespace {

namespace pf = klv::platform;

// Largest cache: its byte positions must stay below 0x7FFFFFFF.
constexpr int64_t kMaxCacheKilobytes = 0x100000;

CacheWindow document_window(PCM* pcm) {
    return CacheWindow{pcm,
                       static_cast<std::byte*>(pcm->cacheBuffer),
                       pcm->cacheSize,
                       pcm->channels,
                       pcm->readOnly != 0,
                       false,
                       &pcm->cacheFirst,
                       &pcm->cacheLast,
                       &pcm->cacheDirty};
}

std::byte* hit(PCM* pcm, int32_t frame, int32_t channel) {
    return window_sample(document_window(pcm), frame, channel);
}

bool in_range(const PCM* pcm, int32_t frame, int32_t channel) {
    return frame >= 0 && static_cast<uint32_t>(frame) < pcm->frames && channel >= 0 &&
           static_cast<uint32_t>(channel) < pcm->channels;
}

// A sample for KvGetSampleBuffer16: frames past the end read as 0.
int32_t buffered_sample(PCM* pcm, uint64_t frame, uint32_t channel) {
    if (frame >= pcm->frames || frame > INT32_MAX) {
        return 0;
    }
    const auto f = static_cast<int32_t>(frame);
    const auto ch = static_cast<int32_t>(channel);
    if (const std::byte* p = hit(pcm, f, ch); p != nullptr) {
        return load_sample(p);
    }
    return GetSampleValue16(pcm, f, ch, 1);
}

int32_t floor_divide(int32_t sum, int32_t divisor) {
    const int32_t quotient = sum / divisor;
    return (sum % divisor != 0 && (sum < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

} // namespace
} // namespace klv::document

using namespace klv::document;
namespace pf = klv::platform;

extern "C" {

KLVAPI int32_t CreateFileCache(PCM* pcm, uint32_t bytes) noexcept {
    if (pcm == nullptr) {
        return 0;
    }
    if (pcm->cacheBuffer != nullptr) {
        FlushBuffer(pcm);
        FreeFileCache(pcm);
    }
    const int64_t fallback = std::min<int64_t>(bytes >> 10, kMaxCacheKilobytes);
    int64_t kilobytes = klv::frame::settings_read_int(
        klv::frame::kSectionKalvora, "SampleCacheKilobytes", static_cast<int32_t>(fallback));
    // A setting that is no usable size gives the caller's size.
    if (kilobytes <= 0 || kilobytes > kMaxCacheKilobytes) {
        kilobytes = fallback;
    }
    const auto size = static_cast<uint32_t>(kilobytes << 10);
    void* buffer = size != 0 ? pf::global_alloc_locked(size) : nullptr;
    if (buffer == nullptr) {
        pcm->cacheBuffer = nullptr;
        return 0;
    }
    pcm->cacheBuffer = buffer;
    pcm->cacheSize = size;
    pcm->cacheFirst = KV_CACHE_EMPTY;
    pcm->cacheLast = KV_CACHE_EMPTY;
    pcm->cacheDirty = 0;
    return 1;
}

KLVAPI void FreeFileCache(PCM* pcm) noexcept {
    if (pcm == nullptr) {
        return;
    }
    pf::global_free_locked(pcm->cacheBuffer);
    pcm->cacheBuffer = nullptr;
    pcm->cacheSize = 0;
    pcm->cacheFirst = KV_CACHE_EMPTY;
    pcm->cacheLast = KV_CACHE_EMPTY;
    pcm->cacheDirty = 0;
}

KLVAPI int32_t GetSampleValue16(PCM* pcm, int32_t frame, int32_t channel, int32_t force) noexcept {
    if (pcm == nullptr) {
        return 0;
    }
    if (force == 0) {
        if (const std::byte* p = hit(pcm, frame, channel); p != nullptr) {
            return load_sample(p);
        }
    }
    if (!in_range(pcm, frame, channel)) {
        return 0;
    }
    cache_reload(document_window(pcm), static_cast<uint32_t>(frame));
    const std::byte* p = hit(pcm, frame, channel);
    return p != nullptr ? load_sample(p) : 0;
}

KLVAPI int32_t SetSampleValue16(PCM* pcm, int32_t frame, int32_t channel, int32_t value) noexcept {
    if (pcm == nullptr) {
        return 0;
    }
    std::byte* p = hit(pcm, frame, channel);
    if (p == nullptr) {
        GetSampleValue16(pcm, frame, channel, 1);
        p = hit(pcm, frame, channel);
        if (p == nullptr) {
            return 0;
        }
    }
    store_sample(p, value);
    pcm->cacheDirty = 1;
    return 1;
}

KLVAPI int32_t FlushBuffer(PCM* pcm) noexcept {
    if (pcm == nullptr) {
        return 0;
    }
    return cache_flush(document_window(pcm));
}

KLVAPI uint32_t KvGetSampleBuffer16(PCM* pcm, int16_t* out, uint32_t startFrame, uint32_t count,
                                    uint32_t channel, uint32_t mode) noexcept {
    if (pcm == nullptr || out == nullptr || count == 0) {
        return 0;
    }
    const uint32_t channels = pcm->channels;
    for (uint32_t i = 0; i < count; ++i) {
        // Counted in 64 bits: a request near the last position reads zeros, never frame 0 on.
        const uint64_t frame = uint64_t{startFrame} + i;
        switch (mode & 0xFFu) {
        case 1:
            for (uint32_t ch = 0; ch < channels; ++ch) {
                out[size_t{i} * channels + ch] =
                    static_cast<int16_t>(buffered_sample(pcm, frame, ch));
            }
            break;
        case 2: {
            int32_t sum = 0;
            for (uint32_t ch = 0; ch < channels; ++ch) {
                sum += buffered_sample(pcm, frame, ch);
            }
            out[i] = channels != 0
                         ? static_cast<int16_t>(floor_divide(sum, static_cast<int32_t>(channels)))
                         : int16_t{0};
            break;
        }
        case 3: {
            int32_t loudest = 0;
            for (uint32_t ch = 0; ch < channels; ++ch) {
                const int32_t sample = buffered_sample(pcm, frame, ch);
                if (std::abs(sample) > std::abs(loudest)) {
                    loudest = sample;
                }
            }
            out[i] = static_cast<int16_t>(loudest);
            break;
        }
        default:
            out[i] = static_cast<int16_t>(buffered_sample(pcm, frame, channel));
            break;
        }
    }
    return count;
}

} // extern "C"
