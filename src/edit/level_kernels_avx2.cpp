// The level kernels built for AVX2 and FMA (this file is compiled with -mavx2 -mfma on x86).
//
// Fade: a sample s at a factor F is k = MulDiv(s, F, d), v = s * F / d rounded half away from
// zero, d = 838,860,000; with F <= 25,600 * 83,886 and |s| <= 32,768, |v| <= 83,886.08. The
// kernel takes the multiplier r = F * c rounded once, c = (1 / d) (1 + 2^-47) to within 2^-52,
// and k = rne(s * r) from one FMA with 1.5 * 2^52. Then s * r = v (1 + e) with e in
// [6.7e-15, 7.5e-15]: v moves away from zero by less than 6.3e-10. A tie moves off its half
// integer away from zero and so rounds away from zero; any other v lies at least 1 / d
// (1.19e-9) from a half integer, since |v| - n - 1/2 = (2 |s| F - (2n + 1) d) / 2d has an even
// numerator (d is even), and the shift cannot cross it. No product is then exactly a half
// integer, so the even-tie rule never decides. A channel not ramped takes the multiplier 1. The
// factors step as exact integers with their remainders, eight frames per lane vector.
//
// Mix: rne(x) for x = s * L / 10000 rounds half away from zero when the multiplier is taken a
// hair beyond L / 10000 (by less than 1e-11 of it): every |s| * L / 10000 that is not a tie lies
// at least 1e-4 from a tie, and the excess moves a tie away from zero without reaching that far.
//
// Adding 1.5 * 2^52 rounds to an integer in the low bits of the double. A second product added
// to a first rounded one (an integer in [2^52, 2^53)) rounds in the same way, so one sum of two
// FMAs gives a mix or a crossfade; packing with signed saturation clips.
#include "edit/level_kernels.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

#include <cstring>

namespace klv::edit {
namespace {

constexpr int32_t kScale = 838860000;
// Every group is sixteen samples: sixteen mono frames or eight stereo ones.
constexpr size_t kGroupSamples = 16;
// Groups per block of the fade and the crossfade, whose factors follow from one lane vector.
constexpr size_t kBlockGroups = 4;
constexpr double kRoundingMagic = 0x1.8p52;
// (1 / d) (1 + 2^-47) after two roundings of at most 2^-53 each.
constexpr double kFactorScale = 1.0 / kScale * (1.0 + 0x1p-47);

// Eight frames of a ramp: their factors and the remainders of their MulDiv quotients, the
// remainders less 2^31 so that a signed comparison orders them.
struct RampLanes {
    __m256i factor;
    __m256i rest;
};

constexpr uint32_t kRestBias = 0x80000000;

// What a step of one group adds to the lanes, without and with a carry.
struct RampStride {
    __m256i threshold; // length - rest - 1, biased: a lane's rest above it carries
    __m256i rest;
    __m256i restCarried; // rest - length
    __m256i factor;
    __m256i factorCarried;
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
        rest[j] = static_cast<int32_t>(static_cast<uint32_t>(n % length) ^ kRestBias);
    }
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(factor)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(rest))};
}

// The step over the given frames. The lanes add modulo 2^32, which is exact for the factors of
// the ramp's frames (below 2^31) however large the whole steps are.
RampStride ramp_stride(const FadeRamp& ramp, uint64_t frames) {
    const uint64_t n = step_magnitude(ramp) * frames;
    const auto rest = static_cast<uint32_t>(n % ramp.length);
    const auto whole = static_cast<int64_t>(n / ramp.length);
    const int64_t direction = ramp.step < 0 ? -1 : 1;
    const auto lanes = [](uint64_t value) {
        return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(value)));
    };
    return {lanes((ramp.length - rest - 1) ^ kRestBias), lanes(rest),
            lanes(uint64_t{rest} - ramp.length), lanes(static_cast<uint64_t>(direction * whole)),
            lanes(static_cast<uint64_t>(direction * (whole + 1)))};
}

