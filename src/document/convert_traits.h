// Per-format reading and writing of samples, the building blocks of the conversion kernels.
// Accesses go through memcpy of fixed-width values, so buffers need no alignment and the
// compiler turns them into plain (vector) loads and stores.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

// Everything here has internal linkage: the kernels are compiled once per instruction set, and
// no out-of-line copy may be shared between those builds.
namespace klv::document::traits {
namespace {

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

// A format provides:
//   kFloat, kBytes                 floating point or not, storage size
//   Value                          the type value() returns
//   Stored                         the type store_value() takes
//   value(p), store_value(p, v)    one sample
//   load4(p, x), store4(p, v)      four consecutive samples
// Integer formats add kBits (the bit width) and kMin, kMax; they read signed values (unsigned
// 8-bit data flipped back) and store values inside kMin..kMax. Floating-point formats add Real.
// Integer-to-integer conversion shifts the value by the difference of the bit widths.

// Four samples one by one; the packed 24-bit format replaces these with word accesses.
template <class F> struct OneByOne {
    template <class V> static void load4(const Byte* p, V (&x)[4]) noexcept {
        x[0] = F::value(p);
        x[1] = F::value(p + F::kBytes);
        x[2] = F::value(p + 2 * F::kBytes);
        x[3] = F::value(p + 3 * F::kBytes);
    }
    template <class V> static void store4(Byte* p, const V (&v)[4]) noexcept {
        F::store_value(p, v[0]);
        F::store_value(p + F::kBytes, v[1]);
        F::store_value(p + 2 * F::kBytes, v[2]);
        F::store_value(p + 3 * F::kBytes, v[3]);
    }
};

struct S8 : OneByOne<S8> {
    using Value = int8_t;
    using Stored = int32_t;
    static constexpr bool kFloat = false;
    static constexpr std::size_t kBytes = 1;
    static constexpr unsigned kBits = 8;
    static constexpr int32_t kMin = -128;
    static constexpr int32_t kMax = 127;
    static Value value(const Byte* p) noexcept { return static_cast<int8_t>(*p); }
    static void store_value(Byte* p, Stored v) noexcept { *p = static_cast<Byte>(v); }
};

// Unsigned 8-bit: the signed value with its top bit flipped.
struct U8 : OneByOne<U8> {
    using Value = int8_t;
    using Stored = int32_t;
    static constexpr bool kFloat = false;
    static constexpr std::size_t kBytes = 1;
    static constexpr unsigned kBits = 8;
    static constexpr int32_t kMin = -128;
    static constexpr int32_t kMax = 127;
    static Value value(const Byte* p) noexcept { return static_cast<int8_t>(*p ^ 0x80u); }
    static void store_value(Byte* p, Stored v) noexcept {
        *p = static_cast<Byte>(static_cast<Byte>(v) ^ 0x80u);
    }
};

struct I16 : OneByOne<I16> {
    using Value = int16_t;
    using Stored = int32_t;
    static constexpr bool kFloat = false;
    static constexpr std::size_t kBytes = 2;
    static constexpr unsigned kBits = 16;
    static constexpr int32_t kMin = -32768;
    static constexpr int32_t kMax = 32767;
    static Value value(const Byte* p) noexcept { return load<int16_t>(p); }
    static void store_value(Byte* p, Stored v) noexcept { store(p, static_cast<int16_t>(v)); }
};

// 24 bits in a 4-byte word. The word is taken as it stands: its value is what converts to
// floating point, and narrowing keeps bits 8..23 and below, so a top byte that is not a proper
// sign extension only shows in the conversions to floating point and to packed 24 bits.
struct L24 : OneByOne<L24> {
    using Value = int32_t;
    using Stored = int32_t;
    static constexpr bool kFloat = false;
    static constexpr std::size_t kBytes = 4;
    static constexpr unsigned kBits = 24;
    static constexpr int32_t kMin = -8388608;
    static constexpr int32_t kMax = 8388607;
    static Value value(const Byte* p) noexcept { return load<int32_t>(p); }
    static void store_value(Byte* p, Stored v) noexcept { store(p, v); }
};

// 24 bits packed in 3 bytes, little-endian; reads sign-extend, writes keep the low 3 bytes.
// Four samples are three 32-bit words, which vectorises where byte gathers do not.
struct P24 {
    using Value = int32_t;
    using Stored = int32_t;
    static constexpr bool kFloat = false;
    static constexpr std::size_t kBytes = 3;
    static constexpr unsigned kBits = 24;
    static constexpr int32_t kMin = -8388608;
    static constexpr int32_t kMax = 8388607;

