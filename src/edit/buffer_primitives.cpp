// Byte-order swaps, 8/16-bit conversions, peak search and mono/stereo reshaping on memory
// buffers. Samples are reached byte-wise, so buffers need no alignment and a destination may be
// its own source.
#include "klv_buffers.h"

#include <cstddef>
#include <utility>

namespace {

using Bytes = unsigned char*;

int16_t load16(const unsigned char* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}
void store16(unsigned char* p, int32_t value) {
    const auto v = static_cast<uint16_t>(value);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Applies f to each of count 16-bit words of the buffer, in place.
template <typename F> void each_word(void* buffer, uint32_t count, F f) {
    auto* p = static_cast<Bytes>(buffer);
    for (size_t i = 0; i < count; ++i) {
        store16(p + 2 * i, f(load16(p + 2 * i)));
    }
}

template <typename T> void widen(T value, T* maxValue, T* minValue) {
    if (value > *maxValue) {
        *maxValue = value;
    }
    if (value < *minValue) {
        *minValue = value;
    }
}

// The mono sample and the stereo frame of the reshapers' modes, silence being `quiet`.
struct Pair {
    int32_t first;
    int32_t second;
};
Pair spread(int32_t s, uint32_t mode, int32_t quiet) {
    switch (mode) {
    case KV_RESHAPE_FIRST:
        return {s, quiet};
    case KV_RESHAPE_SECOND:
        return {quiet, s};
    default:
        return {s, s};
    }
}

void convert_16_to_8(void* dst, const void* src, uint32_t count) {
    auto* out = static_cast<Bytes>(dst);
    const auto* in = static_cast<const unsigned char*>(src);
    for (size_t i = 0; i < count / 2; ++i) {
        out[i] = static_cast<unsigned char>(in[2 * i + 1] ^ 0x80u);
    }
}

void convert_8_to_16(void* dst, const void* src, uint32_t count) {
    auto* out = static_cast<Bytes>(dst);
    const auto* in = static_cast<const unsigned char*>(src);
    for (size_t i = count; i-- > 0;) {
        const auto high = static_cast<unsigned char>(in[i] ^ 0x80u);
        out[2 * i] = 0;
        out[2 * i + 1] = high;
    }
}

} // namespace

extern "C" {

void lSwap16_286(void* buffer, uint32_t count) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    for (size_t i = 0; i < count; ++i) {
        std::swap(p[2 * i], p[2 * i + 1]);
    }
}

void lSwap32_286(void* buffer, uint32_t count) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    for (size_t i = 0; i < count; ++i) {
        std::swap(p[4 * i], p[4 * i + 3]);
        std::swap(p[4 * i + 1], p[4 * i + 2]);
    }
}

void lWordtoByte(void* buffer, uint32_t count) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    for (size_t i = 0; i < count; ++i) {
        p[i] = p[2 * i];
    }
}

void lBytetoWord(void* buffer, uint32_t count) noexcept {
    each_word(buffer, count, [](int16_t w) { return static_cast<int8_t>(w & 0xFF); });
}

void lBytetoWordTimes256(void* buffer, uint32_t count) noexcept {
    each_word(buffer, count, [](int16_t w) { return (w & 0xFF) << 8; });
}

void lFindMaxMinWord(const void* buffer, int16_t* maxValue, int16_t* minValue,
                     uint32_t count) noexcept {
    const auto* p = static_cast<const unsigned char*>(buffer);
    for (size_t i = count; i-- > 0;) {
        widen(load16(p + 2 * i), maxValue, minValue);
    }
}

void lFindMaxMinWord2(const void* buffer, int16_t maxValue[2], int16_t minValue[2],
                      uint32_t count) noexcept {
    const auto* p = static_cast<const unsigned char*>(buffer);
    for (size_t i = count; i-- > 0;) {
        widen(load16(p + 4 * i), &maxValue[0], &minValue[0]);
        widen(load16(p + 4 * i + 2), &maxValue[1], &minValue[1]);
    }
}

void lFindMaxMinByte(const void* buffer, uint8_t* maxValue, uint8_t* minValue,
                     uint32_t count) noexcept {
    const auto* p = static_cast<const uint8_t*>(buffer);
    for (size_t i = count; i-- > 0;) {
        widen(p[i], maxValue, minValue);
    }
}

void lAdd128(void* buffer, uint32_t count) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    for (size_t i = 0; i < count; ++i) {
        p[i] ^= 0x80u;
    }
}

void lAdd32768(void* buffer, uint32_t count) noexcept {
    each_word(buffer, count, [](int16_t w) { return w ^ 0x8000; });
}

uint32_t MonoToStereo8Bit(void* buffer, uint32_t count, uint32_t mode) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    for (size_t i = count; i-- > 0;) {
        const Pair frame = spread(p[i], mode, 128);
        p[2 * i] = static_cast<unsigned char>(frame.first);
        p[2 * i + 1] = static_cast<unsigned char>(frame.second);
    }
    return count * 2;
}

uint32_t StereoToMono8Bit(void* buffer, uint32_t count, uint32_t mode) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    for (size_t i = 0; i < count / 2; ++i) {
        const int32_t first = p[2 * i];
        const int32_t second = p[2 * i + 1];
        int32_t mono = (first + second - 256) / 2 + 128;
        if (mode == KV_RESHAPE_FIRST) {
            mono = first;
        } else if (mode == KV_RESHAPE_SECOND) {
            mono = second;
        }
        p[i] = static_cast<unsigned char>(mono);
    }
    return count / 2;
}

uint32_t MonoToStereo16Bit(void* buffer, uint32_t count, uint32_t mode) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    const uint32_t samples = count / 2;
    for (size_t i = samples; i-- > 0;) {
        const Pair frame = spread(load16(p + 2 * i), mode, 0);
        store16(p + 4 * i + 2, frame.second);
        store16(p + 4 * i, frame.first);
    }
    return samples * 4;
}

uint32_t StereoToMono16Bit(void* buffer, uint32_t count, uint32_t mode) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    const uint32_t frames = count / 4;
    if (mode > KV_RESHAPE_SECOND) {
        return frames * 2;
    }
    for (size_t i = 0; i < frames; ++i) {
        const int32_t first = load16(p + 4 * i);
        const int32_t second = load16(p + 4 * i + 2);
        int32_t mono = (first + second) >> 1;
        if (mode == KV_RESHAPE_FIRST) {
            mono = first;
        } else if (mode == KV_RESHAPE_SECOND) {
            mono = second;
        }
        store16(p + 2 * i, mono);
    }
    return frames * 2;
}

uint32_t SingleChannelBlank(void* buffer, uint32_t which, uint32_t count) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    const size_t channel = which == 1 ? 0 : 1;
    for (size_t i = 0; i < count / 2; ++i) {
        p[2 * i + channel] = 128;
    }
    return count;
}

void SingleChannelBlank16(void* buffer, uint32_t which, uint32_t count) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    const size_t channel = which == 1 ? 0 : 1;
    for (size_t i = 0; i < count / 2; ++i) {
        store16(p + 4 * i + 2 * channel, 0);
    }
}

uint32_t l16to8(void* dst, const void* src, uint32_t count) noexcept {
    convert_16_to_8(dst, src, count);
    return count / 2;
}

void h16to8C(void* dst, const void* src, uint32_t count) noexcept {
    convert_16_to_8(dst, src, count);
}

void l8to16(void* dst, const void* src, uint32_t count) noexcept {
    convert_8_to_16(dst, src, count);
}

void h8to16C(void* dst, const void* src, uint32_t count) noexcept {
    convert_8_to_16(dst, src, count);
}

} // extern "C"
