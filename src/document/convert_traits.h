// Per-format reading and writing of single samples, the building blocks of the conversion
// kernels. Every access goes through memcpy of a fixed-width value, so unaligned buffers are
// fine and the compiler turns the accesses into plain (vector) loads and stores.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace klv::document::traits {

static_assert(std::endian::native == std::endian::little,
              "sample buffers are little-endian; the traits read them in native order");

using Byte = unsigned char;

template <typename T> inline T load(const Byte* p) noexcept {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T> inline void store(Byte* p, T value) noexcept {
    std::memcpy(p, &value, sizeof value);
}

inline int32_t shift_left(int32_t value, unsigned bits) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(value) << bits);
}

// An integer format provides:
//   kBytes, kMin, kMax            storage size and value range
//   value(p)                      the sample as an integer (what converts to floating point)
//   aligned(p)                    the sample moved to the top of a 32-bit word (low bits zero)
//   store_aligned(p, a)           stores the top bits of a 32-bit word (low bits dropped)
//   store_value(p, v)             stores a value already inside kMin..kMax
// Integer-to-integer conversion is store_aligned(aligned(x)): the shifts of each pair.

struct S8 {
    static constexpr bool kFloat = false;
    static constexpr std::size_t kBytes = 1;
    static constexpr int32_t kMin = -128;
    static constexpr int32_t kMax = 127;
    static int32_t value(const Byte* p) noexcept { return static_cast<int8_t>(*p); }
    static int32_t aligned(const Byte* p) noexcept { return shift_left(value(p), 24); }
    static void store_aligned(Byte* p, int32_t a) noexcept { *p = static_cast<Byte>(a >> 24); }
    static void store_value(Byte* p, int32_t v) noexcept { *p = static_cast<Byte>(v); }
};

// Unsigned 8-bit: the signed value with its top bit flipped.
struct U8 {
    static constexpr bool kFloat = false;
    static constexpr std::size_t kBytes = 1;
    static constexpr int32_t kMin = -128;
    static constexpr int32_t kMax = 127;
    static int32_t value(const Byte* p) noexcept { return static_cast<int8_t>(*p ^ 0x80u); }
    static int32_t aligned(const Byte* p) noexcept { return shift_left(value(p), 24); }
    static void store_aligned(Byte* p, int32_t a) noexcept {
        *p = static_cast<Byte>(static_cast<Byte>(a >> 24) ^ 0x80u);
    }
    static void store_value(Byte* p, int32_t v) noexcept {
        *p = static_cast<Byte>(static_cast<Byte>(v) ^ 0x80u);
    }
};

struct I16 {
    static constexpr bool kFloat = false;
    static constexpr std::size_t kBytes = 2;
    static constexpr int32_t kMin = -32768;
    static constexpr int32_t kMax = 32767;
    static int32_t value(const Byte* p) noexcept { return load<int16_t>(p); }
    static int32_t aligned(const Byte* p) noexcept { return shift_left(value(p), 16); }
    static void store_aligned(Byte* p, int32_t a) noexcept {
        store(p, static_cast<int16_t>(a >> 16));
    }
    static void store_value(Byte* p, int32_t v) noexcept { store(p, static_cast<int16_t>(v)); }
};

// 24 bits in a 4-byte word. The word is taken as it stands: its value is what converts to
// floating point, and narrowing uses bits 8..23 and up, so a top byte that is not a proper
// sign extension only matters to the float conversions.
struct L24 {
    static constexpr bool kFloat = false;
    static constexpr std::size_t kBytes = 4;
    static constexpr int32_t kMin = -8388608;
    static constexpr int32_t kMax = 8388607;
    static int32_t value(const Byte* p) noexcept { return load<int32_t>(p); }
    static int32_t aligned(const Byte* p) noexcept { return shift_left(value(p), 8); }
    static void store_aligned(Byte* p, int32_t a) noexcept { store(p, a >> 8); }
    static void store_value(Byte* p, int32_t v) noexcept { store(p, v); }
};

// 24 bits packed in 3 bytes. Reads assemble the three bytes at the top of a word; writes
// store the three bytes one by one so no byte beyond the sample is touched.
struct P24 {
    static constexpr bool kFloat = false;
    static constexpr std::size_t kBytes = 3;
    static constexpr int32_t kMin = -8388608;
    static constexpr int32_t kMax = 8388607;
    static int32_t aligned(const Byte* p) noexcept {
        const uint32_t word = (static_cast<uint32_t>(p[0]) << 8) |
                              (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[2]) << 24);
        return static_cast<int32_t>(word);
    }
    static int32_t value(const Byte* p) noexcept { return aligned(p) >> 8; }
    static void store_aligned(Byte* p, int32_t a) noexcept {
        const auto word = static_cast<uint32_t>(a);
        p[0] = static_cast<Byte>(word >> 8);
        p[1] = static_cast<Byte>(word >> 16);
        p[2] = static_cast<Byte>(word >> 24);
    }
    static void store_value(Byte* p, int32_t v) noexcept { store_aligned(p, shift_left(v, 8)); }
};

struct I32 {
    static constexpr bool kFloat = false;
    static constexpr std::size_t kBytes = 4;
    static constexpr int32_t kMin = INT32_MIN;
    static constexpr int32_t kMax = INT32_MAX;
    static int32_t value(const Byte* p) noexcept { return load<int32_t>(p); }
    static int32_t aligned(const Byte* p) noexcept { return value(p); }
    static void store_aligned(Byte* p, int32_t a) noexcept { store(p, a); }
    static void store_value(Byte* p, int32_t v) noexcept { store(p, v); }
};

// A floating-point format provides Real, kBytes, value(p) and store_value(p, Real).
template <typename T> struct Float {
    using Real = T;
    static constexpr bool kFloat = true;
    static constexpr std::size_t kBytes = sizeof(T);
    static T value(const Byte* p) noexcept { return load<T>(p); }
    static void store_value(Byte* p, T v) noexcept { store(p, v); }
};

using F32 = Float<float>;
using F64 = Float<double>;

} // namespace klv::document::traits
