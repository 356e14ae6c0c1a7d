// The level kernels built for AVX2 and FMA (this file is compiled with -mavx2 -mfma on x86).
//
// Fade: a sample s at a factor F is k = floor((|s| * F + d / 2) / d) with the sign of s,
// d = 838,860,000. A single-precision candidate trunc(|s| * (F / d) + 1/4) is within 0.03 of
// |s| * F / d + 1/4, so it is k or k - 1; the remainder |s| * F - k0 * d, which then lies in
// [-d / 2, 3d / 2), is exact in 32-bit lanes and decides which. The factors step from frame to
// frame with an exact integer remainder, eight frames per lane vector.
//
// Mix: rne(x) for x = s * L / 10000 rounds half away from zero when the multiplier is taken a
// hair beyond L / 10000 (by less than 1e-11 of it): every |s| * L / 10000 that is not a tie lies
// at least 1e-4 from a tie, and the excess moves a tie away from zero without reaching that far.
// Adding 1.5 * 2^52 rounds to an integer in the low bits of the double, and the second product
// is added to the first rounded one in the same way, so one sum of two FMAs gives the mix.
#include "edit/level_kernels.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

#include <cstring>

namespace klv::edit {
namespace {

constexpr int32_t kScale = 838860000;
constexpr size_t kGroupFrames = 16;

// Eight frames of a ramp: their factors and the remainders of their MulDiv quotients.
struct RampLanes {
    __m256i factor;
    __m256i rest;
};

// What a step of kGroupFrames frames adds to the lanes.
struct RampStride {
    __m256i threshold; // length - rest: a lane's rest at or above it carries
    __m256i rest;
    __m256i length;
    __m256i factor;
    __m256i direction; // 1 for a rising ramp, -1 for a falling one
};

uint64_t step_magnitude(const FadeRamp& ramp) {
    return static_cast<uint64_t>(ramp.step < 0 ? -ramp.step : ramp.step);
}

// Lane j holds frame first + offsets[j]. MulDiv(|step|, p, L) = (|step| * p + L / 2) / L with
// |step| < 2^31 and p < 2^32 + 16: no overflow. Lanes past the ramp's end hold factors that are
// never used.
RampLanes ramp_lanes(const FadeRamp& ramp, const int32_t (&offsets)[8]) {
    const uint64_t magnitude = step_magnitude(ramp);
    const uint64_t length = ramp.length;
    alignas(32) int32_t factor[8];
    alignas(32) int32_t rest[8];
    for (size_t j = 0; j < 8; ++j) {
        const uint64_t p = ramp.step == 0 ? 0 : uint64_t{ramp.position} + offsets[j];
        const uint64_t n = magnitude * p + length / 2;
        const auto q = static_cast<int64_t>(n / length);
        factor[j] = static_cast<int32_t>(ramp.start + (ramp.step < 0 ? -q : q));
        rest[j] = static_cast<int32_t>(static_cast<uint32_t>(n % length));
    }
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(factor)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(rest))};
}

RampStride ramp_stride(const FadeRamp& ramp) {
    const uint64_t n = step_magnitude(ramp) * kGroupFrames;
    const auto rest = static_cast<uint32_t>(n % ramp.length);
    // Only ramps longer than a group step more than once: their factor steps fit 32 bits, and
    // the wrapped steps of shorter ones only reach lanes past the end.
    const auto whole = static_cast<int64_t>(n / ramp.length);
    return {_mm256_set1_epi32(static_cast<int32_t>(ramp.length - rest)),
            _mm256_set1_epi32(static_cast<int32_t>(rest)),
            _mm256_set1_epi32(static_cast<int32_t>(ramp.length)),
            _mm256_set1_epi32(static_cast<int32_t>(ramp.step < 0 ? -whole : whole)),
            _mm256_set1_epi32(ramp.step < 0 ? -1 : 1)};
}

