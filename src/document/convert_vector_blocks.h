// Hand-written vector bodies for the few conversions the compiler's vectoriser handles poorly:
// byte-granular formats written as packed 24 bits, packed 24 bits read into 8 bits, and 64-bit
// floats to 8 or 16 bits. Each converts whole blocks and leaves the rest of the run to the
// plain loops, with results identical to theirs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "convert_traits.h"

namespace klv::document::vector {
namespace {

using traits::Byte;

// Blocks<D, S>::run converts the longest whole-block prefix of count samples and returns how
// many samples it converted. factor is null or the double-precision factor the conversion
// multiplies by (only conversions from floating point use it). The general case has no
// vector body.
template <class D, class S> struct Blocks {
    static std::size_t run(Byte*, const Byte*, std::size_t, const double*) noexcept { return 0; }
};

#if defined(__AVX2__)

template <class F>
constexpr bool kEightBit = std::is_same_v<F, traits::S8> || std::is_same_v<F, traits::U8>;

using Mask = std::array<int8_t, 32>;

inline __m256i load_mask(const Mask& mask) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask.data()));
}

inline __m128i load16(const Byte* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m256i load16x2(const Byte* low, const Byte* high) noexcept {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(low)), load16(high), 1);
}

inline void store32(Byte* p, __m256i v) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Unsigned 8-bit bytes are the signed ones with the top bit flipped, both ways.
template <class F> inline __m256i flip_if_unsigned(__m256i v) noexcept {
    if constexpr (std::is_same_v<F, traits::U8>) {
        return _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
    } else {
        return v;
    }
}

// Samples of B bytes (1 or 2) to packed 24 bits, 32 samples (96 bytes written) at a time.
// Widening only appends zero low bytes, so each output byte is a source byte or zero: output
// byte 3k + r is zero for r < 3 - B, else byte r - (3 - B) of sample k. Each 16-byte chunk of
// the output is shuffled from a 16-byte window of the source; two chunks make one store.
template <std::size_t B> struct PackTo24 {
    static constexpr std::size_t kSamples = 32;
    static constexpr std::size_t kSourceBytes = kSamples * B;

    // The first source byte chunk j needs, moved back so the window stays inside the block.
    static constexpr std::size_t window(std::size_t chunk) noexcept {
        const std::size_t first = B * (16 * chunk / 3);
        return first < kSourceBytes - 16 ? first : kSourceBytes - 16;
    }

    static constexpr int index(std::size_t chunk, std::size_t position) noexcept {
        const std::size_t out = 16 * chunk + position;
        const std::size_t sample = out / 3;
        const std::size_t byte = out % 3;
        if (byte < 3 - B) {
            return -1;
        }
        return static_cast<int>(B * sample + byte - (3 - B)) - static_cast<int>(window(chunk));
    }

    // The shuffle for output chunks 2 * pair and 2 * pair + 1, one per 128-bit lane.
    static constexpr Mask mask(std::size_t pair) noexcept {
        Mask m{};
        for (std::size_t lane = 0; lane < 2; ++lane) {
            for (std::size_t p = 0; p < 16; ++p) {
                m[16 * lane + p] = static_cast<int8_t>(index(2 * pair + lane, p));
            }
        }
        return m;
    }

    static constexpr bool windows_fit() noexcept {
        for (std::size_t chunk = 0; chunk < 6; ++chunk) {
            for (std::size_t p = 0; p < 16; ++p) {
                if (index(chunk, p) > 15 || index(chunk, p) < -1) {
                    return false;
                }
            }
        }
        return true;
    }

    template <class S> static void block(Byte* d, const Byte* s) noexcept {
        static_assert(windows_fit());
        static constexpr std::array<Mask, 3> kMasks{mask(0), mask(1), mask(2)};
        for (std::size_t pair = 0; pair < 3; ++pair) {
            const __m256i windows =
                flip_if_unsigned<S>(load16x2(s + window(2 * pair), s + window(2 * pair + 1)));
            store32(d + 32 * pair, _mm256_shuffle_epi8(windows, load_mask(kMasks[pair])));
        }
    }
};