    static Value value(const Byte* p) noexcept {
        const uint32_t top = (static_cast<uint32_t>(p[0]) << 8) |
                             (static_cast<uint32_t>(p[1]) << 16) |
                             (static_cast<uint32_t>(p[2]) << 24);
        return static_cast<int32_t>(top) >> 8;
    }
    static void store_value(Byte* p, Stored v) noexcept {
        const auto word = static_cast<uint32_t>(v);
        p[0] = static_cast<Byte>(word);
        p[1] = static_cast<Byte>(word >> 8);
        p[2] = static_cast<Byte>(word >> 16);
    }

    // Bytes b0..b11 in words w0 = b3b2b1b0, w1 = b7..b4, w2 = b11..b8. Each sample is first
    // moved to the top of a word (its low byte is then shifted out).
    static void load4(const Byte* p, Value (&x)[4]) noexcept {
        const auto w0 = load<uint32_t>(p);
        const auto w1 = load<uint32_t>(p + 4);
        const auto w2 = load<uint32_t>(p + 8);
        x[0] = static_cast<int32_t>(w0 << 8) >> 8;
        x[1] = static_cast<int32_t>((w1 << 16) | (w0 >> 16)) >> 8;
        x[2] = static_cast<int32_t>((w2 << 24) | (w1 >> 8)) >> 8;
        x[3] = static_cast<int32_t>(w2) >> 8;
    }
    static void store4(Byte* p, const Stored (&v)[4]) noexcept {
        const uint32_t u0 = static_cast<uint32_t>(v[0]) & 0xFFFFFFu;
        const uint32_t u1 = static_cast<uint32_t>(v[1]) & 0xFFFFFFu;
        const uint32_t u2 = static_cast<uint32_t>(v[2]) & 0xFFFFFFu;
        const uint32_t u3 = static_cast<uint32_t>(v[3]) & 0xFFFFFFu;
        store(p, u0 | (u1 << 24));
        store(p + 4, (u1 >> 8) | (u2 << 16));
        store(p + 8, (u2 >> 16) | (u3 << 8));
    }
};

#if defined(__AVX2__)
// Byte shuffles move packed 24-bit samples eight at a time (24 bytes, read and written
// exactly) between their bytes and 32-bit values; the kernels then convert whole blocks of
// values with plain loops. The values are stored and loaded 32 bytes at a time, as the plain
// loops access them, so stores forward to loads.
struct P24Vector {
    static constexpr bool kAvailable = true;

    static void load8(const Byte* p, int32_t* x) noexcept {
        // Sample k's three bytes go to bytes 1..3 of word k; the arithmetic shift sign-extends.
        const __m256i spread =
            _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1,
                             3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
        const __m256i both = _mm256_set_m128i(_mm_alignr_epi8(high, low, 12), low);
        const __m256i words = _mm256_srai_epi32(_mm256_shuffle_epi8(both, spread), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x), words);
    }

    static void store8(Byte* p, const int32_t* x) noexcept {
        // The low three bytes of each word, packed into the first twelve bytes of each half.
        const __m256i pack =
            _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                             6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i packed =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)), pack);
        const __m128i first = _mm256_castsi256_si128(packed);
        const __m128i second = _mm256_extracti128_si256(packed, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm_or_si128(first, _mm_slli_si128(second, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_srli_si128(second, 4));
    }
};
#else
// Without byte shuffles packed samples move four at a time as 32-bit words (P24::load4).
struct P24Vector {
    static constexpr bool kAvailable = false;
    static void load8(const Byte* p, int32_t* x) noexcept; // never defined nor called
    static void store8(Byte* p, const int32_t* x) noexcept;
};
#endif

struct I32 : OneByOne<I32> {
    using Value = int32_t;
    using Stored = int32_t;
    static constexpr bool kFloat = false;
    static constexpr std::size_t kBytes = 4;
    static constexpr unsigned kBits = 32;
    static constexpr int32_t kMin = INT32_MIN;
    static constexpr int32_t kMax = INT32_MAX;
    static Value value(const Byte* p) noexcept { return load<int32_t>(p); }
    static void store_value(Byte* p, Stored v) noexcept { store(p, v); }
};

template <typename T> struct Float : OneByOne<Float<T>> {
    using Real = T;
    using Value = T;
    using Stored = T;
    static constexpr bool kFloat = true;
    static constexpr std::size_t kBytes = sizeof(T);
    static Value value(const Byte* p) noexcept { return load<T>(p); }
    static void store_value(Byte* p, Stored v) noexcept { store(p, v); }
};

using F32 = Float<float>;
using F64 = Float<double>;

} // namespace
} // namespace klv::document::traits