inline void step_lanes(RampLanes& lanes, const RampStride& stride) {
    // rest + stride.rest >= length, unsigned; the sums wrap modulo 2^32 to the exact rest.
    const __m256i carry =
        _mm256_cmpeq_epi32(_mm256_max_epu32(lanes.rest, stride.threshold), lanes.rest);
    lanes.rest = _mm256_sub_epi32(_mm256_add_epi32(lanes.rest, stride.rest),
                                  _mm256_and_si256(carry, stride.length));
    lanes.factor = _mm256_sub_epi32(_mm256_add_epi32(lanes.factor, stride.factor),
                                    _mm256_sign_epi32(carry, stride.direction));
}

// A ramp's factors for groups of 16 frames: two lane vectors and their stride.
struct GroupRamp {
    RampLanes first;
    RampLanes second;
    RampStride stride;
};

GroupRamp group_ramp(const FadeRamp& ramp, const int32_t (&offsets)[2][8]) {
    return {ramp_lanes(ramp, offsets[0]), ramp_lanes(ramp, offsets[1]), ramp_stride(ramp)};
}

inline void step_group(GroupRamp& ramp) {
    step_lanes(ramp.first, ramp.stride);
    step_lanes(ramp.second, ramp.stride);
}

// Sixteen samples in the order they unpack: lanes of low hold samples 0-3 and 8-11, of high 4-7
// and 12-15.
struct SampleFactors {
    __m256i factorLow;
    __m256 ratioLow;
    __m256i factorHigh;
    __m256 ratioHigh;
};

struct Scaled {
    __m256i low;
    __m256i high;
};

inline __m256 factor_ratio(__m256i factor) {
    return _mm256_mul_ps(_mm256_cvtepi32_ps(factor),
                         _mm256_set1_ps(static_cast<float>(1.0 / kScale)));
}

// Eight samples at their factors and factors / d: signs holds each sample in both halves of its
// 32-bit lane (its sign and whether it is zero), magnitudes |s| zero-extended.
inline __m256i scale_lanes(__m256i signs, __m256i magnitudes, __m256i factor, __m256 ratio) {
    __m256i k = _mm256_cvttps_epi32(
        _mm256_fmadd_ps(_mm256_cvtepi32_ps(magnitudes), ratio, _mm256_set1_ps(0.25F)));
    const __m256i rest = _mm256_sub_epi32(_mm256_mullo_epi32(magnitudes, factor),
                                          _mm256_mullo_epi32(k, _mm256_set1_epi32(kScale)));
    k = _mm256_sub_epi32(k, _mm256_cmpgt_epi32(rest, _mm256_set1_epi32(kScale / 2 - 1)));
    return _mm256_sign_epi32(k, signs);
}

// Sixteen samples at their factors, not yet clipped.
inline Scaled scale_samples(const int16_t* samples, const SampleFactors& f) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
    // |-32768| is 0x8000, which zero-extends to 32768.
    const __m256i magnitudes = _mm256_abs_epi16(in);
    const __m256i zero = _mm256_setzero_si256();
    return {scale_lanes(_mm256_unpacklo_epi16(in, in), _mm256_unpacklo_epi16(magnitudes, zero),
                        f.factorLow, f.ratioLow),
            scale_lanes(_mm256_unpackhi_epi16(in, in), _mm256_unpackhi_epi16(magnitudes, zero),
                        f.factorHigh, f.ratioHigh)};
}

inline Scaled add(Scaled a, Scaled b) {
    return {_mm256_add_epi32(a.low, b.low), _mm256_add_epi32(a.high, b.high)};
}

inline void store_clipped(int16_t* samples, Scaled scaled) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples),
                        _mm256_packs_epi32(scaled.low, scaled.high));
}

// Mono groups: the lanes of first hold frames 0-3 and 8-11, of second 4-7 and 12-15, the order in
// which the samples unpack. Stereo groups: two halves of eight frames.
constexpr int32_t kMonoOffsets[2][8] = {{0, 1, 2, 3, 8, 9, 10, 11}, {4, 5, 6, 7, 12, 13, 14, 15}};
constexpr int32_t kStereoOffsets[2][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14, 15}};

