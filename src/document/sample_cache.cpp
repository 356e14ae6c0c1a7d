// The document's sample cache: random access to single 16-bit samples.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "document/sample_cache_window.h"
#include "frame/settings.h"
#include "klv_cache.h"
#include "platform/heap.h"

namespace klv::document {
namespace {

// Largest cache: one window must fit in the 32-bit size field.
constexpr int64_t kMaxCacheKilobytes = 0x100000;

// A sample for KvGetSampleBuffer16: frames past the end read as 0; nothing when a frame of the
// document cannot be served.
std::optional<int32_t> buffered_sample(PCM* pcm, uint64_t frame, uint32_t channel) {
    if (frame >= pcm->frames) {
        return 0;
    }
    return cache_read(document_cache(pcm), pcm->frames, static_cast<uint32_t>(frame), channel,
                      false);
}

int32_t floor_divide(int32_t sum, int32_t divisor) {
    const int32_t quotient = sum / divisor;
    return (sum % divisor != 0 && (sum < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// One output value of a frame by mode, or nothing when one of its samples cannot be served.
// Mode 1 stores every channel at out itself.
// Visits the samples of a frame in channel order. False when one cannot be served.
template <typename Visit> bool visit_frame(PCM* pcm, uint64_t frame, Visit&& visit) {
    for (uint32_t ch = 0; ch < pcm->channels; ++ch) {
        const std::optional<int32_t> sample = buffered_sample(pcm, frame, ch);
        if (!sample) {
            return false;
        }
        visit(ch, *sample);
    }
    return true;
}

// One output value of a frame by mode, or nothing when one of its samples cannot be served.
// Mode 1 stores every channel at out itself.
std::optional<int16_t> buffered_frame(PCM* pcm, uint64_t frame, uint32_t channel, uint32_t mode,
                                      int16_t* out) {
    const auto channels = static_cast<int32_t>(pcm->channels);
    int32_t value = 0;
    bool served = true;
    switch (mode) {
    case 1:
        served = visit_frame(pcm, frame, [&](uint32_t ch, int32_t sample) {
            out[ch] = static_cast<int16_t>(sample);
        });
        break;
    case 2:
        served = visit_frame(pcm, frame, [&](uint32_t, int32_t sample) { value += sample; });
        value = channels != 0 ? floor_divide(value, channels) : 0;
        break;
    case 3:
        served = visit_frame(pcm, frame, [&](uint32_t, int32_t sample) {
            if (std::abs(sample) > std::abs(value)) {
                value = sample;
            }
        });
        break;
    default: {
        const std::optional<int32_t> sample = buffered_sample(pcm, frame, channel);
        served = sample.has_value();
        value = sample.value_or(0);
        break;
    }
    }
    return served ? std::optional<int16_t>(static_cast<int16_t>(value)) : std::nullopt;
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
    void* buffer = size != 0 ? cache_buffer_alloc(size) : nullptr;
    if (buffer == nullptr) {
        pcm->cacheBuffer = nullptr;
        return 0;
    }
    pcm->cacheBuffer = buffer;
    pcm->cacheSize = size;
    cache_window_clear(document_cache(pcm));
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
    if (pcm == nullptr || frame < 0 || channel < 0) {
        return 0;
    }
    const auto f = static_cast<uint32_t>(frame);
    const auto ch = static_cast<uint32_t>(channel);
    // A hit the record's fields show needs nothing else.
    if (force == 0) {
        if (const std::optional<int32_t> value =
                sample_at(shown_sample(document_cache(pcm), f, ch))) {
            return *value;
        }
    }
    return cache_read(document_cache(pcm), pcm->frames, f, ch, force != 0).value_or(0);
}

KLVAPI int32_t SetSampleValue16(PCM* pcm, int32_t frame, int32_t channel, int32_t value) noexcept {
    if (pcm == nullptr || frame < 0 || channel < 0) {
        return 0;
    }
    return cache_write(document_cache(pcm), pcm->frames, static_cast<uint32_t>(frame),
                       static_cast<uint32_t>(channel), value)
               ? 1
               : 0;
}

KLVAPI int32_t FlushBuffer(PCM* pcm) noexcept {
    if (pcm == nullptr) {
        return 0;
    }
    return cache_flush(document_cache(pcm));
}

KLVAPI uint32_t KvGetSampleBuffer16(PCM* pcm, int16_t* out, uint32_t startFrame, uint32_t count,
                                    uint32_t channel, uint32_t mode) noexcept {
    if (pcm == nullptr || out == nullptr || count == 0) {
        return 0;
    }
    mode &= 0xFFu;
    const size_t stride = mode == 1 ? pcm->channels : 1;
    for (uint32_t i = 0; i < count; ++i) {
        // Counted in 64 bits: a request near the last position reads zeros, never frame 0 on.
        const uint64_t frame = uint64_t{startFrame} + i;
        int16_t* at = out + size_t{i} * stride;
        const std::optional<int16_t> value = buffered_frame(pcm, frame, channel, mode, at);
        if (!value) {
            // The frames from here on are not delivered; their places hold zeros.
            std::fill(at, out + size_t{count} * stride, int16_t{0});
            return i;
        }
        if (mode != 1) {
            *at = *value;
        }
    }
    return count;
}

} // extern "C"
