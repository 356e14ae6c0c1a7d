// Every build of the level kernels that this processor runs (the baseline build always, the AVX2
// build where it is chosen) against the plain definitions: factors and levels at the rounding
// ties and one unit either side, the 16-bit limits, ramp lengths and positions near 2^31 and
// 2^32, short ramps, and block lengths that leave a partial vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "edit/level_kernels.h"
#include "paste_reference.h"

namespace {

using namespace klv::edit;
using klv::test::ref_clip;
using klv::test::ref_mul_div;

// The divisor of the factors: level 10,000 times 83,886 units, so a factor of kD leaves a sample
// as it is. The largest factor, for level 25,600, is 2,147,481,600, which is 2,048 below 2^31.
constexpr int64_t kD = 838860000;
constexpr int64_t kMaxFactor = int64_t{25600} * 83886;

struct KernelSet {
    std::string name;
    const LevelKernels* kernels;
};

// A non-null AVX2 table alone is not enough: it must also be the one level_kernels() has selected,
// so its instructions do not run where the dispatcher chose otherwise. There the tests cover the
// baseline alone.
std::vector<KernelSet> kernel_sets() {
    std::vector<KernelSet> sets = {{"baseline", &level_kernels_baseline()}};
    if (level_kernels_avx2() != nullptr && &level_kernels() == level_kernels_avx2()) {
        sets.push_back({"avx2", level_kernels_avx2()});
    }
    return sets;
}

// Samples at the limits, around zero, and a sweep that meets every residue class of small moduli.
std::vector<int16_t> test_samples(size_t n) {
    const int16_t edges[] = {-32768, -32767, -32766, -3,    -2,    -1,    0,      1,    2,
                             3,      5,      32765,  32766, 32767, 16384, -16385, 12345};
    // The 17 edge values come first, and a request for fewer samples gets just the first n of
    // them: five samples hold nothing above -2.
    std::vector<int16_t> samples(edges, edges + std::size(edges));
    for (size_t i = 0; samples.size() < n; ++i) {
        samples.push_back(static_cast<int16_t>(i * 7919 + i / 3));
    }
    samples.resize(n);
    return samples;
}

// start + MulDiv(step, p, length) in integers.
int64_t ramp_factor_at(const FadeRamp& ramp, uint64_t p) {
    // The magnitude is rounded and the sign put back after, so halves go away from zero in both
    // directions: step 5 or -5 at position 1 of length 2 gives 3 or -3. The product fits 64
    // unsigned bits, since the steps here stay below 2^31 and the positions below 2^32. length
    // must not be zero, and p is not limited to it.
    const uint64_t magnitude = static_cast<uint64_t>(ramp.step < 0 ? -ramp.step : ramp.step);
    const auto q = static_cast<int64_t>((magnitude * p + ramp.length / 2) / ramp.length);
    return ramp.start + (ramp.step < 0 ? -q : q);
}

// Every 16-bit sample once, from -32,768 up.
std::vector<int16_t> every_sample() {
    std::vector<int16_t> samples(65536);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<int32_t>(i) - 32768);
    }
    return samples;
}

// Fades a copy of before in place and recomputes each sample from the plain definitions.
// Unselected stereo channels must keep their old value; in mono the mask is ignored. A failed
// ASSERT returns from this helper alone, so the caller goes on with its next case.
void expect_fade(const KernelSet& set, const FadeRamp& ramp, size_t frames,
                 const std::vector<int16_t>& before) {
    std::vector<int16_t> samples = before;
    set.kernels->fade_frames(samples.data(), frames, ramp);
    for (size_t f = 0; f < frames; ++f) {
        // A zero step holds start for any number of frames, so length 1 does for a constant
        // factor.
        const int64_t factor = ramp_factor_at(ramp, ramp.step == 0 ? 0 : ramp.position + f);
        // Checks the case table rather than the kernel: a ramp that left this range would stop
        // here.
        ASSERT_GE(factor, 0);
        ASSERT_LE(factor, kMaxFactor);
        for (size_t ch = 0; ch < ramp.channels; ++ch) {
            const size_t i = f * ramp.channels + ch;
            const bool ramped = ramp.channels == 1 || (ramp.mask & (1u << ch)) != 0;
            const int16_t want = ramped ? ref_clip(ref_mul_div(before[i], factor, kD)) : before[i];
            ASSERT_EQ(samples[i], want) << set.name << " start " << ramp.start << " step "
                                        << ramp.step << " length " << ramp.length << " position "
                                        << ramp.position << " frame " << f << " channel " << ch;
        }
    }
}