const int32_t (&group_offsets(uint32_t channels))[2][8] {
    return channels == 1 ? kMonoOffsets : kStereoOffsets;
}

// What a stereo channel not chosen gets: the factor d (it keeps its samples) or 0 (it adds
// nothing).
enum class Kept { unity, nothing };

// The factors of the sixteen samples of half h of a group (for mono the whole group).
template <uint32_t Channels, uint32_t Mask, Kept kept = Kept::unity>
inline SampleFactors group_factors(const GroupRamp& ramp, size_t h) {
    if constexpr (Channels == 1) {
        return {ramp.first.factor, factor_ratio(ramp.first.factor), ramp.second.factor,
                factor_ratio(ramp.second.factor)};
    } else {
        const __m256i factor = h == 0 ? ramp.first.factor : ramp.second.factor;
        const __m256 ratio = factor_ratio(factor);
        SampleFactors f{_mm256_unpacklo_epi32(factor, factor), _mm256_unpacklo_ps(ratio, ratio),
                        _mm256_unpackhi_epi32(factor, factor), _mm256_unpackhi_ps(ratio, ratio)};
        if constexpr (Mask != 3) {
            constexpr int kLanes = Mask == 1 ? 0xAA : 0x55;
            const __m256i keptFactor = _mm256_set1_epi32(kept == Kept::unity ? kScale : 0);
            const __m256 keptRatio = _mm256_set1_ps(kept == Kept::unity ? 1.0F : 0.0F);
            f.factorLow = _mm256_blend_epi32(f.factorLow, keptFactor, kLanes);
            f.factorHigh = _mm256_blend_epi32(f.factorHigh, keptFactor, kLanes);
            f.ratioLow = _mm256_blend_ps(f.ratioLow, keptRatio, kLanes);
            f.ratioHigh = _mm256_blend_ps(f.ratioHigh, keptRatio, kLanes);
        }
        return f;
    }
}

// Calls body.operator()<channels, mask>() for the ramp's layout.
template <typename Body> void with_layout(const FadeRamp& ramp, Body body) {
    if (ramp.channels == 1) {
        body.template operator()<1, 3>();
        return;
    }
    switch (ramp.mask & 3) {
    case 1:
        body.template operator()<2, 1>();
        break;
    case 2:
        body.template operator()<2, 2>();
        break;
    case 3:
        body.template operator()<2, 3>();
        break;
    default:
        break;
    }
}

// Runs group(dst, src) over whole groups of 16 frames, the last one padded with silence; src may
// be null.
template <typename Group>
void for_each_group(int16_t* dst, const int16_t* src, size_t frames, size_t channels, Group group) {
    const size_t groupSamples = kGroupFrames * channels;
    const size_t samples = frames * channels;
    size_t done = 0;
    for (; done + groupSamples <= samples; done += groupSamples) {
        group(dst + done, src == nullptr ? nullptr : src + done);
    }
    if (done < samples) {
        int16_t lastDst[2 * kGroupFrames] = {};
        int16_t lastSrc[2 * kGroupFrames] = {};
        const size_t n = (samples - done) * sizeof(int16_t);
        std::memcpy(lastDst, dst + done, n);
        if (src != nullptr) {
            std::memcpy(lastSrc, src + done, n);
        }
        group(lastDst, src == nullptr ? nullptr : lastSrc);
        std::memcpy(dst + done, lastDst, n);
    }
}

void fade_frames_avx2(int16_t* samples, size_t frames, const FadeRamp& ramp) {
    if (frames == 0) {
        return;
    }
    with_layout(ramp, [&]<uint32_t channels, uint32_t mask>() {
        GroupRamp factors = group_ramp(ramp, group_offsets(channels));
        for_each_group(samples, nullptr, frames, channels, [&](int16_t* group, const int16_t*) {
            for (size_t h = 0; h < channels; ++h) {
                int16_t* half = group + 16 * h;
                store_clipped(half, scale_samples(half, group_factors<channels, mask>(factors, h)));
            }
            step_group(factors);
        });
    });
}