// Whether rest + stride.rest reaches the length, lane by lane, as a mask.
inline __m256 carries(const RampLanes& lanes, const RampStride& stride) {
    return _mm256_castsi256_ps(_mm256_cmpgt_epi32(lanes.rest, stride.threshold));
}

inline __m256i pick(__m256i plain, __m256i carried, __m256 carry) {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(plain), _mm256_castsi256_ps(carried), carry));
}

inline void step_lanes(RampLanes& lanes, const RampStride& stride) {
    // The sums wrap modulo 2^32 to the exact rest.
    const __m256 carry = carries(lanes, stride);
    lanes.rest = _mm256_add_epi32(lanes.rest, pick(stride.rest, stride.restCarried, carry));
    lanes.factor = _mm256_add_epi32(lanes.factor, pick(stride.factor, stride.factorCarried, carry));
}

// The factors of the lanes' frames a stride later.
inline __m256i factor_after(const RampLanes& lanes, const RampStride& stride) {
    return _mm256_add_epi32(lanes.factor,
                            pick(stride.factor, stride.factorCarried, carries(lanes, stride)));
}

// A ramp's factors for blocks of groups: eight frames of the first group in lanes, the step of a
// block, and the strides from the lanes' frames to the other frames of the block: to each
// group's, and for mono two frames on to the other eight frames of the group. A stride costs a
// compare and a blend, less than stepping lanes of its own.
struct GroupRamp {
    RampLanes lanes;
    RampStride stride;
    RampStride toOther[kBlockGroups][2]; // [group][mono half]; [0][0] is the lanes themselves
};

// The lanes in the order that lane_factors splits them: its first half (lanes 0, 1, 4, 5) and
// its second (2, 3, 6, 7) are the frames of the words of Quads. Mono groups: frames 0, 4, 8, 12
// and 1, 5, 9, 13, and two frames later 2, 6, 10, 14 and 3, 7, 11, 15. Stereo groups: the frames
// of words 0 and 1 of each 64-bit lane (0, 2, 4, 6), and of words 2 and 3 (1, 3, 5, 7).
constexpr int32_t kMonoOffsets[8] = {0, 4, 1, 5, 8, 12, 9, 13};
constexpr int32_t kStereoOffsets[8] = {0, 2, 1, 3, 4, 6, 5, 7};

GroupRamp group_ramp(const FadeRamp& ramp) {
    const uint64_t groupFrames = kGroupSamples / ramp.channels;
    GroupRamp r{ramp_lanes(ramp, ramp.channels == 1 ? kMonoOffsets : kStereoOffsets),
                ramp_stride(ramp, kBlockGroups * groupFrames),
                {}};
    for (size_t h = 0; h < kBlockGroups; ++h) {
        r.toOther[h][0] = ramp_stride(ramp, h * groupFrames);
        r.toOther[h][1] = ramp_stride(ramp, h * groupFrames + 2);
    }
    return r;
}

// The factors of half m (mono) of group h of the block.
inline __m256i group_factors(const GroupRamp& ramp, size_t h, size_t m) {
    return h == 0 && m == 0 ? ramp.lanes.factor : factor_after(ramp.lanes, ramp.toOther[h][m]);
}

inline void step_block(GroupRamp& ramp) {
    step_lanes(ramp.lanes, ramp.stride);
}

// Sixteen samples as doubles, in the order of the 16-bit words of a 64-bit lane: word[k] holds
// samples k, 4 + k, 8 + k and 12 + k. A word w = s + 32768 at bit 0 of a lane whose top word is
// 0x4330 is the double 2^52 + w, at bit 32 under a top word of 0x4130 the double 2^20 + w: the
// conversion is exact.
struct Quads {
    __m256d word[4];
};

constexpr int64_t kExponent52 = 0x4330000000000000; // the bits of 2^52
constexpr int64_t kExponent20 = 0x4130000000000000; // the bits of 2^20
constexpr double kTwo52 = 0x1p52;

