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
constexpr double kRoundingMagic = 0x1.8p52;
// (1 / d) (1 + 2^-47), within 2^-52 of its value: two roundings of 2^-53 each.
constexpr double kFactorScale = 1.0 / kScale * (1.0 + 0x1p-47);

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

// Sixteen samples as doubles, in the order of the 16-bit words of a 64-bit lane: word[k] holds
// samples k, 4 + k, 8 + k and 12 + k. A word w = s + 32768 below a high word of 0x4330 is the
// double 2^52 + w, so the conversion is exact.
struct Quads {
    __m256d word[4];
};

constexpr int64_t kExponent52 = 0x4330000000000000; // the bits of 2^52
constexpr double kTwo52 = 0x1p52;

inline Quads load_quads(const int16_t* samples) {
    const __m256i biased =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples)),
                         _mm256_set1_epi16(INT16_MIN));
    const __m256i exponent = _mm256_set1_epi64x(kExponent52);
    const __m256d bias = _mm256_set1_pd(kTwo52 + 32768.0);
    const auto low_word = [&](__m256i words) {
        return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_blend_epi16(words, exponent, 0xEE)), bias);
    };
    return {low_word(biased), low_word(_mm256_srli_epi64(biased, 16)),
            low_word(_mm256_srli_epi64(biased, 32)), low_word(_mm256_srli_epi64(biased, 48))};
}

// Lanes of kRoundingMagic + k in the order of Quads: the k clipped and stored in sample order.
inline void store_rounded(int16_t* samples, const Quads& rounded) {
    const auto lanes = [&](size_t k) { return _mm256_castpd_si256(rounded.word[k]); };
    const __m256i first = _mm256_blend_epi32(lanes(0), _mm256_slli_epi64(lanes(1), 32), 0xAA);
    const __m256i second = _mm256_blend_epi32(lanes(2), _mm256_slli_epi64(lanes(3), 32), 0xAA);
    // Each half holds samples 0 1 4 5 2 3 6 7 of its eight.
    const __m256i packed = _mm256_packs_epi32(first, second);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples),
                        _mm256_shuffle_epi32(packed, _MM_SHUFFLE(3, 1, 2, 0)));
}

// The factors of the even and of the odd 32-bit lanes, times kFactorScale. A factor F below 2^31
// under a high word of 0x43300000 is the double 2^52 + F, and one FMA gives the product of F.
struct LaneRatios {
    __m256d even;
    __m256d odd;
};

inline LaneRatios lane_ratios(__m256i factor) {
    const __m256i exponent = _mm256_set1_epi64x(kExponent52);
    const __m256d even = _mm256_castsi256_pd(_mm256_blend_epi32(factor, exponent, 0xAA));
    const __m256d odd =
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(factor, 32), exponent));
    const __m256d scale = _mm256_set1_pd(kFactorScale);
    const __m256d offset = _mm256_set1_pd(kTwo52 * kFactorScale);
    return {_mm256_fmsub_pd(even, scale, offset), _mm256_fmsub_pd(odd, scale, offset)};
}

// Mono groups: the even lanes of first hold frames 0, 4, 8, 12, its odd lanes 1, 5, 9, 13, and
// second's 2, 6, 10, 14 and 3, 7, 11, 15, the order of Quads. Stereo groups: two halves of eight
// frames, whose even lanes hold the frames of words 0 and 1 of each lane, the odd ones of 2 and 3.
constexpr int32_t kMonoOffsets[2][8] = {{0, 1, 4, 5, 8, 9, 12, 13}, {2, 3, 6, 7, 10, 11, 14, 15}};
constexpr int32_t kStereoOffsets[2][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14, 15}};

const int32_t (&group_offsets(uint32_t channels))[2][8] {
    return channels == 1 ? kMonoOffsets : kStereoOffsets;
}

// What a stereo channel not chosen gets: the multiplier 1 (it keeps its samples) or 0 (it adds
// nothing).
enum class Kept { unity, nothing };

// The multipliers of the sixteen samples of half h of a group (for mono the whole group), in the
// order of Quads.
template <uint32_t Channels, uint32_t Mask, Kept kept = Kept::unity>
inline Quads group_ratios(const GroupRamp& ramp, size_t h) {
    if constexpr (Channels == 1) {
        const LaneRatios first = lane_ratios(ramp.first.factor);
        const LaneRatios second = lane_ratios(ramp.second.factor);
        return {first.even, first.odd, second.even, second.odd};
    } else {
        const LaneRatios r = lane_ratios(h == 0 ? ramp.first.factor : ramp.second.factor);
        const __m256d keptRatio = _mm256_set1_pd(kept == Kept::unity ? 1.0 : 0.0);
        // Words 0 and 2 are the first channel, 1 and 3 the second.
        const __m256d firstEven = (Mask & 1) != 0 ? r.even : keptRatio;
        const __m256d firstOdd = (Mask & 1) != 0 ? r.odd : keptRatio;
        const __m256d secondEven = (Mask & 2) != 0 ? r.even : keptRatio;
        const __m256d secondOdd = (Mask & 2) != 0 ? r.odd : keptRatio;
        return {firstEven, secondEven, firstOdd, secondOdd};
    }
}

// s * r + kRoundingMagic for the four words, rounded once: kRoundingMagic + rne(s * r).
inline Quads scaled(const Quads& samples, const Quads& ratios, const Quads& added) {
    Quads out;
    for (size_t k = 0; k < 4; ++k) {
        out.word[k] = _mm256_fmadd_pd(samples.word[k], ratios.word[k], added.word[k]);
    }
    return out;
}

inline Quads rounding_magic() {
    const __m256d magic = _mm256_set1_pd(kRoundingMagic);
    return {magic, magic, magic, magic};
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
                store_rounded(half,
                              scaled(load_quads(half), group_ratios<channels, mask>(factors, h),
                                     rounding_magic()));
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
                const Quads kept =
                    scaled(load_quads(in + 16 * h), group_ratios<channels, mask>(targetFactors, h),
                           rounding_magic());
                store_rounded(out + 16 * h,
                              scaled(load_quads(out + 16 * h),
                                     group_ratios<channels, mask, Kept::nothing>(sourceFactors, h),
                                     kept));
            }
            step_group(targetFactors);
            step_group(sourceFactors);
        });
    });
}

// level / 10000 taken a hair away from zero.
double mix_multiplier(int32_t level) {
    return static_cast<double>(level) / 10000.0 * (1.0 + 0x1p-40);
}

void mix_levels_avx2(int16_t* dst, const int16_t* src, size_t n, const int32_t* dstLevel,
                     const int32_t* srcLevel) {
    // Words 0 and 2 of a lane are first-channel samples, 1 and 3 second-channel ones.
    const auto by_word = [](const int32_t* level) {
        const __m256d first = _mm256_set1_pd(mix_multiplier(level[0]));
        const __m256d second = _mm256_set1_pd(mix_multiplier(level[1]));
        return Quads{first, second, first, second};
    };
    const Quads dstLevels = by_word(dstLevel);
    const Quads srcLevels = by_word(srcLevel);
    // Sixteen samples are one group of mono frames.
    for_each_group(dst, src, n, 1, [&](int16_t* out, const int16_t* in) {
        store_rounded(out, scaled(load_quads(in), srcLevels,
                                  scaled(load_quads(out), dstLevels, rounding_magic())));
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