void expect_fade(const KernelSet& set, const FadeRamp& ramp, size_t frames) {
    expect_fade(set, ramp, frames, test_samples(frames * ramp.channels));
}

// With kD / 2, sample 3 gives 1.5 and rounds to 2; with kD / 2 - 1 it falls just short and gives
// 1. With kD / 4, sample 2 gives 0.5 and rounds to 1.
TEST(LevelKernels, ConstantFactorsAtTheRoundingTies) {
    // d / 2 makes every odd sample a tie, d / 4 every sample of 2 mod 4; one unit either side
    // moves the ties just above and below.
    const int64_t factors[] = {
        0,      1,         kD / 4,    kD / 2 - 1,     kD / 2,         kD / 2 + 1,     3 * kD / 4,
        kD - 1, kD,        kD + 1,    2 * kD,         kD * 3 / 2,     kMaxFactor - 1, kMaxFactor,
        41943,  83886 * 7, 123456789, kD / 2 + 32767, kD / 2 - 32768, 1000000007};
    for (const KernelSet& set : kernel_sets()) {
        for (const int64_t factor : factors) {
            // Mono, both stereo channels, the first alone, the second alone; bit 0 of the mask is
            // the first channel.
            for (const auto& [channels, mask] : {std::pair{1u, 3u}, {2u, 3u}, {2u, 1u}, {2u, 2u}}) {
                expect_fade(set, {factor, 0, 1, 0, channels, mask}, 301);
            }
        }
    }
}

TEST(LevelKernels, RampsMatchTheFrameByFrameFactors) {
    struct Case {
        int64_t start, step;
        uint32_t length, position;
        size_t frames;
    };
    // Position plus frames stays within length, since factors past the end could leave the allowed
    // range. With step 81 over 81 frames from kD / 2 - 40, the factor rises by one each frame and
    // meets kD / 2 at frame 40; from kD / 2 + 40 with -81 over 100 it comes down to it at position
    // 49.
    const Case cases[] = {
        {0, kMaxFactor, 0xFFFFFFFFu, 0xFFFFF000u, 4095},
        {kMaxFactor, -kMaxFactor, 0xFFFFFFFEu, 0x7FFFFFF0u, 1000},
        {kMaxFactor, -kMaxFactor, 0x80000000u, 0x7FFFFF00u, 256},
        {0, kMaxFactor, 0x80000001u, 0x7FFFFFF0u, 17},
        {0, kMaxFactor, 0x7FFFFFFFu, 0, 333},
        {kD, -838860, 158760000, 100000000, 2000},
        {0, kD, 5, 0, 5},
        {kD, -kD, 3, 1, 2},
        {0, kMaxFactor, 1, 0, 1},
        {kMaxFactor, -kMaxFactor, 15, 0, 15},
        {0, kMaxFactor, 17, 0, 17},
        {kD / 2 - 40, 81, 81, 0, 81},
        {kD / 2 + 40, -81, 100, 3, 97},
        {3 * 83886, 25596 * 83886, 4097, 3000, 1097},
    };
    for (const KernelSet& set : kernel_sets()) {
        for (const Case& c : cases) {
            for (const auto& [channels, mask] : {std::pair{1u, 3u}, {2u, 3u}, {2u, 1u}, {2u, 2u}}) {
                expect_fade(set, {c.start, c.step, c.length, c.position, channels, mask}, c.frames);
            }
        }
    }
}

