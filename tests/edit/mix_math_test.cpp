// The mixing arithmetic against a plain reference: MulDiv rounding, clipping, both mixing
// kernels, the crossfade and fade ramps, and the fade bookkeeping of the mix descriptor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "edit/mix_math.h"
#include "klv_paste.h"
#include "paste_reference.h"

namespace {

using namespace klv::edit;
using klv::test::ref_clip;
using klv::test::ref_mul_div;
using klv::test::ref_ramp;

// The index patterns below rely on there being 20 entries: steps of 3 and 7 share no factor with
// 20, so they visit every sample.
const std::vector<int16_t> kSamples = {0,      1,     -1,     2,     -2,     3,     -3,
                                       999,    1000,  -1001,  4999,  -5001,  16383, 16384,
                                       -16384, 32767, -32768, 32766, -32767, 12345};

// Halves go away from zero whatever the signs: 7 / -2 is -3.5 and gives -4. A zero divisor gives
// -1, and the result is not clipped: 32,767 at 25,600 is 83,883.52 and gives 83,884.
TEST(MulDiv, RoundsHalfAwayFromZero) {
    struct Case {
        int64_t x, y, d, want;
    };
    const Case cases[] = {{3, 5000, 10000, 2}, {-3, 5000, 10000, -2}, {1, 1, 2, 1},
                          {-1, 1, 2, -1},      {5, 1, 3, 2},          {-5, 1, 3, -2},
                          {7, 1, -2, -4},      {-7, 1, -2, 4},        {1, 1, 3, 0},
                          {0, 123, 7, 0},      {9, 9, 0, -1},         {32767, 25600, 10000, 83884}};
    for (const Case& c : cases) {
        EXPECT_EQ(mul_div(c.x, c.y, c.d), c.want) << c.x << "*" << c.y << "/" << c.d;
    }
    for (int16_t s : kSamples) {
        for (int64_t level : {0, 1, 4999, 5000, 5001, 10000, 12345, 25600}) {
            EXPECT_EQ(mul_div_level(s, level), ref_mul_div(s, level, 10000));
            // Factors halfway between two levels, 41,943 being half of 83,886. At level 25,600 the
            // factor is 2,147,523,543, past the signed 32-bit range.
            EXPECT_EQ(mul_div_ramp(s, level * 83886 + 41943),
                      ref_mul_div(s, level * 83886 + 41943, 838860000));
        }
    }
}

TEST(MixKernels, EverySampleMatchesTheReference) {
    const size_t n = kSamples.size() * kSamples.size();
    std::vector<int16_t> a(n);
    std::vector<int16_t> b(n);
    for (size_t i = 0; i < n; ++i) {
        // Division and remainder by 20 give all 400 ordered pairs.
        a[i] = kSamples[i / kSamples.size()];
        b[i] = kSamples[i % kSamples.size()];
    }
    std::vector<int16_t> sum = a;
    MixAdd16(sum, b);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(sum[i], ref_clip(int64_t{a[i]} + b[i])) << i;
    }
    for (const auto& [dl, sl] : {std::pair{10000, 10000},
                                 {5000, 5000},
                                 {0, 10000},
                                 {3333, 25600},
                                 {10000, 0},
                                 {7, 9993}}) {
        std::vector<int16_t> mixed = a;
        MixLevels16(mixed, b, dl, sl);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(mixed[i],
                      ref_clip(ref_mul_div(a[i], dl, 10000) + ref_mul_div(b[i], sl, 10000)))
                << i << " levels " << dl << " " << sl;
        }
        // 1 and 7 both mean the second channel: the choice is between zero and nonzero. The
        // channel not chosen is not left alone, it gets the plain clipped sum.
        for (uint32_t second : {0u, 1u, 7u}) {
            std::vector<int16_t> one = a;
            MixLevelsOneChannel16(one, b, dl, sl, second);
            for (size_t i = 0; i < n; ++i) {
                const bool leveled = (i % 2 == 1) == (second != 0);
                const int16_t want =
                    leveled ? ref_clip(ref_mul_div(a[i], dl, 10000) + ref_mul_div(b[i], sl, 10000))
                            : ref_clip(int64_t{a[i]} + b[i]);
                ASSERT_EQ(one[i], want) << i << " channel " << second;
            }
        }
    }
    std::vector<int16_t> full = {32767, -32768};
    // The sums 65,534 and -65,536 must stop at the limits and not wrap to -2 and 0.
    MixAdd16(full, std::vector<int16_t>{32767, -32768});
    EXPECT_EQ(full, (std::vector<int16_t>{32767, -32768}));
}

