/*
 * Runs the level-based channel mixes on documents held in temporary files and compares the samples
 * afterwards with literal values or with results computed here. Levels count in ten-thousandths,
 * so 10000 keeps a sample and a negative level inverts it. The mixes that change the channel count
 * are run on whole documents, while the two that keep it work on frames sel2Start to sel2End, both
 * inclusive. Those fields are set on the record before the call, and the samples are read back
 * from the file after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "edit_document.h"
#include "klv_sampleops.h"

namespace {

using klv::test::EditDocument;
using klv::test::ramp_samples;

int16_t clip(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// Half the divisor is added with the sign of the product because integer division truncates toward
// zero: 3 at 5000 is 15000 + 5000 = 20000, giving 2, and -3 gives -2 the same way.
int64_t mul_div(int64_t x, int64_t y) {
    const int64_t p = x * y;
    return (p >= 0 ? p + 5000 : p - 5000) / 10000;
}

// Each product is rounded before the two are added, which the last pair of the first case pins
// down: 1 and 1 at 5000 give 1 + 1 = 2, where rounding the sum would give 1. The result is then
// clipped: -32768 at -10000 becomes 32768 and ends as 32767.
TEST(ChannelMix, LevelsRoundHalfAwayFromZero) {
    struct Case {
        const char* name;
        std::vector<int16_t> in;
        int32_t a;
        int32_t b;
        std::vector<int16_t> out;
    };
    // stereo to mono: (first, second) at levels a and b
    for (const Case& c : std::vector<Case>{
             {"halves add after rounding", {1, 2, -1, -2, 3, -3, 1, 1}, 5000, 5000, {2, -2, 0, 2}},
             {"clipped",
              {32767, 32767, -32768, -32768, 20000, -100},
              10000,
              10000,
              {32767, -32768, 19900}},
             {"negative levels", {100, 7, -32768, 0}, -10000, 5000, {-96, 32767}}}) {
        SCOPED_TRACE(c.name);
        EditDocument doc(c.in, 2);
        ASSERT_EQ(KvStereoToMonoMix(&doc.pcm, c.a, c.b, nullptr), 0);
        EXPECT_EQ(doc.document_samples(), c.out);
    }
    // mono to stereo: s becomes (s at a, s at b)
    for (const Case& c :
         std::vector<Case>{{"halves", {3, -3, 1, -1}, 5000, 5000, {2, 2, -2, -2, 1, 1, -1, -1}},
                           {"one and a half, clipped",
                            {30000, -30000, 3},
                            15000,
                            -15000,
                            {32767, -32768, -32768, 32767, 5, -5}}}) {
        SCOPED_TRACE(c.name);
        EditDocument doc(c.in, 1);
        ASSERT_EQ(KvMonoToStereoMix(&doc.pcm, c.a, c.b, nullptr), 0);
        EXPECT_EQ(doc.document_samples(), c.out);
    }
}

// Samples 0 and 7 lie just outside the selection 1 to 6 and keep their 3 and 9 at every level;
// -32768 at -10000 is the one value whose inverse has to be clipped.
TEST(ChannelMix, MonoToMonoScalesTheSecondSelection) {
    struct Case {
        int32_t level;
        std::vector<int16_t> expected;
    };
    const std::vector<int16_t> in = {3, 3, -3, 1, -1, 32767, -32768, 9};
    for (const Case& c : std::vector<Case>{{5000, {3, 2, -2, 1, -1, 16384, -16384, 9}},
                                           {15000, {3, 5, -5, 2, -2, 32767, -32768, 9}},
                                           {-10000, {3, -3, 3, -1, 1, -32767, 32767, 9}},
                                           {0, {3, 0, 0, 0, 0, 0, 0, 9}}}) {
        SCOPED_TRACE(c.level);
        EditDocument doc(in, 1);
        doc.pcm.sel2Start = 1;
        doc.pcm.sel2End = 6;
        ASSERT_EQ(KvMonoToMonoMix(&doc.pcm, c.level, nullptr), 0);
        EXPECT_EQ(doc.file_samples(), c.expected);
    }
}

TEST(ChannelMix, StereoToStereoMatrixOverSeveralBlocks) {
    // 70,000 frames, three blocks; the second selection leaves a few frames at each end.
    const uint32_t frames = 70000;
    const auto in = ramp_samples(size_t{frames} * 2, 17);
    struct Matrix {
        // The first letter names the source channel and the second the target: the new left is l *
        // ll + r * rl, so 0, 10000, 10000, 0 swaps the channels.
        int32_t ll, rl, lr, rr;
    };
    for (const Matrix& m : {Matrix{0, 10000, 10000, 0}, Matrix{5000, 5000, 5000, -5000},
                            Matrix{10000, 10000, -3333, 12345}}) {
        SCOPED_TRACE(testing::Message() << m.ll << " " << m.rl << " " << m.lr << " " << m.rr);
        EditDocument doc(in, 2);
        doc.pcm.sel2Start = 3;
        doc.pcm.sel2End = static_cast<int32_t>(frames - 4);
        ASSERT_EQ(KvStereoToStereoMix(&doc.pcm, m.ll, m.rl, m.lr, m.rr, nullptr), 0);
        std::vector<int16_t> expected = in;
        for (uint32_t f = 3; f <= frames - 4; ++f) {
            // Both outputs come from in, not from expected, since a left value already replaced
            // would otherwise feed the right one. Frames 0 to 2 and 69997 to 69999 keep the copied
            // input.
            const int16_t l = in[2 * f];
            const int16_t r = in[2 * f + 1];
            expected[2 * f] = clip(mul_div(l, m.ll) + mul_div(r, m.rl));
            expected[2 * f + 1] = clip(mul_div(l, m.lr) + mul_div(r, m.rr));
        }
        EXPECT_EQ(doc.file_samples(), expected);
    }
}

TEST(ChannelMix, SecondSelectionAndChannelChecks) {
    const auto mono = ramp_samples(10, 2);
    const auto stereo = ramp_samples(20, 3);
    struct Case {
        const char* name;
        bool stereoDoc;
        int32_t start;
        int32_t end;
        int32_t expected;
    };
    // -1 in both fields means no second selection, which succeeds without changing anything; one
    // field alone is a range error. Both documents have 10 frames, so 9 is the last valid end and
    // 10 is the first refused.
    for (const Case& c : std::vector<Case>{{"no second selection", false, -1, -1, 0},
                                           {"no second selection, stereo", true, -1, -1, 0},
                                           {"start only", false, 2, -1, KVERR_RANGE},
                                           {"end only", true, -1, 4, KVERR_RANGE},
                                           {"end before start", false, 5, 4, KVERR_RANGE},
                                           {"past the end", false, 5, 10, KVERR_RANGE},
                                           {"past the end, stereo", true, 0, 10, KVERR_RANGE}}) {
        SCOPED_TRACE(c.name);
        EditDocument doc(c.stereoDoc ? stereo : mono, c.stereoDoc ? 2 : 1);
        doc.pcm.sel2Start = c.start;
        doc.pcm.sel2End = c.end;
        const int32_t result = c.stereoDoc
                                   ? KvStereoToStereoMix(&doc.pcm, 0, 10000, 10000, 0, nullptr)
                                   : KvMonoToMonoMix(&doc.pcm, 5000, nullptr);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(doc.file_samples(), c.stereoDoc ? stereo : mono);
    }
    EditDocument monoDoc(mono, 1);
    // A valid selection leaves the channel count as the only reason to refuse.
    monoDoc.pcm.sel2Start = 0;
    monoDoc.pcm.sel2End = 1;
    EXPECT_EQ(KvStereoToStereoMix(&monoDoc.pcm, 0, 1, 1, 0, nullptr), KVERR_UNSUPPORTED);
    EditDocument stereoDoc(stereo, 2);
    stereoDoc.pcm.sel2Start = 0;
    stereoDoc.pcm.sel2End = 1;
    EXPECT_EQ(KvMonoToMonoMix(&stereoDoc.pcm, 5000, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(KvMonoToMonoMix(nullptr, 5000, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(KvStereoToStereoMix(nullptr, 0, 0, 0, 0, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(monoDoc.file_samples(), mono);
    EXPECT_EQ(stereoDoc.file_samples(), stereo);
}

TEST(ChannelMix, StopReturnsCancelled) {
    const auto in = ramp_samples(70000, 4);
    EditDocument doc(in, 1);
    doc.pcm.sel2Start = 0;
    doc.pcm.sel2End = 69999;
    const ProgressProc stop = [](uint32_t stage, uint32_t) -> uint32_t {
        return stage == 0 ? 1 : 0;
    };
    // Level 0 would silence the selection, so a block written before the stop would show in the
    // file.
    EXPECT_EQ(KvMonoToMonoMix(&doc.pcm, 0, stop), KVERR_CANCELLED);
    EXPECT_EQ(doc.file_samples(), in);
}

} // namespace