inline Quads load_quads(const int16_t* samples) {
    const __m256i biased =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples)),
                         _mm256_set1_epi16(INT16_MIN));
    const __m256i odd = _mm256_srli_epi64(biased, 16);
    const __m256i low = _mm256_set1_epi64x(kExponent52);
    const __m256i high = _mm256_set1_epi64x(kExponent20);
    const __m256d lowBias = _mm256_set1_pd(kTwo52 + 32768.0);
    const __m256d highBias = _mm256_set1_pd(0x1p20 + 32768.0);
    // The blends keep the word at bit 0 or 32 of each lane and take the others from the exponent.
    const auto as_double = [&](__m256i words, __m256d bias) {
        return _mm256_sub_pd(_mm256_castsi256_pd(words), bias);
    };
    return {as_double(_mm256_blend_epi16(biased, low, 0xEE), lowBias),
            as_double(_mm256_blend_epi16(odd, low, 0xEE), lowBias),
            as_double(_mm256_blend_epi16(biased, high, 0xBB), highBias),
            as_double(_mm256_blend_epi16(odd, high, 0xBB), highBias)};
}

// Lanes of kRoundingMagic + k in the order of Quads: the k clipped and stored in sample order.
inline void store_rounded(int16_t* samples, const Quads& rounded) {
    // The low halves of the lanes: samples 0 4 1 5 | 8 12 9 13 and 2 6 3 7 | 10 14 11 15.
    const __m256i first = _mm256_castps_si256(_mm256_shuffle_ps(
        _mm256_castpd_ps(rounded.word[0]), _mm256_castpd_ps(rounded.word[1]), 0x88));
    const __m256i second = _mm256_castps_si256(_mm256_shuffle_ps(
        _mm256_castpd_ps(rounded.word[2]), _mm256_castpd_ps(rounded.word[3]), 0x88));
    const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0,
                                           1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples),
                        _mm256_shuffle_epi8(_mm256_packs_epi32(first, second), order));
}

// The factors of lanes 0, 1, 4, 5 and of lanes 2, 3, 6, 7 as doubles 2^52 + F: a factor below
// 2^31 under a high word of 0x43300000.
struct LaneFactors {
    __m256d low;
    __m256d high;
};

inline LaneFactors lane_factors(__m256i factor) {
    const __m256i exponent = _mm256_set1_epi32(static_cast<int32_t>(kExponent52 >> 32));
    return {_mm256_castsi256_pd(_mm256_unpacklo_epi32(factor, exponent)),
            _mm256_castsi256_pd(_mm256_unpackhi_epi32(factor, exponent))};
}

// F * kFactorScale from 2^52 + F, rounded once.
inline __m256d factor_ratio(__m256d factor) {
    return _mm256_fmsub_pd(factor, _mm256_set1_pd(kFactorScale),
                           _mm256_set1_pd(kTwo52 * kFactorScale));
}

// What a stereo channel not chosen gets: the multiplier 1 (it keeps its samples) or 0 (it adds
// nothing).
enum class Kept { unity, nothing };

