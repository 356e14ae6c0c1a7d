// Byte-order swaps, 8/16-bit conversions, peak search and mono/stereo reshaping on memory
// buffers. Samples are reached byte-wise, so buffers need no alignment and a destination may be
// its own source.
#include "klv_buffers.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

using Bytes = unsigned char*;

// The low byte comes first: bytes 34 12 (hex) give 0x1234, and 00 80 give -32768.
int16_t load16(const unsigned char* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}
void store16(unsigned char* p, int32_t value) {
    // Only the low 16 bits are kept and nothing is clipped: 40000 is read back as -25536. Callers
    // that need saturation must clip first.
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

// The bounds only ever move outwards, so the caller must seed them, and a count of 0 leaves the
// seeds as they were. The two tests are independent because with inverted seeds (maximum -32768,
// minimum 32767) the first sample has to set both.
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
// Works on plain integers so that 8-bit callers can pass 128 as silence and 16-bit callers 0.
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

// The 16-bit reshapers move groups of eight frames: a group's input is loaded whole before its
// output is stored, so the in-place loops vectorise and still run in the direction that keeps
// unread input intact. A group holds the samples in the host's order, which is the data's
// little-endian order; a stereo frame is then one 32-bit word with the first sample in its low
// half.
static_assert(std::endian::native == std::endian::little);
// Eight frames are 32 bytes of stereo or 16 bytes of mono, which is what the vector types below
// hold; the sizes must change together.
constexpr size_t kGroup = 8;
using FrameWords = uint32_t __attribute__((vector_size(32)));
using FrameInts = int32_t __attribute__((vector_size(32)));
using SampleGroup = int16_t __attribute__((vector_size(16)));
using SampleBits = uint16_t __attribute__((vector_size(16)));

template <uint32_t Mode> int16_t reduce_frame(int16_t first, int16_t second) {
    if constexpr (Mode == KV_RESHAPE_FIRST) {
        return first;
    } else if constexpr (Mode == KV_RESHAPE_SECOND) {
        return second;
    } else {
        // The sum is taken in 32 bits so two full-scale samples cannot overflow. The shift rounds
        // down, so -3 and 0 give -2; the vector loop in reduce16 uses the same shift, so a frame's
        // result does not depend on whether it falls in a group or in the tail.
        return static_cast<int16_t>((int32_t{first} + second) >> 1);
    }
}

// Stereo frames to mono samples, front to back.
template <uint32_t Mode> void reduce16(unsigned char* p, size_t frames) {
    size_t i = 0;
    // Writing at half the reading pace never reaches unread input: the group at frame 8 is loaded
    // from bytes 32 to 63 and stored to bytes 16 to 31.
    for (; i + kGroup <= frames; i += kGroup) {
        FrameWords in;
        std::memcpy(&in, p + 4 * i, sizeof in);
        // Shifting left moves the first sample into the top half of the word, and the signed shift
        // back extends its sign. The second sample is in the top half already and needs only the
        // shift down.
        const FrameInts first = reinterpret_cast<FrameInts>(in << 16) >> 16;
        const FrameInts second = reinterpret_cast<FrameInts>(in) >> 16;
        FrameInts mono = (first + second) >> 1;
        if constexpr (Mode == KV_RESHAPE_FIRST) {
            mono = first;
        } else if constexpr (Mode == KV_RESHAPE_SECOND) {
            mono = second;
        }
        const auto out = __builtin_convertvector(mono, SampleGroup);
        std::memcpy(p + 2 * i, &out, sizeof out);
    }
    for (; i < frames; ++i) {
        store16(p + 2 * i, reduce_frame<Mode>(load16(p + 4 * i), load16(p + 4 * i + 2)));
    }
}

// Mono samples to stereo frames, back to front: first the whole groups from the top, then the
// samples below them.
template <uint32_t Mode> void expand16(unsigned char* p, size_t samples) {
    // The odd samples are left at the bottom, so the groups end exactly at the top: 19 samples
    // give a head of 3, groups starting at 11 and 3, then samples 2, 1 and 0 one by one.
    const size_t head = samples % kGroup;
    for (size_t i = samples; i > head; i -= kGroup) {
        const size_t first = i - kGroup;
        SampleBits in;
        // The group at sample 3 is read from bytes 6 to 21 and written to bytes 12 to 43, so it
        // overlaps its own input and must be loaded whole first. The samples still unread lie
        // below byte 6 and stay intact.
        std::memcpy(&in, p + 2 * first, sizeof in);
        // The lanes are unsigned, so widening fills the high half with zeros; a sign-extended
        // negative sample would spoil the other channel in the OR below.
        const auto words = __builtin_convertvector(in, FrameWords);
        FrameWords out = words << 16 | words;
        if constexpr (Mode == KV_RESHAPE_FIRST) {
            out = words;
        } else if constexpr (Mode == KV_RESHAPE_SECOND) {
            out = words << 16;
        }
        std::memcpy(p + 4 * first, &out, sizeof out);
    }
    for (size_t i = head; i-- > 0;) {
        const Pair frame = spread(load16(p + 2 * i), Mode, 0);
        store16(p + 4 * i + 2, frame.second);
        store16(p + 4 * i, frame.first);
    }
}

void convert_16_to_8(void* dst, const void* src, uint32_t count) {
    auto* out = static_cast<Bytes>(dst);
    const auto* in = static_cast<const unsigned char*>(src);
    // The count is in source bytes, and an odd last byte is ignored. Keeping just the high byte
    // truncates, and flipping its top bit turns signed into offset form: 0 becomes 128, -32768
    // becomes 0 and -1 becomes 127.
    for (size_t i = 0; i < count / 2; ++i) {
        out[i] = static_cast<unsigned char>(in[2 * i + 1] ^ 0x80u);
    }
}

void convert_8_to_16(void* dst, const void* src, uint32_t count) {
    auto* out = static_cast<Bytes>(dst);
    const auto* in = static_cast<const unsigned char*>(src);
    // Runs from the top because the output is twice as long as the input; front to back, an
    // in-place call would overwrite bytes not yet read.
    for (size_t i = count; i-- > 0;) {
        // Taken before the low byte is cleared: in place, out[0] and in[0] are the same byte.
        const auto high = static_cast<unsigned char>(in[i] ^ 0x80u);
        out[2 * i] = 0;
        out[2 * i + 1] = high;
    }
}

} // namespace

