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

#include <algorithm>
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

// Sixteen samples scaled, in the order they were loaded: lanes of low hold samples 0-3 and 8-11,
// of high 4-7 and 12-15.
inline void scale_samples(int16_t* samples, __m256i factorLow, __m256 ratioLow, __m256i factorHigh,
                          __m256 ratioHigh) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
    // |-32768| is 0x8000, which zero-extends to 32768.
    const __m256i magnitudes = _mm256_abs_epi16(in);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = scale_lanes(_mm256_unpacklo_epi16(in, in),
                                    _mm256_unpacklo_epi16(magnitudes, zero), factorLow, ratioLow);
    const __m256i high =
        scale_lanes(_mm256_unpackhi_epi16(in, in), _mm256_unpackhi_epi16(magnitudes, zero),
                    factorHigh, ratioHigh);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples), _mm256_packs_epi32(low, high));
}

inline __m256 factor_ratio(__m256i factor) {
    return _mm256_mul_ps(_mm256_cvtepi32_ps(factor),
                         _mm256_set1_ps(static_cast<float>(1.0 / kScale)));
}

// Sixteen mono frames: lanes of first hold frames 0-3 and 8-11, of second 4-7 and 12-15, the
// order in which the samples unpack and pack.
constexpr int32_t kMonoOffsets[2][8] = {{0, 1, 2, 3, 8, 9, 10, 11}, {4, 5, 6, 7, 12, 13, 14, 15}};
constexpr int32_t kStereoOffsets[2][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14, 15}};

inline void scale_mono_group(int16_t* samples, __m256i first, __m256i second) {
    scale_samples(samples, first, factor_ratio(first), second, factor_ratio(second));
}

// Eight stereo frames; a channel not chosen gets the factor d, ratio 1, which keeps its samples.
template <uint32_t Mask> inline void scale_stereo_frames(int16_t* samples, __m256i factor) {
    const __m256 ratio = factor_ratio(factor);
    __m256i factorLow = _mm256_unpacklo_epi32(factor, factor);
    __m256i factorHigh = _mm256_unpackhi_epi32(factor, factor);
    __m256 ratioLow = _mm256_unpacklo_ps(ratio, ratio);
    __m256 ratioHigh = _mm256_unpackhi_ps(ratio, ratio);
    if constexpr (Mask != 3) {
        constexpr int kKept = Mask == 1 ? 0xAA : 0x55;
        const __m256i unity = _mm256_set1_epi32(kScale);
        const __m256 one = _mm256_set1_ps(1.0F);
        factorLow = _mm256_blend_epi32(factorLow, unity, kKept);
        factorHigh = _mm256_blend_epi32(factorHigh, unity, kKept);
        ratioLow = _mm256_blend_ps(ratioLow, one, kKept);
        ratioHigh = _mm256_blend_ps(ratioHigh, one, kKept);
    }
    scale_samples(samples, factorLow, ratioLow, factorHigh, ratioHigh);
}

template <uint32_t Mask>
inline void scale_stereo_group(int16_t* samples, __m256i first, __m256i second) {
    scale_stereo_frames<Mask>(samples, first);
    scale_stereo_frames<Mask>(samples + 16, second);
}

// Runs group over whole groups of 16 frames, the last one padded with silence.
template <typename Group>
void fade_groups(int16_t* samples, size_t frames, const FadeRamp& ramp,
                 const int32_t (&offsets)[2][8], Group group) {
    RampLanes first = ramp_lanes(ramp, offsets[0]);
    RampLanes second = ramp_lanes(ramp, offsets[1]);
    const RampStride stride = ramp_stride(ramp);
    const size_t channels = ramp.channels;
    size_t done = 0;
    for (; done + kGroupFrames <= frames; done += kGroupFrames) {
        group(samples + done * channels, first.factor, second.factor);
        step_lanes(first, stride);
        step_lanes(second, stride);
    }
    if (done < frames) {
        int16_t last[2 * kGroupFrames] = {};
        const size_t n = (frames - done) * channels;
        std::memcpy(last, samples + done * channels, n * sizeof(int16_t));
        group(last, first.factor, second.factor);
        std::memcpy(samples + done * channels, last, n * sizeof(int16_t));
    }
}

void fade_frames_avx2(int16_t* samples, size_t frames, const FadeRamp& ramp) {
    if (frames == 0) {
        return;
    }
    if (ramp.channels == 1) {
        fade_groups(samples, frames, ramp, kMonoOffsets, scale_mono_group);
        return;
    }
    switch (ramp.mask & 3) {
    case 1:
        fade_groups(samples, frames, ramp, kStereoOffsets, scale_stereo_group<1>);
        break;
    case 2:
        fade_groups(samples, frames, ramp, kStereoOffsets, scale_stereo_group<2>);
        break;
    case 3:
        fade_groups(samples, frames, ramp, kStereoOffsets, scale_stereo_group<3>);
        break;
    default:
        break;
    }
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
    constexpr size_t kGroup = 16;
    size_t done = 0;
    for (; done + kGroup <= n; done += kGroup) {
        mix_group(dst + done, src + done, dstLevels, srcLevels);
    }
    if (done < n) {
        int16_t lastDst[kGroup] = {};
        int16_t lastSrc[kGroup] = {};
        std::memcpy(lastDst, dst + done, (n - done) * sizeof(int16_t));
        std::memcpy(lastSrc, src + done, (n - done) * sizeof(int16_t));
        mix_group(lastDst, lastSrc, dstLevels, srcLevels);
        std::memcpy(dst + done, lastDst, (n - done) * sizeof(int16_t));
    }
}

constexpr LevelKernels kAvx2Kernels = {fade_frames_avx2, mix_levels_avx2};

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