// The target's samples (src) at the target ramp plus the source's (dst) at the source ramp; in
// stereo the channel not chosen keeps the target's sample (factors d and 0).
void crossfade_frames_avx2(int16_t* dst, const int16_t* src, size_t frames, const FadeRamp& target,
                           const FadeRamp& source) {
    if (frames == 0) {
        return;
    }
    with_layout(target, [&]<uint32_t channels, uint32_t mask>() {
        GroupRamp targetFactors = group_ramp(target, group_offsets(channels));
        GroupRamp sourceFactors = group_ramp(source, group_offsets(channels));
        for_each_group(dst, src, frames, channels, [&](int16_t* out, const int16_t* in) {
            for (size_t h = 0; h < channels; ++h) {
                const Scaled kept =
                    scale_samples(in + 16 * h, group_factors<channels, mask>(targetFactors, h));
                const Scaled added = scale_samples(
                    out + 16 * h, group_factors<channels, mask, Kept::nothing>(sourceFactors, h));
                store_clipped(out + 16 * h, add(kept, added));
            }
            step_group(targetFactors);
            step_group(sourceFactors);
        });
    });
}

constexpr double kRoundingMagic = 6755399441055744.0; // 1.5 * 2^52

// level / 10000 taken a hair away from zero.
double mix_multiplier(int32_t level) {
    return static_cast<double>(level) / 10000.0 * (1.0 + 0x1p-40);
}

// Sixteen samples at a time: each double lane ends holding C + the mixed sample.
inline void mix_group(int16_t* dst, const int16_t* src, __m256d dstLevel, __m256d srcLevel) {
    const auto four = [](const int16_t* p) {
        return _mm256_cvtepi32_pd(
            _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    };
    const auto mixed = [&](size_t at) {
        return _mm256_castpd_si256(_mm256_fmadd_pd(
            four(src + at), srcLevel,
            _mm256_fmadd_pd(four(dst + at), dstLevel, _mm256_set1_pd(kRoundingMagic))));
    };
    const __m256i y0 = mixed(0);
    const __m256i y1 = mixed(4);
    const __m256i y2 = mixed(8);
    const __m256i y3 = mixed(12);
    // The low halves of the lanes: samples 0 1 4 5 | 2 3 6 7 and 8 9 12 13 | 10 11 14 15.
    const __m256i a = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(y0), _mm256_castsi256_ps(y1), 0x88));
    const __m256i b = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(y2), _mm256_castsi256_ps(y3), 0x88));
    const __m256i packed = _mm256_packs_epi32(a, b);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(dst),
        _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

void mix_levels_avx2(int16_t* dst, const int16_t* src, size_t n, const int32_t* dstLevel,
                     const int32_t* srcLevel) {
    const __m256d dstLevels =
        _mm256_setr_pd(mix_multiplier(dstLevel[0]), mix_multiplier(dstLevel[1]),
                       mix_multiplier(dstLevel[0]), mix_multiplier(dstLevel[1]));
    const __m256d srcLevels =
        _mm256_setr_pd(mix_multiplier(srcLevel[0]), mix_multiplier(srcLevel[1]),
                       mix_multiplier(srcLevel[0]), mix_multiplier(srcLevel[1]));
    // Sixteen samples are one group of mono frames.
    for_each_group(dst, src, n, 1, [&](int16_t* out, const int16_t* in) {
        mix_group(out, in, dstLevels, srcLevels);
    });
}

constexpr LevelKernels kAvx2Kernels = {fade_frames_avx2, crossfade_frames_avx2, mix_levels_avx2};

} // namespace

const LevelKernels* level_kernels_avx2() {
    return &kAvx2Kernels;
}

} // namespace klv::edit

#else

namespace klv::edit {

const LevelKernels* level_kernels_avx2() {
    return nullptr;
}

} // namespace klv::edit

#endif