TEST(LevelKernels, EverySampleAtTheLargestTiesAndFactors) {
    // 5d / 2 makes every odd sample a tie up to |v| = 81,920; the largest factor scales the
    // 16-bit limits to 83,886. 1,717,427,333 puts sample 16,003 at 32,763.5 - 1 / d, and
    // 2,138,253,703 puts 32,633 at 83,181.5 - 1 / d, the closest a value that is not a tie comes
    // to one, where only a crossfade's sum shows it.
    const int64_t factors[] = {5 * kD / 2 - 1, 5 * kD / 2, 5 * kD / 2 + 1, kMaxFactor - 1,
                               kMaxFactor,     kD / 2,     1717427333,     2138253703};
    const std::vector<int16_t> samples = every_sample();
    // The opposite samples at one unit less, so that the crossfade's sum stays near zero and a
    // fault in either product shows.
    std::vector<int16_t> opposite(samples.size());
    // -32,768 has no 16-bit opposite, so it is paired with 32,767.
    std::transform(samples.begin(), samples.end(), opposite.begin(),
                   [](int16_t x) { return static_cast<int16_t>(x == -32768 ? 32767 : -x); });
    const auto layouts = {std::pair{1u, 3u}, {2u, 3u}, {2u, 1u}, {2u, 2u}};
    for (const KernelSet& set : kernel_sets()) {
        for (const int64_t factor : factors) {
            for (const auto& [channels, mask] : layouts) {
                const FadeRamp ramp{factor, 0, 1, 0, channels, mask};
                // In stereo the even samples fall on the first channel and the odd ones on the
                // second, since the list starts at -32,768.
                const size_t frames = samples.size() / channels;
                expect_fade(set, ramp, frames, samples);
                // mixed goes in as the source and comes out as the result, with opposite as the
                // target. At 5 * kD / 2, sample 3 gives 7.5, rounded to 8; its opposite at one
                // unit less gives just above -7.5, rounded to -7. The sum is 1, and a rounding
                // slip in either product would change it.
                std::vector<int16_t> mixed = samples;
                const FadeRamp lower{factor - 1, 0, 1, 0, channels, mask};
                set.kernels->crossfade_frames(mixed.data(), opposite.data(), frames, lower, ramp);
                for (size_t i = 0; i < mixed.size(); ++i) {
                    // A channel that does not mix takes the target's sample, not the one mixed
                    // held before.
                    const bool mixes = channels == 1 || (mask & (1u << (i % 2))) != 0;
                    const int16_t want = mixes ? ref_clip(ref_mul_div(opposite[i], factor - 1, kD) +
                                                          ref_mul_div(samples[i], factor, kD))
                                               : opposite[i];
                    ASSERT_EQ(mixed[i], want) << set.name << " factor " << factor << " channels "
                                              << channels << " mask " << mask << " sample " << i;
                }
            }
        }
    }
}

TEST(LevelKernels, CrossfadesMatchBothRampsFrameByFrame) {
    struct Case {
        int64_t targetStart, targetStep, sourceStart, sourceStep;
        uint32_t length, position;
        size_t frames;
    };
    // In the first case the factors at position 1 are 719,022,857 and 119,837,143, which still add
    // up to kD. The fifth starts inside its ramps, at position 2 of 9, with the target rising from
    // level 2,500 to 25,600 while the source falls to 0.
    const Case cases[] = {
        {kD, -kD, 0, kD, 7, 0, 7},
        {kD / 2, 0, kD / 2, 0, 1, 0, 301},
        {kD / 2 - 40, 81, kD / 2 + 40, -81, 81, 0, 81},
        {kMaxFactor, -kMaxFactor, 0, kMaxFactor, 0xFFFFFFFEu, 0x7FFFFFF0u, 1000},
        {2500 * 83886, 23100 * 83886, kD, -kD, 9, 2, 7},
        {5 * kD / 2, 0, 5 * kD / 2 + 1, 0, 1, 0, 4099},
    };
    const auto receives = {std::pair{1u, 3u}, {2u, 3u}, {2u, 1u}, {2u, 2u}};
    for (const KernelSet& set : kernel_sets()) {
        for (const Case& c : cases) {
            for (const auto& [channels, mask] : receives) {
                const FadeRamp target{c.targetStart, c.targetStep, c.length,
                                      c.position,    channels,     mask};
                const FadeRamp source{c.sourceStart, c.sourceStep, c.length,
                                      c.position,    channels,     mask};
                const std::vector<int16_t> before = test_samples(c.frames * channels);
                std::vector<int16_t> targetSamples = before;
                // Reversing gives both inputs the same values but pairs them with different
                // partners.
                std::reverse(targetSamples.begin(), targetSamples.end());
                std::vector<int16_t> mixed = before;
                set.kernels->crossfade_frames(mixed.data(), targetSamples.data(), c.frames, target,
                                              source);
                for (size_t f = 0; f < c.frames; ++f) {
                    const uint64_t p = c.position + f;
                    const int64_t t = ramp_factor_at(target, target.step == 0 ? 0 : p);
                    const int64_t s = ramp_factor_at(source, source.step == 0 ? 0 : p);
                    for (size_t ch = 0; ch < channels; ++ch) {
                        const size_t i = f * channels + ch;
                        const bool mixes = channels == 1 || (mask & (1u << ch)) != 0;
                        // Each product is rounded by itself and the sum is clipped once; another
                        // order can give other samples.
                        const int16_t want = mixes ? ref_clip(ref_mul_div(targetSamples[i], t, kD) +
                                                              ref_mul_div(before[i], s, kD))
                                                   : targetSamples[i];
                        ASSERT_EQ(mixed[i], want) << set.name << " case " << (&c - cases)
                                                  << " frame " << f << " channel " << ch;
                    }
                }
            }
        }
    }
}