TEST(Crossfade, RampsSumToUnityThenTheEndLevelsHold) {
    // Target 10,000 -> 0, source 0 -> 10,000 over 4 frames of 1,000 each.
    CrossfadeState state{ramp_units(10000),
                         ramp_units(0) - ramp_units(10000),
                         ramp_units(0),
                         ramp_units(10000),
                         0,
                         4,
                         1,
                         Receive::all};
    std::vector<int16_t> source(4, 1000);
    const std::vector<int16_t> target(4, 1000);
    // The result replaces source. Each frame's two parts add up to 1,000: 1,000 + 0, 750 + 250,
    // 500 + 500, 250 + 750. The end levels belong to position 4, which this block does not reach.
    CrossfadeBlock16(state, source, target);
    EXPECT_EQ(source, (std::vector<int16_t>{1000, 1000, 1000, 1000}));
    EXPECT_EQ(state.t, 4u);
}

TEST(Crossfade, StereoFramesFollowTheReferenceAcrossBlocks) {
    struct Case {
        int32_t ts, te, ss, se;
        uint32_t fade;
        Receive receive;
    };
    // The second case has level 10,000 throughout, so the second channel is a plain clipped sum
    // and the first is taken over from the target.
    const Case cases[] = {{10000, 0, 0, 10000, 7, Receive::all},
                          {10000, 10000, 10000, 10000, 5, Receive::second},
                          {2500, 25600, 10000, 0, 9, Receive::first},
                          {0, 0, 5000, 12000, 1, Receive::all}};
    for (const Case& c : cases) {
        const size_t frames = kSamples.size();
        std::vector<int16_t> source(2 * frames);
        std::vector<int16_t> target(2 * frames);
        for (size_t f = 0; f < frames; ++f) {
            source[2 * f] = kSamples[f];
            source[2 * f + 1] = kSamples[frames - 1 - f];
            target[2 * f] = kSamples[(f * 7) % frames];
            target[2 * f + 1] = kSamples[(f * 3 + 1) % frames];
        }
        // The state holds start and change for the target, then for the source, in ramp units of
        // 83,886 per level, followed by the position, the fade length, the channel count and the
        // receiving channels.
        CrossfadeState state{ramp_units(c.ts),
                             ramp_units(c.te) - ramp_units(c.ts),
                             ramp_units(c.ss),
                             ramp_units(c.se) - ramp_units(c.ss),
                             0,
                             c.fade,
                             2,
                             c.receive};
        std::vector<int16_t> out = source;
        // Blocks of 3 frames: the ramp position carries over.
        for (size_t f = 0; f < c.fade; f += 3) {
            // A fade of 7 runs as blocks of 3, 3 and 1 frames; a position lost between calls would
            // put the second block back at the start levels.
            const size_t m = std::min<size_t>(3, c.fade - f);
            CrossfadeBlock16(state, std::span(out).subspan(2 * f, 2 * m),
                             std::span<const int16_t>(target).subspan(2 * f, 2 * m));
        }
        // Frames after the fade were not passed to the kernel and are not compared.
        for (size_t f = 0; f < c.fade; ++f) {
            const int64_t tl = ref_ramp(c.ts, c.te, static_cast<uint32_t>(f), c.fade);
            const int64_t sl = ref_ramp(c.ss, c.se, static_cast<uint32_t>(f), c.fade);
            for (size_t ch = 0; ch < 2; ++ch) {
                const size_t i = 2 * f + ch;
                const bool receives =
                    c.receive == Receive::all || (ch == 0) == (c.receive == Receive::first);
                const int16_t want = receives ? ref_clip(ref_mul_div(target[i], tl, 838860000) +
                                                         ref_mul_div(source[i], sl, 838860000))
                                              : target[i];
                ASSERT_EQ(out[i], want) << "frame " << f << " channel " << ch;
            }
        }
    }
}

TEST(Fade, FrameLevelsOfTheWorkedExamples) {
    // 10,000 -> 0 over 4 frames of 1,000.
    std::vector<int16_t> mono(4, 1000);
    // The start level is given plain and the change in ramp units. Each frame is 2,500 lower than
    // the one before, so the last of the 4 is at 2,500 and not at 0: the end level belongs to the
    // position after the ramp.
    FADESTATE fade{1, 2, 10000, ramp_units(0) - ramp_units(10000), 0, 4, 0, nullptr};
    FadeBlock16(fade, mono);
    EXPECT_EQ(mono, (std::vector<int16_t>{1000, 750, 500, 250}));
    // The mix's fade down to 5,000 over F = 10 frames: frame 41 at 10,000 ... frame 49 at 6,000;
    // its fade up from 5,000: frame 150 at 5,000 ... frame 159 at 9,500.
    std::vector<int16_t> down(9, 10000);
    // Samples of 10,000 show the level directly. Nine frames reach position 8: 10,000 - 5,000 * 8
    // / 10 = 6,000.
    FADESTATE in{1, 2, 10000, ramp_units(5000) - ramp_units(10000), 0, 10, 0, nullptr};
    FadeBlock16(in, down);
    EXPECT_EQ(down.front(), 10000);
    EXPECT_EQ(down.back(), 6000);
    std::vector<int16_t> up(10, 10000);
    FADESTATE out{1, 2, 5000, ramp_units(10000) - ramp_units(5000), 0, 10, 0, nullptr};
    // Ten frames reach position 9: 5,000 + 5,000 * 9 / 10 = 9,500.
    FadeBlock16(out, up);
    EXPECT_EQ(up.front(), 5000);
    EXPECT_EQ(up.back(), 9500);
}