// The multipliers of the sixteen samples of group h of the block, in the order of Quads.
template <uint32_t Channels, uint32_t Mask, Kept kept = Kept::unity>
inline Quads group_ratios(const GroupRamp& ramp, size_t h) {
    if constexpr (Channels == 1) {
        const LaneFactors first = lane_factors(group_factors(ramp, h, 0));
        const LaneFactors second = lane_factors(group_factors(ramp, h, 1));
        return {factor_ratio(first.low), factor_ratio(first.high), factor_ratio(second.low),
                factor_ratio(second.high)};
    } else {
        const LaneFactors f = lane_factors(group_factors(ramp, h, 0));
        const __m256d keptRatio = _mm256_set1_pd(kept == Kept::unity ? 1.0 : 0.0);
        // Words 0 and 1 hold the even frames, 2 and 3 the odd ones; words 0 and 2 are the first
        // channel, 1 and 3 the second.
        const __m256d even = factor_ratio(f.low);
        const __m256d odd = factor_ratio(f.high);
        const __m256d first[2] = {(Mask & 1) != 0 ? even : keptRatio,
                                  (Mask & 1) != 0 ? odd : keptRatio};
        const __m256d second[2] = {(Mask & 2) != 0 ? even : keptRatio,
                                   (Mask & 2) != 0 ? odd : keptRatio};
        return {first[0], second[0], first[1], second[1]};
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

// Runs block(dst, src) over the blocks of Samples samples, the last one padded with silence;
// src may be null.
template <size_t Samples, typename Block>
void for_each_block(int16_t* dst, const int16_t* src, size_t samples, Block block) {
    size_t done = 0;
    for (; done + Samples <= samples; done += Samples) {
        block(dst + done, src == nullptr ? nullptr : src + done);
    }
    if (done < samples) {
        int16_t lastDst[Samples] = {};
        int16_t lastSrc[Samples] = {};
        const size_t n = (samples - done) * sizeof(int16_t);
        std::memcpy(lastDst, dst + done, n);
        if (src != nullptr) {
            std::memcpy(lastSrc, src + done, n);
        }
        block(lastDst, src == nullptr ? nullptr : lastSrc);
        std::memcpy(dst + done, lastDst, n);
    }
}

constexpr size_t kBlockSamples = kBlockGroups * kGroupSamples;

void fade_frames_avx2(int16_t* samples, size_t frames, const FadeRamp& ramp) {
    if (frames == 0) {
        return;
    }
    with_layout(ramp, [&]<uint32_t channels, uint32_t mask>() {
        GroupRamp factors = group_ramp(ramp);
        for_each_block<kBlockSamples>(
            samples, nullptr, frames * channels, [&](int16_t* block, const int16_t*) {
                for (size_t h = 0; h < kBlockGroups; ++h) {
                    int16_t* group = block + kGroupSamples * h;
                    store_rounded(group, scaled(load_quads(group),
                                                group_ratios<channels, mask>(factors, h),
                                                rounding_magic()));
                }
                step_block(factors);
            });
    });
}

// The target's samples (src) at the target ramp plus the source's (dst) at the source ramp; in
// stereo the channel not chosen keeps the target's sample (multipliers 1 and 0).
void crossfade_frames_avx2(int16_t* dst, const int16_t* src, size_t frames, const FadeRamp& target,
                           const FadeRamp& source) {
    if (frames == 0) {
        return;
    }
    with_layout(target, [&]<uint32_t channels, uint32_t mask>() {
        GroupRamp targetFactors = group_ramp(target);
        GroupRamp sourceFactors = group_ramp(source);
        for_each_block<kBlockSamples>(
            dst, src, frames * channels, [&](int16_t* outBlock, const int16_t* inBlock) {
                for (size_t h = 0; h < kBlockGroups; ++h) {
                    int16_t* out = outBlock + kGroupSamples * h;
                    const int16_t* in = inBlock + kGroupSamples * h;
                    const Quads kept =
                        scaled(load_quads(in), group_ratios<channels, mask>(targetFactors, h),
                               rounding_magic());
                    store_rounded(
                        out, scaled(load_quads(out),
                                    group_ratios<channels, mask, Kept::nothing>(sourceFactors, h),
                                    kept));
                }
                step_block(targetFactors);
                step_block(sourceFactors);
            });
    });
}

// level / 10000 taken a hair away from zero.
double mix_multiplier(int32_t level) {
    return static_cast<double>(level) / 10000.0 * (1.0 + 0x1p-40);
}

// Levels of 0 .. 10,000 by word of sixteen 16-bit lanes: the mulhrs multipliers, the levels
// themselves, and the lanes at unity.
struct AttenuatingLevels {
    __m256i multiplier;
    __m256i level;
    __m256i unity;
};

bool attenuating(const int32_t* level) {
    return level[0] >= 0 && level[0] <= 10000 && level[1] >= 0 && level[1] <= 10000;
}

AttenuatingLevels attenuating_levels(const int32_t* level) {
    alignas(32) int16_t multiplier[16];
    alignas(32) int16_t levels[16];
    alignas(32) int16_t unity[16];
    for (size_t k = 0; k < 16; ++k) {
        const int32_t l = level[k % 2];
        multiplier[k] = static_cast<int16_t>(l == 10000 ? 0 : (l * 32768 + 5000) / 10000);
        levels[k] = static_cast<int16_t>(l == 10000 ? 0 : l);
        unity[k] = static_cast<int16_t>(l == 10000 ? -1 : 0);
    }
    const auto load = [](const int16_t* words) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(words));
    };
    return {load(multiplier), load(levels), load(unity)};
}