TEST(LevelKernels, MixLevelsAtTheRoundingTies) {
    // 5,000 makes every odd sample a tie, 2,500 every sample of 2 mod 4.
    const int32_t levels[] = {0,    1,     -1,    2500,  4999,   5000,  -5000,  5001,
                              9999, 10000, 10001, 25600, -25600, 65535, -65535, 3333};
    // An odd count: mix_levels takes samples and not frames, so the run ends on half a frame.
    const std::vector<int16_t> dst = test_samples(203);
    std::vector<int16_t> src = dst;
    std::reverse(src.begin(), src.end());
    for (const KernelSet& set : kernel_sets()) {
        for (const int32_t dl : levels) {
            for (const int32_t sl : levels) {
                // Even samples mix at dl and sl, odd ones at sl and 10,000, so one call covers two
                // level pairs and a swap of the channels shows.
                const int32_t dstLevels[2] = {dl, sl};
                const int32_t srcLevels[2] = {sl, 10000};
                std::vector<int16_t> mixed = dst;
                set.kernels->mix_levels(mixed.data(), src.data(), mixed.size(), dstLevels,
                                        srcLevels);
                for (size_t i = 0; i < dst.size(); ++i) {
                    // Levels are in 10,000ths: sample 5 at 5,000 gives 2.5, rounded to 3, and at
                    // 4,999 gives 2.4995, rounded to 2.
                    const int16_t want = ref_clip(ref_mul_div(dst[i], dstLevels[i % 2], 10000) +
                                                  ref_mul_div(src[i], srcLevels[i % 2], 10000));
                    ASSERT_EQ(mixed[i], want)
                        << set.name << " levels " << dl << " " << sl << " sample " << i;
                }
            }
        }
    }
}

TEST(LevelKernels, MixLevelsOfEverySampleAtLargeTies) {
    // 15,000 makes every odd sample a tie up to |v| = 49,152; 65,535 reaches the largest sums.
    // Levels up to 10,000 take the 16-bit kernel: 5,000 ties every odd sample, 9,999 and 1 put
    // the candidate furthest from the rounded value, 10,000 keeps the sample.
    const std::pair<int32_t, int32_t> levels[] = {{15000, 15000}, {65535, -65535}, {-15000, 5000},
                                                  {5000, 9999},   {10000, 1},      {3333, 6667}};
    const std::vector<int16_t> dst = every_sample();
    std::vector<int16_t> src = dst;
    // Puts -1 - v beside each v, so equal levels nearly cancel and the clip does not hide a wrong
    // product: at 15,000, 3 gives 5, its partner -4 gives -6, and the sum is -1.
    std::reverse(src.begin(), src.end());
    for (const KernelSet& set : kernel_sets()) {
        for (const auto& [dl, sl] : levels) {
            // Even indices hold the even values in dst and the odd ones in src, odd indices the
            // reverse. With the levels swapped between the channels, dl scales the even values and
            // sl the odd ones.
            const int32_t dstLevels[2] = {dl, sl};
            const int32_t srcLevels[2] = {sl, dl};
            std::vector<int16_t> mixed = dst;
            set.kernels->mix_levels(mixed.data(), src.data(), mixed.size(), dstLevels, srcLevels);
            for (size_t i = 0; i < dst.size(); ++i) {
                const int16_t want = ref_clip(ref_mul_div(dst[i], dstLevels[i % 2], 10000) +
                                              ref_mul_div(src[i], srcLevels[i % 2], 10000));
                ASSERT_EQ(mixed[i], want)
                    << set.name << " levels " << dl << " " << sl << " sample " << i;
            }
        }
    }
}

} // namespace
