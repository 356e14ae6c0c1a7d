// The 64 conversion kernels as templates over the format traits, and their 8 x 8 table.
// Included by one source file per instruction set; each gets its own internal copy.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "convert_kernels.h"
#include "convert_traits.h"
#include "convert_vector_blocks.h"

namespace klv::document {
namespace {

using traits::Byte;
using Formats = std::tuple<traits::S8, traits::U8, traits::I16, traits::L24, traits::P24,
                           traits::I32, traits::F32, traits::F64>;
static_assert(std::tuple_size_v<Formats> == kSampleFormatCount);

// Applies op to every source sample and stores the result, in one pass. Packed 24-bit data on
// either side moves in blocks of 64 samples through 32-bit words where byte shuffles exist,
// else in groups of four samples; the remainder goes one by one.
template <class D, class S, class Op>
inline void for_each_sample(Byte* __restrict d, const Byte* __restrict s, std::size_t count,
                            Op op) noexcept {
    constexpr bool kFromP24 = std::is_same_v<S, traits::P24>;
    constexpr bool kToP24 = std::is_same_v<D, traits::P24>;
    std::size_t i = 0;
    if constexpr ((kFromP24 || kToP24) && traits::P24Vector::kAvailable) {
        // Blocks of values: packed samples are shuffled into (or out of) 32-bit words eight at
        // a time, and the other side is converted with a plain loop over the block.
        constexpr std::size_t kBlock = 64;
        for (; i + kBlock <= count; i += kBlock) {
            alignas(32) int32_t values[kBlock];
            if constexpr (kFromP24) {
                for (std::size_t k = 0; k < kBlock; k += 8) {
                    traits::P24Vector::load8(s + (i + k) * 3, values + k);
                }
                for (std::size_t k = 0; k < kBlock; ++k) {
                    D::store_value(d + (i + k) * D::kBytes, op(values[k]));
                }
            } else {
                for (std::size_t k = 0; k < kBlock; ++k) {
                    values[k] = op(S::value(s + (i + k) * S::kBytes));
                }
                for (std::size_t k = 0; k < kBlock; k += 8) {
                    traits::P24Vector::store8(d + (i + k) * 3, values + k);
                }
            }
        }
    } else if constexpr (kFromP24 || kToP24) {
        for (; i + 4 <= count; i += 4) {
            typename S::Value x[4];
            S::load4(s + i * S::kBytes, x);
            const typename D::Stored y[4] = {op(x[0]), op(x[1]), op(x[2]), op(x[3])};
            D::store4(d + i * D::kBytes, y);
        }
    }
    for (; i < count; ++i) {
        D::store_value(d + i * D::kBytes, op(S::value(s + i * S::kBytes)));
    }
}

// The hand-written vector body where the pair has one, then the plain loop for the rest. factor
// is null or the double-precision factor op multiplies by.
template <class D, class S, class Op>
inline void convert_run(Byte* __restrict d, const Byte* __restrict s, std::size_t count,
                        const double* factor, Op op) noexcept {
    const std::size_t done = vector::Blocks<D, S>::run(d, s, count, factor);
    for_each_sample<D, S>(d + done * D::kBytes, s + done * S::kBytes, count - done, op);
}

// A block copy. The C library copies large blocks with "rep movsb", which some processors run
// more than ten times slower when the destination lies 1..63 bytes after the source modulo
// 4 KiB, as it does between two consecutive heap blocks of whole pages. Those copies take a
// plain loop of 64-byte moves instead.
inline void block_copy(Byte* __restrict d, const Byte* __restrict s, std::size_t bytes) noexcept {
    constexpr std::size_t kChunk = 64;
    const auto distance =
        (reinterpret_cast<std::uintptr_t>(d) - reinterpret_cast<std::uintptr_t>(s)) & 4095u;
    if (distance == 0 || distance >= kChunk || bytes < 4096) {
        std::memcpy(d, s, bytes);
        return;
    }
    std::size_t i = 0;
    for (; i + kChunk <= bytes; i += kChunk) {
        Byte chunk[kChunk];
        std::memcpy(chunk, s + i, kChunk);
        std::memcpy(d + i, chunk, kChunk);
    }
    std::memcpy(d + i, s + i, bytes - i);
}

// Integer to integer: narrowing drops the low bits (arithmetic shift), widening fills the new
// low bits with zeros; equal widths only change the storage.
template <class D, class S> inline int32_t shift_bits(typename S::Value x) noexcept {
    if constexpr (D::kBits < S::kBits) {
        return static_cast<int32_t>(x) >> (S::kBits - D::kBits);
    } else if constexpr (D::kBits > S::kBits) {
        const auto bits = static_cast<uint32_t>(static_cast<int32_t>(x));
        return static_cast<int32_t>(bits << (D::kBits - S::kBits));
    } else {
        return x;
    }
}

// A floating-point value to an integer of D's range: truncated towards zero and clamped.
// NaN has no integer value and becomes 0. The clamps are written in the operand order of the
// processor's min and max instructions (a NaN takes the bound, and the conversion is then
// defined), and the NaN test selects after the conversion, which keeps the loops vectorised.
template <class D, class W> inline int32_t to_integer(W v) noexcept {
    const bool number = v == v;
    if constexpr (std::is_same_v<W, float> && D::kBits == 32) {
        // 2147483647 is no float: values of 2^31 and more select it, the others are clamped
        // to the largest float below 2^31.
        const bool above = v >= 2147483648.0f;
        v = v > -2147483648.0f ? v : -2147483648.0f;
        v = v < 2147483520.0f ? v : 2147483520.0f;
        const int32_t r = above ? INT32_MAX : static_cast<int32_t>(v);
        return number ? r : 0;
    } else {
        constexpr auto lo = static_cast<W>(D::kMin);
        constexpr auto hi = static_cast<W>(D::kMax);
        static_assert(static_cast<int64_t>(hi) == D::kMax, "bounds must be exact in W");
        v = v > lo ? v : lo;
        v = v < hi ? v : hi;
        const auto r = static_cast<int32_t>(v);
        return number ? r : 0;
    }
}

// The value a floating-point conversion starts from: an integer is first converted to the
// destination's type; a floating-point value is taken as read.
template <class D, class S> inline auto start_value(typename S::Value x) noexcept {
    if constexpr (S::kFloat) {
        return x;
    } else {
        return static_cast<typename D::Real>(x);
    }
}

template <class D, class W> inline typename D::Stored finish(W w) noexcept {
    if constexpr (D::kFloat) {
        return static_cast<typename D::Real>(w);
    } else {
        return to_integer<D>(w);
    }
}

// Conversions that involve no 64-bit float can work in single precision without changing a
// result.
template <class D, class S>
using WorkType =
    std::conditional_t<std::is_same_v<D, traits::F64> || std::is_same_v<S, traits::F64>, double,
                       float>;

// Whether multiplying in single precision gives the same result as the double-precision
// product. For a floating-point destination the product is rounded to float once either way
// when the factor is a float (the product of two floats is exact in double). For an integer
// destination the product is truncated, so it must be exact: a power of two.
template <class D> inline bool single_precision_exact(double factor) noexcept {
    if (!(std::fabs(factor) <= static_cast<double>(FLT_MAX))) {
        return false;
    }
    if constexpr (D::kFloat) {
        return static_cast<double>(static_cast<float>(factor)) == factor;
    } else {
        int exponent = 0;
        return std::fabs(std::frexp(factor, &exponent)) == 0.5 && exponent >= FLT_MIN_EXP;
    }
}

// One kernel of the table. Integer pairs ignore the scale; the same format is a block copy
// unless a factor is to be applied to floating-point data.
template <class D, class S>
void kernel(void* destination, const void* source, uint32_t count, const double* scale) noexcept {
    auto* d = static_cast<Byte*>(destination);
    const auto* s = static_cast<const Byte*>(source);
    const std::size_t n = count;
    if constexpr (!D::kFloat && !S::kFloat) {
        if constexpr (std::is_same_v<D, S>) {
            block_copy(d, s, n * D::kBytes);
        } else {
            convert_run<D, S>(d, s, n, nullptr,
                              [](typename S::Value x) { return shift_bits<D, S>(x); });
        }
    } else {
        using Work = WorkType<D, S>;
        if (scale == nullptr) {
            if constexpr (std::is_same_v<D, S>) {
                block_copy(d, s, n * D::kBytes);
            } else {
                convert_run<D, S>(d, s, n, nullptr, [](typename S::Value x) {
                    return finish<D>(static_cast<Work>(start_value<D, S>(x)));
                });
            }
            return;
        }
        if constexpr (std::is_same_v<Work, float>) {
            if (single_precision_exact<D>(*scale)) {
                const auto f = static_cast<float>(*scale);
                for_each_sample<D, S>(d, s, n, [f](typename S::Value x) {
                    return finish<D>(static_cast<float>(start_value<D, S>(x)) * f);
                });
                return;
            }
        }
        const double f = *scale;
        convert_run<D, S>(d, s, n, &f, [f](typename S::Value x) {
            return finish<D>(static_cast<double>(start_value<D, S>(x)) * f);
        });
    }
}

template <std::size_t D, std::size_t... S>
constexpr KernelRow make_row(std::index_sequence<S...>) noexcept {
    return KernelRow{
        &kernel<std::tuple_element_t<D, Formats>, std::tuple_element_t<S, Formats>>...};
}

template <std::size_t... D>
constexpr KernelTable make_table(std::index_sequence<D...> rows) noexcept {
    return KernelTable{make_row<D>(rows)...};
}

// kKernels[destination][source], indexed by SampleFormat.
constexpr KernelTable kKernels = make_table(std::make_index_sequence<kSampleFormatCount>{});

} // namespace
} // namespace klv::document
