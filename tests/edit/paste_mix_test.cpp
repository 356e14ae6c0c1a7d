// Mix with target fades, and CoolFade, every sample against the reference.
#include <gtest/gtest.h>

#include "edit_fixture.h"
#include "platform/heap.h"
#include "paste_reference.h"

namespace {

using namespace klv::test;

// One row of the mix table, filled by position, so the field order must match the rows. Lengths
// and positions count frames, and levels are in units where 10000 leaves a sample unchanged.
struct MixCase {
    const char* name;
    uint32_t channels, map, targetFrames, position, sourceFrames;
    int32_t sourceLevel, targetLevel;
    uint32_t fadeTarget, hold;
    int32_t fadeIn, fadeOut;
};

// The target after a mix, computed frame by frame from the descriptor's rules.
std::vector<int16_t> reference_mix(const MixCase& c, const std::vector<int16_t>& before,
                                   const std::vector<int16_t>& source) {
    // Maps 1 to 3 read a single source channel; the other maps used here take as many as the
    // target has.
    const uint32_t sourceChannels = c.map >= 1 && c.map <= 3 ? 1 : c.channels;
    Frames out = to_frames(before, c.channels);
    const Frames in = to_frames(source, sourceChannels);
    const int receiving = ref_receiving(c.map, c.channels);
    // A channel that receives nothing keeps its samples throughout, even where the target level
    // would apply: map 3 on a stereo target changes channel 1 only.
    const auto receives = [&](size_t ch) {
        return receiving < 0 || static_cast<size_t>(receiving) == ch;
    };
    const uint32_t end = c.position + c.sourceFrames;
    // A mix past the end adds silent frames first. With 1,000 frames, position 950 and 100 source
    // frames, the result has 1,050, and the last 50 hold the scaled source alone.
    out.resize(std::max<size_t>(out.size(), end), std::vector<int16_t>(c.channels, 0));
    const bool fades = c.fadeTarget != 0 && c.targetLevel != 10000;
    // A mix at frame 0 has nothing before it to fade, and one that reaches the target's end has
    // nothing after it.
    const int32_t fadeIn = fades && c.position != 0 && c.fadeIn > 0 ? c.fadeIn : 0;
    const int32_t fadeOut = fades && c.fadeOut > 0 && end < c.targetFrames ? c.fadeOut : 0;
    for (uint32_t f = 0; f < out.size(); ++f) {
        for (size_t ch = 0; ch < c.channels; ++ch) {
            if (!receives(ch)) {
                continue;
            }
            int16_t& s = out[f][ch];
            if (f >= c.position && f < end) {
                const std::vector<int16_t> m = ref_map(in[f - c.position], c.map);
                // With fades on, the target returns to full level once the hold is over, even
                // inside the mix. In the "hold shorter" case frames 100 to 159 are at 2000 and 160
                // to 249 at 10000; the ramp after the mix still starts from 2000 at frame 250.
                const int32_t tl =
                    c.fadeTarget == 0 || f - c.position < c.hold ? c.targetLevel : 10000;
                // Each product is rounded on its own and only the sum is clipped. Two samples of 1
                // at level 5000 each round to 1 and give 2, where rounding the sum would give 1.
                s = ref_clip(ref_mul_div(m[ch], c.sourceLevel, 10000) + ref_mul_div(s, tl, 10000));
            } else if (c.fadeTarget == 0) {
                s = ref_clip(ref_mul_div(s, c.targetLevel, 10000));
            } else if (f < c.position && int64_t{f} > int64_t{c.position} - fadeIn) {
                // Frame position p of a ramp of F frames ending just before the mix.
                const int64_t p = int64_t{f} - (int64_t{c.position} - fadeIn + 1);
                // The signed arithmetic lets a ramp start before frame 0 and join partway through.
                // With position 5 and a fade of 20, frame 0 is step 0 - (5 - 20 + 1) = 14, so a
                // ramp from 10000 to 0 stands at 3000 there.
                s = ref_at_ramp(s, ref_ramp(10000, c.targetLevel, static_cast<uint64_t>(p),
                                            static_cast<uint64_t>(fadeIn)));
            } else if (f >= end &&
                       f < std::min<uint64_t>(uint64_t{end} + fadeOut, c.targetFrames)) {
                // The ramp is shortened to fit the frames left in the target, not cut off partway.
                // A fade of 500 after frame 55 of 400 runs over 345 frames.
                const uint64_t g = std::min<uint64_t>(fadeOut, c.targetFrames - end);
                s = ref_at_ramp(s, ref_ramp(c.targetLevel, 10000, f - end, g));
            }
        }
    }
    return to_samples(out);
}

// Runs each row through the real paste and compares the whole document with reference_mix. The two
// block-crossing rows are long enough to catch ramps or levels that restart at a block edge.
TEST(PasteMix, MatchesTheReference) {
    const MixCase cases[] = {
        {"plain sum", 1, 0, 1000, 50, 100, 10000, 10000, 0, 0, 0, 0},
        {"target halved everywhere", 1, 0, 1000, 50, 100, 10000, 5000, 0, 0, 0, 0},
        {"ducked with fades", 1, 0, 1000, 50, 100, 10000, 5000, 1, 100, 10, 10},
        {"past the end", 2, 0, 1000, 950, 100, 7000, 10000, 0, 0, 0, 0},
        {"past the end, target level", 2, 0, 1000, 950, 100, 7000, 3000, 0, 0, 0, 0},
        {"hold shorter, one channel", 2, 3, 400, 100, 150, 12000, 2000, 1, 60, 30, 40},
        {"fade in from before frame 0", 2, 2, 400, 5, 50, 10000, 0, 1, 50, 20, 500},
        {"mono into both channels", 2, 1, 300, 0, 100, 5000, 5000, 0, 0, 0, 0},
        {"across blocks, faded", 2, 0, 100000, 30000, 40000, 9000, 4000, 1, 33000, 40000, 33000},
        {"across blocks, levelled", 1, 0, 140000, 60000, 70000, 10000, 2500, 0, 0, 0, 0},
    };
    for (const MixCase& c : cases) {
        const uint32_t sourceChannels = c.map >= 1 && c.map <= 3 ? 1 : c.channels;
        const std::vector<int16_t> before = ramp_samples(size_t{c.targetFrames} * c.channels, 21);
        const std::vector<int16_t> source =
            ramp_samples(size_t{c.sourceFrames} * sourceChannels, 22);
        PasteTarget t(before, c.channels);
        // A rate other than 44100 shows that the cut file's own rate is passed back.
        write_cut_file(t.cutPath, 32000, sourceChannels, source);
        PASTEPARAMS p = t.params(KV_PASTE_MIX, c.position, c.map);
        p.mixSourceLevel = c.sourceLevel;
        p.mixTargetLevel = c.targetLevel;
        p.fadeTarget = c.fadeTarget;
        p.holdLength = c.hold;
        p.fadeInLength = c.fadeIn;
        p.fadeOutLength = c.fadeOut;
        ASSERT_EQ(WriteCutFileToTmpFile(&p), 0) << c.name;
        // params leaves length at 0, so the paste takes the whole source and writes back the count
        // it mixed.
        EXPECT_EQ(p.length, c.sourceFrames) << c.name;
        EXPECT_EQ(t.rate, 32000u);
        ASSERT_EQ(t.doc.document_samples(), reference_mix(c, before, source)) << c.name;
        EXPECT_TRUE(t.record_matches_file()) << c.name;
    }
}

TEST(PasteMix, WorkedExampleLevels) {
    // A flat target of 10,000 shows the levels themselves.
    PasteTarget t(std::vector<int16_t>(1000, 10000), 1);
    write_cut_file(t.cutPath, 44100, 1, std::vector<int16_t>(100, 1));
    PASTEPARAMS p = t.params(KV_PASTE_MIX, 50);
    p.mixSourceLevel = 10000;
    p.mixTargetLevel = 5000;
    p.fadeTarget = 1;
    p.holdLength = 100;
    p.fadeInLength = 10;
    p.fadeOutLength = 10;
    ASSERT_EQ(WriteCutFileToTmpFile(&p), 0);
    const std::vector<int16_t> s = t.doc.document_samples();
    EXPECT_EQ(s[40], 10000);
    EXPECT_EQ(s[41], 10000);
    // Step 8 of 10 on the way from 10000 to 5000: 10000 - 4000 = 6000. Frame 41 is step 0, which
    // is why it still reads 10000.
    EXPECT_EQ(s[49], 6000);
    EXPECT_EQ(s[50], 5001);
    // The hold of 100 covers the whole source, so the last mixed frame is still 5000 + 1.
    EXPECT_EQ(s[149], 5001);
    EXPECT_EQ(s[150], 5000);
    // Step 9 of 10 going back up: 5000 + 4500 = 9500. Full level comes only at frame 160, just
    // after the ramp.
    EXPECT_EQ(s[159], 9500);
    EXPECT_EQ(s[160], 10000);
    int32_t first = 0;
    int32_t last = 0;
    GetMixFadePoints(&p, &first, &last);
    // The first point is the ramp's step 0, 50 - 10 + 1 = 41; the last is one past the final ramp
    // frame, 150 + 10 = 160.
    EXPECT_EQ(first, 41);
    EXPECT_EQ(last, 160);
}

// A length beyond the source mixes the whole source; the range ends with the frames mixed, so
// the whole-target level and the fade up start right after them.
TEST(PasteMix, LengthBeyondTheSourceEndsTheRangeWithTheSource) {
    for (const uint32_t fadeTarget : {0u, 1u}) {
        PasteTarget t(std::vector<int16_t>(1000, 10000), 1);
        write_cut_file(t.cutPath, 44100, 1, std::vector<int16_t>(100, 2));
        PASTEPARAMS p = t.params(KV_PASTE_MIX, 50);
        p.length = 500;
        p.mixSourceLevel = 10000;
        p.mixTargetLevel = 5000;
        p.fadeTarget = fadeTarget;
        p.holdLength = 100;
        p.fadeOutLength = 10;
        ASSERT_EQ(WriteCutFileToTmpFile(&p), 0);
        const std::vector<int16_t> s = t.doc.document_samples();
        EXPECT_EQ(s[149], 5002);
        EXPECT_EQ(s[150], 5000) << fadeTarget;
        // Frame 151 tells the two settings apart: step 1 of a 10-frame ramp gives 5500, while
        // without fades the target stays at 5000 to its end.
        EXPECT_EQ(s[151], fadeTarget != 0 ? 5500 : 5000);
        EXPECT_EQ(s[160], fadeTarget != 0 ? 10000 : 5000);
    }
}

TEST(CoolFade, MatchesTheReference) {
    {
        EditDocument doc(std::vector<int16_t>(4, 1000), 1);
        ASSERT_EQ(CoolFade(&doc.pcm, 0, 4, 10000, 0, 2, 0, nullptr), 0);
        // Levels step by elapsed frames over the count, 10000, 7500, 5000 and 2500, so the end
        // level itself is not reached within the range.
        EXPECT_EQ(doc.document_samples(), (std::vector<int16_t>{1000, 750, 500, 250}));
    }
    struct Case {
        uint32_t channels, frames, first, count;
        int32_t from, to;
        uint32_t select, cacheSize;
    };
    const Case cases[] = {
        {2, 1000, 100, 500, 10000, 0, 1, 0},       {2, 1000, 0, 1000, 0, 25600, 0, 0},
        {2, 100000, 10, 99990, 2500, 20000, 2, 0}, {1, 90000, 5, 80000, 12000, 3, 2, 4096},
        {2, 5000, 1000, 3001, 10000, 5000, 2, 6},  {1, 10, 3, 0, 0, 0, 2, 0},
    };
    for (const Case& c : cases) {
        const std::vector<int16_t> before = ramp_samples(size_t{c.frames} * c.channels, 31);
        EditDocument doc(before, c.channels);
        // The fade's block size follows the size of the document's cache, a kernel heap block.
        if (c.cacheSize != 0) {
            doc.pcm.cacheBuffer = klv::platform::global_alloc_locked(c.cacheSize);
            ASSERT_NE(doc.pcm.cacheBuffer, nullptr);
            doc.pcm.cacheSize = c.cacheSize;
        }
        std::vector<uint32_t> calls;
        static std::vector<uint32_t>* seen;
        // Set again on each pass because calls is a new vector each time; the static pointer lets
        // the callback reach it without a capture.
        seen = &calls;
        ASSERT_EQ(CoolFade(&doc.pcm, c.first, c.count, c.from, c.to, c.select, 7,
                           [](uint32_t stage, uint32_t value) -> uint32_t {
                               seen->push_back(stage == 0 ? 0x80000000u | value : value);
                               return 1;
                           }),
                  0);
        klv::platform::global_free_locked(doc.pcm.cacheBuffer);
        // Cleared so that the document is not left pointing at the freed block.
        doc.pcm.cacheBuffer = nullptr;
        std::vector<int16_t> want = before;
        for (uint32_t f = 0; f < c.count; ++f) {
            const int64_t level = ref_ramp(c.from, c.to, f, c.count);
            for (uint32_t ch = 0; ch < c.channels; ++ch) {
                // A mono document ignores select; otherwise 0 and 1 pick one channel and 2 picks
                // both.
                if (c.channels == 1 || c.select == 2 || c.select == ch) {
                    int16_t& s = want[size_t{c.first + f} * c.channels + ch];
                    s = ref_at_ramp(s, level);
                }
            }
        }
        ASSERT_EQ(doc.document_samples(), want) << c.frames << " " << c.select;
        if (c.count == 0) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        // Stage 0 with the frame count, then the frames done before each block.
        const uint32_t blockBytes = c.cacheSize >= c.channels * 2 ? c.cacheSize : 131072;
        const uint32_t block = blockBytes / (2 * c.channels);
        ASSERT_EQ(calls.front(), 0x80000000u | c.count);
        // One opening call plus the block count rounded up: 80,000 mono frames with a 4,096-byte
        // cache are 40 blocks of 2,048, so 41 calls.
        ASSERT_EQ(calls.size(), 1 + (c.count + block - 1) / block);
        for (size_t i = 1; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i], (i - 1) * block);
        }
    }
}