TEST(Fade, StereoChannelSelectionAndReference) {
    for (uint32_t select : {0u, 1u, 2u}) {
        std::vector<int16_t> samples;
        for (int16_t s : kSamples) {
            samples.push_back(s);
            // Half the size and the opposite sign, so that mixed-up channels show; -32,768 gives
            // 16,384, which fits.
            samples.push_back(static_cast<int16_t>(-s / 2));
        }
        const std::vector<int16_t> before = samples;
        const uint32_t frames = static_cast<uint32_t>(kSamples.size());
        const uint32_t rampLength = frames - 4; // the last frames hold the end level
        FADESTATE fade{2, select,     3000, ramp_units(25600) - ramp_units(3000),
                       0, rampLength, 0,    nullptr};
        // The first call ends after 5 frames, inside the ramp of 16, so the second must go on from
        // the stored position.
        FadeBlock16(fade, std::span(samples).first(10));
        FadeBlock16(fade, std::span(samples).subspan(10));
        for (uint32_t f = 0; f < frames; ++f) {
            const int64_t level = ref_ramp(3000, 25600, f, rampLength);
            for (uint32_t ch = 0; ch < 2; ++ch) {
                const int16_t b = before[2 * f + ch];
                // 2 ramps both channels, 0 or 1 just the one of that number.
                const bool ramped = select == 2 || select == ch;
                ASSERT_EQ(samples[2 * f + ch],
                          ramped ? ref_clip(ref_mul_div(b, level, 838860000)) : b)
                    << "frame " << f << " channel " << ch << " select " << select;
            }
        }
    }
}

// Long ramps, positions near the end of 32-bit lengths, rising and falling, every channel choice:
// the chunked factors give exactly the frame-by-frame MulDiv levels.
TEST(Fade, LongRampsAtAnyPositionMatchTheReference) {
    struct Case {
        int32_t from, to;
        uint32_t length, position, channels, select;
    };
    // The second case falls by 838,860 units in 158,760,000 frames, about one unit every 189
    // frames. The fourth starts exactly halfway, at 0x7FFFFFFF of 0xFFFFFFFE. The sixth has equal
    // ends and a length that runs out with the first block of 700 frames. The last two each have
    // an end outside 0 to 25,600.
    const Case cases[] = {
        {10000, 0, 158760000, 0, 2, 2},
        {10000, 9990, 158760000, 100000000, 2, 2},
        {0, 25600, 0xFFFFFFFFu, 0xFFFFF000u, 1, 2},
        {25600, 0, 0xFFFFFFFEu, 0x7FFFFFFFu, 2, 0},
        {3, 25599, 4097, 3000, 2, 1},
        {5000, 5000, 700, 0, 1, 2},
        {12345, 54321, 1000, 990, 2, 2},
        {-400, 300, 1000, 0, 1, 2},
    };
    for (const Case& c : cases) {
        const uint32_t frames = 1500;
        std::vector<int16_t> samples(size_t{frames} * c.channels);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = kSamples[(i * 7 + i / 5) % kSamples.size()];
        }
        const std::vector<int16_t> before = samples;
        FADESTATE fade{c.channels, c.select, c.from, ramp_units(c.to) - ramp_units(c.from),
                       c.position, c.length, 0,      nullptr};
        FadeBlock16(fade, std::span(samples).first(size_t{700} * c.channels));
        FadeBlock16(fade, std::span(samples).subspan(size_t{700} * c.channels));
        // The ends are limited before the ramp is laid: -400 to 300 runs as 0 to 300 over all
        // 1,000 frames, with 150 at frame 500, and 54,321 becomes 25,600.
        const int32_t from = std::clamp(c.from, 0, 25600);
        const int32_t to = std::clamp(c.to, 0, 25600);
        for (uint32_t f = 0; f < frames; ++f) {
            // Past the length the end level holds: position 990 of 1,000 leaves 10 ramp frames and
            // 1,490 held ones.
            const int64_t level = ref_ramp(from, to, uint64_t{c.position} + f, c.length);
            for (uint32_t ch = 0; ch < c.channels; ++ch) {
                const size_t i = size_t{f} * c.channels + ch;
                const bool ramped = c.channels == 1 || c.select == 2 || c.select == ch;
                ASSERT_EQ(samples[i],
                          ramped ? ref_clip(ref_mul_div(before[i], level, 838860000)) : before[i])
                    << "from " << c.from << " to " << c.to << " frame " << f;
            }
        }
        // The position stops at the length rather than counting on: 990 + 1,500 gives 1,000.
        EXPECT_EQ(fade.position, std::min<uint64_t>(uint64_t{c.position} + frames, c.length));
    }
}