// MulDiv(x, L, 10000) for sixteen samples at levels of 0 .. 10,000, in 16-bit lanes. Below
// unity, m = round(L * 32768 / 10000) and the candidate k0 = mulhrs(x, m) lies within 1 of
// v = x L / 10000 (m's rounding moves x m / 32768 by at most 1/2, mulhrs's by 1/2 more), so it
// is the rounded k or one either side of it, and |k0| <= 32,765. The remainder
// r = x L - 10000 k0 = 10000 (v - k0) lies in [-10000, 10000], so its low 16 bits, from two
// 16-bit multiplications, are r itself; with r' = r - 1 for a negative x,
// k = k0 + (r' >= 5000) - (r' <= -5001) rounds half away from zero. At unity the sample stays as
// it is.
inline __m256i attenuated(__m256i x, const AttenuatingLevels& levels) {
    const __m256i k0 = _mm256_mulhrs_epi16(x, levels.multiplier);
    const __m256i rest =
        _mm256_add_epi16(_mm256_sub_epi16(_mm256_mullo_epi16(x, levels.level),
                                          _mm256_mullo_epi16(k0, _mm256_set1_epi16(10000))),
                         _mm256_srai_epi16(x, 15));
    const __m256i up = _mm256_cmpgt_epi16(rest, _mm256_set1_epi16(4999));
    const __m256i down = _mm256_cmpgt_epi16(_mm256_set1_epi16(-5000), rest);
    const __m256i k = _mm256_add_epi16(_mm256_sub_epi16(k0, up), down);
    return _mm256_blendv_epi8(k, x, levels.unity);
}

void mix_levels_avx2(int16_t* dst, const int16_t* src, size_t n, const int32_t* dstLevel,
                     const int32_t* srcLevel) {
    if (attenuating(dstLevel) && attenuating(srcLevel)) {
        // Both terms are 16-bit values: adding with signed saturation is the clip.
        const AttenuatingLevels dstLevels = attenuating_levels(dstLevel);
        const AttenuatingLevels srcLevels = attenuating_levels(srcLevel);
        for_each_block<kGroupSamples>(dst, src, n, [&](int16_t* out, const int16_t* in) {
            const auto load = [](const int16_t* p) {
                return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            };
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                                _mm256_adds_epi16(attenuated(load(out), dstLevels),
                                                  attenuated(load(in), srcLevels)));
        });
        return;
    }
    // Words 0 and 2 of a lane are first-channel samples, 1 and 3 second-channel ones.
    const auto by_word = [](const int32_t* level) {
        Quads levels;
        for (size_t k = 0; k < 4; ++k) {
            levels.word[k] = _mm256_set1_pd(mix_multiplier(level[k % 2]));
        }
        return levels;
    };
    const Quads dstLevels = by_word(dstLevel);
    const Quads srcLevels = by_word(srcLevel);
    for_each_block<kGroupSamples>(dst, src, n, [&](int16_t* out, const int16_t* in) {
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