TEST(CoolFade, BadRangesAndDocuments) {
    MessageLog messages;
    const std::vector<int16_t> before = ramp_samples(200, 3);
    EditDocument doc(before, 2);
    EXPECT_EQ(CoolFade(&doc.pcm, 50, 51, 0, 0, 2, 0, nullptr), KVERR_READ);
    // The sum wraps to 0x10 in 32 bits, which would look like a range inside the 100 frames, so
    // the check must not rely on the wrapped end.
    EXPECT_EQ(CoolFade(&doc.pcm, 0xFFFFFFF0u, 0x20u, 0, 0, 2, 0, nullptr), KVERR_READ);
    // Both fades run at level 0, so a write made before the refusal would show as silence.
    EXPECT_EQ(doc.document_samples(), before);
    EXPECT_TRUE(messages.showed("An error has occurred reading data."));
    doc.pcm.readOnly = 1;
    EXPECT_EQ(CoolFade(&doc.pcm, 0, 10, 0, 0, 2, 0, nullptr), KVERR_ACCESS);
    EXPECT_TRUE(messages.showed("The specified operation is not allowed on Read Only files."));
    EXPECT_EQ(doc.document_samples(), before);
    doc.pcm.readOnly = 0;
    messages.texts.clear();
    EXPECT_EQ(
        CoolFade(&doc.pcm, 0, 10, 0, 0, 2, 0, [](uint32_t, uint32_t) -> uint32_t { return 0; }),
        KVERR_CANCELLED);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(doc.document_samples(), before);
    EXPECT_EQ(CoolFade(nullptr, 0, 10, 0, 0, 2, 0, nullptr), KVERR_UNSUPPORTED);
}

} // namespace