TEST(MixKernels, LevelsBeyondTheFastRange) {
    std::vector<int16_t> dst = kSamples;
    const std::vector<int16_t> src(kSamples.rbegin(), kSamples.rend());
    // With INT32_MIN, sample -32,768 comes to 7,036,874,418, which does not fit 32 bits, so the
    // products and their sum need 64 bits until the clip.
    for (const auto& [dl, sl] : {std::pair{-70000, 3}, {100000, -100000}, {INT32_MIN, INT32_MAX}}) {
        std::vector<int16_t> mixed = dst;
        MixLevels16(mixed, src, dl, sl);
        std::vector<int16_t> one = dst;
        MixLevelsOneChannel16(one, src, dl, sl, 1);
        for (size_t i = 0; i < dst.size(); ++i) {
            const int16_t leveled =
                ref_clip(ref_mul_div(dst[i], dl, 10000) + ref_mul_div(src[i], sl, 10000));
            ASSERT_EQ(mixed[i], leveled) << i;
            ASSERT_EQ(one[i], i % 2 == 1 ? leveled : ref_clip(int64_t{dst[i]} + src[i])) << i;
        }
    }
}

TEST(MixFadeConditions, ClearsTheFadesThatCannotApply) {
    PCM target{};
    target.frames = 1000;
    struct Case {
        uint32_t position, length;
        int32_t level;
        uint32_t fadeTarget;
        int32_t in, out, wantIn, wantOut;
    };
    // At level 10,000, or with fadeTarget zero, both fades go. Position 0 has nothing before it,
    // so the fade-in goes; 900 + 100 reaches the 1,000 frames, so the fade-out goes, while 899 +
    // 100 leaves one frame and keeps all 20. A negative length becomes 0. The last sum,
    // 0x80000010, is over the signed 32-bit limit and must still count as past the end.
    const Case cases[] = {
        {100, 100, 5000, 1, 10, 20, 10, 20}, {100, 100, 10000, 1, 10, 20, 0, 0},
        {100, 100, 5000, 0, 10, 20, 0, 0},   {0, 100, 5000, 1, 10, 20, 0, 20},
        {900, 100, 5000, 1, 10, 20, 10, 0},  {899, 100, 5000, 1, 10, 20, 10, 20},
        {100, 100, 5000, 1, -3, 0, 0, 0},    {0x7FFFFFF0u, 0x20u, 5000, 1, 10, 20, 10, 0},
    };
    for (const Case& c : cases) {
        PASTEPARAMS p{};
        p.target = &target;
        p.position = c.position;
        p.length = c.length;
        p.mixTargetLevel = c.level;
        p.fadeTarget = c.fadeTarget;
        p.fadeInLength = c.in;
        p.fadeOutLength = c.out;
        CheckMixFadeConditions(&p);
        EXPECT_EQ(p.fadeInLength, c.wantIn) << c.position << " " << c.level;
        EXPECT_EQ(p.fadeOutLength, c.wantOut) << c.position << " " << c.level;
    }
    CheckMixFadeConditions(nullptr);
}

TEST(MixFadeConditions, FadePoints) {
    PCM target{};
    target.frames = 10000;
    PASTEPARAMS p{};
    p.target = &target;
    p.position = 1000;
    p.length = 500;
    p.fadeInLength = 100;
    p.fadeOutLength = 200;
    int32_t first = 0;
    int32_t last = 0;
    // The fade-in of 100 frames starts at 1,000 - 100 + 1 = 901, and the fade-out ends at 1,000 +
    // 500 + 200 = 1,700. Points out of range are limited to 0 and to the frame count, 10,000, and
    // a fade length of 0 gives -1 for its point.
    GetMixFadePoints(&p, &first, &last);
    EXPECT_EQ(first, 901);
    EXPECT_EQ(last, 1700);
    p.fadeInLength = 2000;   // would start before frame 0
    p.fadeOutLength = 20000; // would end past the target
    GetMixFadePoints(&p, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 10000);
    p.fadeInLength = 0;
    p.fadeOutLength = 0;
    GetMixFadePoints(&p, &first, &last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    // Null output pointers must be accepted too.
    GetMixFadePoints(&p, nullptr, nullptr);
}

} // namespace