template <class S>
requires(kEightBit<S> || std::is_same_v<S, traits::I16>) struct Blocks<traits::P24, S> {
    static std::size_t run(Byte* d, const Byte* s, std::size_t count, const double*) noexcept {
        using Pack = PackTo24<S::kBytes>;
        std::size_t i = 0;
        for (; i + Pack::kSamples <= count; i += Pack::kSamples) {
            Pack::template block<S>(d + 3 * i, s + S::kBytes * i);
        }
        return i;
    }
};

// Packed 24 bits to 8 bits keeps the top byte of each sample: output byte k is source byte
// 3k + 2. 32 samples (96 bytes read) at a time; lane 0 gathers from source chunks 0..2, lane 1
// from chunks 3..5, each chunk's bytes shuffled to their output places and the three merged.
struct TopBytesOf24 {
    static constexpr std::size_t kSamples = 32;

    static constexpr Mask mask(std::size_t chunk) noexcept {
        Mask m{};
        for (std::size_t lane = 0; lane < 2; ++lane) {
            for (std::size_t q = 0; q < 16; ++q) {
                const std::size_t from = 3 * q + 2;
                const bool inside = from >= 16 * chunk && from < 16 * chunk + 16;
                m[16 * lane + q] = static_cast<int8_t>(inside ? from - 16 * chunk : -1);
            }
        }
        return m;
    }

    static __m256i block(const Byte* s) noexcept {
        static constexpr std::array<Mask, 3> kMasks{mask(0), mask(1), mask(2)};
        __m256i merged = _mm256_setzero_si256();
        for (std::size_t chunk = 0; chunk < 3; ++chunk) {
            const __m256i bytes = load16x2(s + 16 * chunk, s + 48 + 16 * chunk);
            merged = _mm256_or_si256(merged, _mm256_shuffle_epi8(bytes, load_mask(kMasks[chunk])));
        }
        return merged;
    }
};

template <class D>
requires kEightBit<D>
struct Blocks<D, traits::P24> {
    static std::size_t run(Byte* d, const Byte* s, std::size_t count, const double*) noexcept {
        std::size_t i = 0;
        for (; i + TopBytesOf24::kSamples <= count; i += TopBytesOf24::kSamples) {
            store32(d + i, flip_if_unsigned<D>(TopBytesOf24::block(s + 3 * i)));
        }
        return i;
    }
};

// 64-bit floats to 8 or 16 bits, 16 samples at a time: NaN becomes 0, then the value is
// clamped to the destination's range (max and min in the operand order of the plain loop's
// comparisons), truncated to 32 bits and packed, which is exact inside the range.
template <class D> struct FromDouble {
    static constexpr std::size_t kSamples = 16;

    static __m128i four(const Byte* s, const double* factor) noexcept {
        __m256d v = _mm256_loadu_pd(reinterpret_cast<const double*>(s));
        if (factor != nullptr) {
            v = _mm256_mul_pd(v, _mm256_set1_pd(*factor));
        }
        v = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q));
        v = _mm256_max_pd(v, _mm256_set1_pd(static_cast<double>(D::kMin)));
        v = _mm256_min_pd(v, _mm256_set1_pd(static_cast<double>(D::kMax)));
        return _mm256_cvttpd_epi32(v);
    }

    static void block(Byte* d, const Byte* s, const double* factor) noexcept {
        const __m128i first = _mm_packs_epi32(four(s, factor), four(s + 32, factor));
        const __m128i second = _mm_packs_epi32(four(s + 64, factor), four(s + 96, factor));
        if constexpr (D::kBytes == 1) {
            __m128i bytes = _mm_packs_epi16(first, second);
            if constexpr (std::is_same_v<D, traits::U8>) {
                bytes = _mm_xor_si128(bytes, _mm_set1_epi8(static_cast<char>(0x80)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), bytes);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), second);
        }
    }
};

template <class D>
requires(kEightBit<D> || std::is_same_v<D, traits::I16>) struct Blocks<D, traits::F64> {
    static std::size_t run(Byte* d, const Byte* s, std::size_t count,
                           const double* factor) noexcept {
        using From = FromDouble<D>;
        std::size_t i = 0;
        for (; i + From::kSamples <= count; i += From::kSamples) {
            From::block(d + D::kBytes * i, s + 8 * i, factor);
        }
        return i;
    }
};

#endif

} // namespace
} // namespace klv::document::vector
