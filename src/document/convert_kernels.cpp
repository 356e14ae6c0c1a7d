// The 64 conversion kernels, generated from the per-format traits, and their 8 x 8 table.
#include "convert_kernels.h"

#include <array>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "convert_traits.h"

namespace klv::document {
namespace {

using traits::Byte;
using Formats = std::tuple<traits::S8, traits::U8, traits::I16, traits::L24, traits::P24,
                           traits::I32, traits::F32, traits::F64>;

// Samples are handled in blocks of a fixed length so the inner loop has a constant trip count;
// the compiler vectorises such loops even under its cheapest cost model (-O2).
constexpr std::size_t kBlock = 64;

template <class D, class S, class Op>
inline void for_each_sample(Byte* __restrict d, const Byte* __restrict s, std::size_t count,
                            Op op) noexcept {
    std::size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        Byte* __restrict db = d + i * D::kBytes;
        const Byte* __restrict sb = s + i * S::kBytes;
        for (std::size_t j = 0; j < kBlock; ++j) {
            op(db + j * D::kBytes, sb + j * S::kBytes);
        }
    }
    for (; i < count; ++i) {
        op(d + i * D::kBytes, s + i * S::kBytes);
    }
}

// A floating-point value to an integer of D's range: truncated towards zero and clamped.
// NaN has no integer value and becomes 0.
template <class D> inline int32_t clamp_to(double v) noexcept {
    constexpr auto lo = static_cast<double>(D::kMin);
    constexpr auto hi = static_cast<double>(D::kMax);
    v = v == v ? v : 0.0;
    v = v < lo ? lo : v;
    v = v > hi ? hi : v;
    return static_cast<int32_t>(v);
}

template <class D, class S>
inline void convert_integers(Byte* __restrict d, const Byte* __restrict s,
                             std::size_t count) noexcept {
    for_each_sample<D, S>(d, s, count,
                          [](Byte* dp, const Byte* sp) { D::store_aligned(dp, S::aligned(sp)); });
}

template <class D, class S, bool kScaled>
inline void convert_to_float(Byte* __restrict d, const Byte* __restrict s, std::size_t count,
                             double factor) noexcept {
    using Real = typename D::Real;
    for_each_sample<D, S>(d, s, count, [factor](Byte* dp, const Byte* sp) {
        if constexpr (!kScaled) {
            D::store_value(dp, static_cast<Real>(S::value(sp)));
        } else if constexpr (S::kFloat) {
            // Between floating-point formats the factor applies to the value as read.
            D::store_value(dp, static_cast<Real>(static_cast<double>(S::value(sp)) * factor));
        } else {
            // From integers it applies after the conversion to the destination's type.
            D::store_value(dp, static_cast<Real>(static_cast<Real>(S::value(sp)) * factor));
        }
    });
}

template <class D, class S, bool kScaled>
inline void convert_from_float(Byte* __restrict d, const Byte* __restrict s, std::size_t count,
                               double factor) noexcept {
    for_each_sample<D, S>(d, s, count, [factor](Byte* dp, const Byte* sp) {
        auto x = static_cast<double>(S::value(sp));
        if constexpr (kScaled) {
            x *= factor;
        }
        D::store_value(dp, clamp_to<D>(x));
    });
}

// One kernel of the table. Same integer formats ignore the scale like every integer pair; the
// same floating-point format is a block copy unless a factor is to be applied.
template <class D, class S>
void kernel(void* destination, const void* source, uint32_t count, const double* scale) noexcept {
    auto* d = static_cast<Byte*>(destination);
    const auto* s = static_cast<const Byte*>(source);
    if constexpr (std::is_same_v<D, S>) {
        if (!D::kFloat || scale == nullptr) {
            std::memcpy(d, s, static_cast<std::size_t>(count) * D::kBytes);
            return;
        }
    }
    if constexpr (!D::kFloat && !S::kFloat) {
        convert_integers<D, S>(d, s, count);
    } else if constexpr (D::kFloat) {
        if (scale != nullptr) {
            convert_to_float<D, S, true>(d, s, count, *scale);
        } else {
            convert_to_float<D, S, false>(d, s, count, 1.0);
        }
    } else {
        if (scale != nullptr) {
            convert_from_float<D, S, true>(d, s, count, *scale);
        } else {
            convert_from_float<D, S, false>(d, s, count, 1.0);
        }
    }
}

using Row = std::array<KvAudioCopyFunction, kSampleFormatCount>;
using Table = std::array<Row, kSampleFormatCount>;

template <std::size_t D, std::size_t... S> constexpr Row make_row(std::index_sequence<S...>) {
    return Row{&kernel<std::tuple_element_t<D, Formats>, std::tuple_element_t<S, Formats>>...};
}

template <std::size_t... D> constexpr Table make_table(std::index_sequence<D...> rows) {
    return Table{make_row<D>(rows)...};
}

static_assert(std::tuple_size_v<Formats> == kSampleFormatCount);

// kKernels[destination][source], indexed by SampleFormat.
constexpr Table kKernels = make_table(std::make_index_sequence<kSampleFormatCount>{});

constexpr std::array<std::size_t, kSampleFormatCount> kSampleBytes{1, 1, 2, 4, 3, 4, 4, 8};

} // namespace

KvAudioCopyFunction copy_function(SampleFormat destination, SampleFormat source) noexcept {
    return kKernels[static_cast<std::size_t>(destination)][static_cast<std::size_t>(source)];
}

std::size_t sample_bytes(SampleFormat format) noexcept {
    return kSampleBytes[static_cast<std::size_t>(format)];
}

} // namespace klv::document