extern "C" {

// The count is in 16-bit words, not bytes.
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
        // With the outer pair swapped above, bytes 11 22 33 44 end as 44 33 22 11.
        std::swap(p[4 * i + 1], p[4 * i + 2]);
    }
}

void lWordtoByte(void* buffer, uint32_t count) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    for (size_t i = 0; i < count; ++i) {
        // Keeps the low byte of each word; the write index never passes the read index, so the
        // packed bytes can share the buffer.
        p[i] = p[2 * i];
    }
}

void lBytetoWord(void* buffer, uint32_t count) noexcept {
    // The high byte is discarded and the low one sign-extended in its place: 0x1280 becomes
    // 0xFF80, which is -128.
    each_word(buffer, count, [](int16_t w) { return static_cast<int8_t>(w & 0xFF); });
}

void lBytetoWordTimes256(void* buffer, uint32_t count) noexcept {
    // The low byte moves up and the low half becomes zero: 0x12FF becomes 0xFF00. The value may
    // exceed the signed range, but store16 keeps its bit pattern.
    each_word(buffer, count, [](int16_t w) { return (w & 0xFF) << 8; });
}

void lFindMaxMinWord(const void* buffer, int16_t* maxValue, int16_t* minValue,
                     uint32_t count) noexcept {
    const auto* p = static_cast<const unsigned char*>(buffer);
    for (size_t i = count; i-- > 0;) {
        widen(load16(p + 2 * i), maxValue, minValue);
    }
}

// The count is in stereo frames, four bytes each; index 0 of both arrays belongs to the first
// sample of a frame and index 1 to the second. The arrays need seeding as for lFindMaxMinWord.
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
    // Flipping the top bit equals adding 32768 modulo 65536: -32768 becomes 0 and 0 becomes
    // 0x8000. The upper bits of a negative operand are dropped by store16.
    each_word(buffer, count, [](int16_t w) { return w ^ 0x8000; });
}

uint32_t MonoToStereo8Bit(void* buffer, uint32_t count, uint32_t mode) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    // The buffer must have room for twice count bytes. Going down from the last sample keeps the
    // unread ones, which lie below the bytes being written.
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
        // Subtracting 256 centres the sum on silence, so the division rounds towards 128 from
        // either side: 127 with 128 and 129 with 128 both give 128.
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
    // The count is in bytes, and the buffer must hold twice as many. The result is the new length
    // in bytes, so 10 bytes are 5 samples and return 20.
    const uint32_t samples = count / 2;
    switch (mode) {
    case KV_RESHAPE_FIRST:
        expand16<KV_RESHAPE_FIRST>(p, samples);
        break;
    case KV_RESHAPE_SECOND:
        expand16<KV_RESHAPE_SECOND>(p, samples);
        break;
    default:
        expand16<KV_RESHAPE_BOTH>(p, samples);
        break;
    }
    return samples * 4;
}

uint32_t StereoToMono16Bit(void* buffer, uint32_t count, uint32_t mode) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    // A stereo frame takes four bytes; up to three trailing bytes are neither converted nor
    // counted in the result.
    const uint32_t frames = count / 4;
    switch (mode) {
    case KV_RESHAPE_BOTH:
        reduce16<KV_RESHAPE_BOTH>(p, frames);
        break;
    case KV_RESHAPE_FIRST:
        reduce16<KV_RESHAPE_FIRST>(p, frames);
        break;
    case KV_RESHAPE_SECOND:
        reduce16<KV_RESHAPE_SECOND>(p, frames);
        break;
    default:
        break;
    }
    return frames * 2;
}

uint32_t SingleChannelBlank(void* buffer, uint32_t which, uint32_t count) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    // A value of 1 selects the first channel, any other value the second.
    const size_t channel = which == 1 ? 0 : 1;
    for (size_t i = 0; i < count / 2; ++i) {
        p[2 * i + channel] = 128;
    }
    return count;
}

void SingleChannelBlank16(void* buffer, uint32_t which, uint32_t count) noexcept {
    auto* p = static_cast<Bytes>(buffer);
    const size_t channel = which == 1 ? 0 : 1;
    // Here count is in samples over both channels, not bytes as in the 16-bit reshapers: 10
    // samples are 5 frames, or 20 bytes.
    for (size_t i = 0; i < count / 2; ++i) {
        store16(p + 4 * i + 2 * channel, 0);
    }
}

uint32_t l16to8(void* dst, const void* src, uint32_t count) noexcept {
    convert_16_to_8(dst, src, count);
    // The length of the output in bytes, one for each whole 16-bit sample.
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
