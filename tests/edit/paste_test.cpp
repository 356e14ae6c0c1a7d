// Paste (insert), replace and crossfade from the cut file, every sample against the reference.
#include <gtest/gtest.h>

#include <tuple>

#include "edit_fixture.h"
#include "paste_reference.h"
#include "platform/fault_plan.h"

namespace {

using namespace klv::test;

// The map number goes into the paste parameters, while the two channel counts shape the cut file
// and the target document. Entry 99 lies outside the run 0 to 12 and is held to ref_map in the
// same way as the others.
struct Layout {
    uint32_t map, sourceChannels, targetChannels;
};
// Every map with the layout it is meant for, and map 0 for both layouts.
const Layout kLayouts[] = {{0, 1, 1}, {0, 2, 2},  {1, 1, 2},  {2, 1, 2},  {3, 1, 2},
                           {4, 2, 1}, {5, 2, 1},  {6, 2, 1},  {7, 2, 2},  {8, 2, 2},
                           {9, 2, 2}, {10, 2, 2}, {11, 2, 2}, {12, 2, 2}, {99, 2, 2}};

// Builds the expected pasted frames by sending source frames first .. first + count - 1 through
// ref_map one by one. The range is not checked, so a caller must pass one that lies inside the
// source. The insert test resizes the resulting frames and the replace test guards its channel
// index, so neither relies on a mapped frame being as wide as the target's.
Frames mapped(const std::vector<int16_t>& source, const Layout& l, size_t first, size_t count) {
    const Frames in = to_frames(source, l.sourceChannels);
    Frames out;
    for (size_t f = first; f < first + count; ++f) {
        out.push_back(ref_map(in[f], l.map));
    }
    return out;
}

// Computes the whole document in memory and compares it with what the paste left behind. For the
// place {1000, 950, 100} that means old frames 0 .. 949, the 100 pasted frames, then old frames
// 950 .. 999, 1100 in total. The place {0, 0, 5} pastes into a document that has no frames yet.
TEST(PasteInsert, EveryMapAndPlaceMatchesTheReference) {
    struct Place {
        uint32_t targetFrames, position, sourceFrames;
    };
    // The worked examples, an append, a paste running past the old end, and ranges across blocks.
    const Place places[] = {{1000, 0, 100}, {1000, 950, 100},     {1000, 1000, 100},
                            {30, 10, 45},   {40000, 3000, 70001}, {70000, 100, 33000},
                            {0, 0, 5}};
    for (const Layout& l : kLayouts) {
        for (const Place& at : places) {
            // Maps 0, 1 and 4 cover equal channel counts, one channel to two, and two channels to
            // one. The other maps still run at each of the short places.
            if (at.targetFrames > 1000 && l.map != 0 && l.map != 1 && l.map != 4) {
                continue; // the long ranges need no more than one map per direction
            }
            PasteTarget t(ramp_samples(size_t{at.targetFrames} * l.targetChannels, 7),
                          l.targetChannels);
            const std::vector<int16_t> source =
                ramp_samples(size_t{at.sourceFrames} * l.sourceChannels, 3);
            write_cut_file(t.cutPath, 22050, l.sourceChannels, source);
            PASTEPARAMS p = t.params(KV_PASTE_INSERT, at.position, l.map);
            ASSERT_EQ(WriteCutFileToTmpFile(&p), 0);
            const Frames old = to_frames(t.doc.document_samples(), l.targetChannels);
            // The old content is generated again from the same arguments, because by now the
            // document already holds the result of the paste.
            Frames want = to_frames(ramp_samples(size_t{at.targetFrames} * l.targetChannels, 7),
                                    l.targetChannels);
            const Frames pasted = mapped(source, l, 0, at.sourceFrames);
            want.insert(want.begin() + at.position, pasted.begin(), pasted.end());
            // Brings each frame to the target's width, so that a mapped frame of another width
            // cannot shift the samples after it once the frames are flattened.
            for (auto& f : want) {
                f.resize(l.targetChannels, 0);
            }
            // An insert hands back the rate of its source, here the 22050 written to the cut file.
            EXPECT_EQ(t.rate, 22050u);
            ASSERT_EQ(t.doc.pcm.frames, at.targetFrames + at.sourceFrames);
            ASSERT_EQ(t.doc.document_samples(), to_samples(want))
                << "map " << l.map << " at " << at.position << " of " << at.targetFrames;
            EXPECT_TRUE(t.record_matches_file());
        }
    }
}

TEST(PasteInsert, LengthOffsetAndEmptySources) {
    const std::vector<int16_t> target = ramp_samples(1000, 5);
    const std::vector<int16_t> source = ramp_samples(100, 6);
    struct Case {
        int32_t offset;
        uint32_t length;
        size_t from, count;
    };
    // Each row gives offset and length, then the first source frame and the count that must
    // arrive. A negative offset counts as 0, and length 0 means up to the end, so {30, 0} yields
    // frames 30 .. 99. Length 500 from frame 30 is cut to the 70 frames left. An offset at or past
    // the end pastes nothing and still succeeds.
    const Case cases[] = {{0, 50, 0, 50},    {20, 50, 20, 50}, {-5, 0, 0, 100}, {30, 0, 30, 70},
                          {30, 500, 30, 70}, {100, 0, 0, 0},   {400, 10, 0, 0}};
    for (const Case& c : cases) {
        PasteTarget t(target, 1);
        write_cut_file(t.cutPath, 44100, 1, source);
        PASTEPARAMS p = t.params(KV_PASTE_INSERT, 500);
        p.sourceOffset = c.offset;
        p.length = c.length;
        ASSERT_EQ(WriteCutFileToTmpFile(&p), 0);
        std::vector<int16_t> want = target;
        want.insert(want.begin() + 500, source.begin() + static_cast<ptrdiff_t>(c.from),
                    source.begin() + static_cast<ptrdiff_t>(c.from + c.count));
        EXPECT_EQ(t.doc.document_samples(), want) << c.offset << " " << c.length;
    }
    PasteTarget t(target, 1);
    // A cut file with a header and no samples is not an error: the target keeps its samples, yet
    // the rate is still taken from the file.
    write_cut_file(t.cutPath, 8000, 1, {});
    PASTEPARAMS p = t.params(KV_PASTE_INSERT, 10);
    EXPECT_EQ(WriteCutFileToTmpFile(&p), 0);
    EXPECT_EQ(t.rate, 8000u);
    EXPECT_EQ(t.doc.document_samples(), target);
}

// Here the source is a second open document instead of the cut file, and the offset counts from
// the start of that document's selection rather than from its first frame.
TEST(PasteInsert, FromAnotherDocumentsSelection) {
    PasteTarget t(ramp_samples(200, 1), 2);
    EditDocument source(ramp_samples(300, 2), 2);
    source.pcm.rate = 48000;
    source.pcm.selStart = 40;
    PASTEPARAMS p = t.params(KV_PASTE_INSERT, 25);
    p.fromDocument = 1;
    p.source = &source.pcm;
    p.sourceOffset = 10;
    p.length = 60;
    ASSERT_EQ(WriteCutFileToTmpFile(&p), 0);
    std::vector<int16_t> want = ramp_samples(200, 1);
    const std::vector<int16_t> from = ramp_samples(300, 2);
    // In stereo samples: target frame 25 is index 50. The source starts at selection start 40 plus
    // offset 10, frame 50 or index 100, and 60 frames end before index 220.
    want.insert(want.begin() + 50, from.begin() + 100, from.begin() + 220);
    EXPECT_EQ(t.doc.document_samples(), want);
    EXPECT_EQ(t.rate, 48000u);
    EXPECT_EQ(source.pcm.streams, nullptr);
}

// Replace overwrites frames in place, so the three ranges stay inside the document: one in the
// middle, one of 66000 frames for the long transfer, and one whose last frame is the document's
// last (900 + 100 = 1000). The length must therefore not change.
TEST(PasteReplace, EveryMapMatchesTheReference) {
    for (const Layout& l : kLayouts) {
        for (const auto& [targetFrames, position, sourceFrames] :
             {std::tuple{1000u, 100u, 300u}, {70000u, 1000u, 66000u}, {1000u, 900u, 100u}}) {
            if (targetFrames > 1000 && l.map != 0 && l.map != 3 && l.map != 6) {
                continue;
            }
            const std::vector<int16_t> before =
                ramp_samples(size_t{targetFrames} * l.targetChannels, 9);
            PasteTarget t(before, l.targetChannels);
            const std::vector<int16_t> source =
                ramp_samples(size_t{sourceFrames} * l.sourceChannels, 4);
            write_cut_file(t.cutPath, 44100, l.sourceChannels, source);
            PASTEPARAMS p = t.params(KV_PASTE_REPLACE, position, l.map);
            ASSERT_EQ(WriteCutFileToTmpFile(&p), 0);
            Frames want = to_frames(before, l.targetChannels);
            const Frames in = mapped(source, l, 0, sourceFrames);
            // A negative result means that the whole frame receives data; otherwise it is the
            // index of the single channel that does, and the other channel has to keep its old
            // samples.
            const int receiving = ref_receiving(l.map, l.targetChannels);
            for (size_t f = 0; f < sourceFrames; ++f) {
                std::vector<int16_t>& out = want[position + f];
                for (size_t ch = 0; ch < l.targetChannels; ++ch) {
                    if (receiving < 0 || static_cast<size_t>(receiving) == ch) {
                        // A receiving channel for which the mapped frame has no sample is expected
                        // to become 0, not to keep its old value.
                        out[ch] = ch < in[f].size() ? in[f][ch] : 0;
                    }
                }
            }
            ASSERT_EQ(t.doc.document_samples(), to_samples(want)) << "map " << l.map;
            EXPECT_EQ(t.doc.pcm.frames, targetFrames);
        }
    }
}

TEST(PasteReplace, PastTheEndLengthensOrFailsForOneChannel) {
    const std::vector<int16_t> before = ramp_samples(2000, 2);
    const std::vector<int16_t> source = ramp_samples(100, 8);
    {
        PasteTarget t(before, 2);
        write_cut_file(t.cutPath, 44100, 2, source);
        PASTEPARAMS p = t.params(KV_PASTE_REPLACE, 980);
        ASSERT_EQ(WriteCutFileToTmpFile(&p), 0);
        // 2000 samples are 1000 stereo frames, and 980 of them (1960 samples) stay. The 50 source
        // frames replace the last 20 and add 30 more, which gives 1030.
        std::vector<int16_t> want(before.begin(), before.begin() + 1960);
        want.insert(want.end(), source.begin(), source.end());
        EXPECT_EQ(t.doc.document_samples(), want);
        EXPECT_EQ(t.doc.pcm.frames, 1030u);
    }
    MessageLog messages;
    PasteTarget t(before, 2);
    // The same place with a one-channel source of 50 frames and map 2. This paste fails with the
    // read error as it runs past frame 1000, and the document must keep its length of 1000 frames.
    write_cut_file(t.cutPath, 44100, 1, std::vector<int16_t>(source.begin(), source.begin() + 50));
    PASTEPARAMS p = t.params(KV_PASTE_REPLACE, 980, 2);
    EXPECT_EQ(WriteCutFileToTmpFile(&p), KVERR_READ);
    EXPECT_TRUE(messages.showed("An error has occurred reading data."));
    EXPECT_EQ(t.doc.pcm.frames, 1000u);
    EXPECT_TRUE(t.record_matches_file());
}

// Small cases whose results can be worked out by hand. Levels are in ten-thousandths, so 10000
// leaves a sample as it is and 0 removes it.
TEST(PasteCrossfade, WorkedExamples) {
    {
        PasteTarget t(std::vector<int16_t>(10, 1000), 1);
        write_cut_file(t.cutPath, 44100, 1, std::vector<int16_t>(8, 1000));
        PASTEPARAMS p = t.params(KV_PASTE_CROSSFADE, 0);
        p.targetStartLevel = 10000;
        p.targetEndLevel = 0;
        p.sourceStartLevel = 0;
        p.sourceEndLevel = 10000;
        p.crossfadeLength = 4;
        ASSERT_EQ(WriteCutFileToTmpFile(&p), 0);
        // The two ramps complement each other: at frame 1 the target gives 750 and the source 250,
        // again 1000. From frame 4 on the end levels hold, so the source alone supplies 1000.
        // Frames 8 and 9 lie beyond the 8 source frames and are not touched.
        EXPECT_EQ(t.doc.document_samples(), std::vector<int16_t>(10, 1000));
    }
    {
        // Target 10,000 -> 0 only: frames 0-3 are the ramp, from frame 4 on the source alone.
        PasteTarget t(std::vector<int16_t>(10, 1000), 1);
        write_cut_file(t.cutPath, 44100, 1, std::vector<int16_t>(8, 40));
        PASTEPARAMS p = t.params(KV_PASTE_CROSSFADE, 0);
        p.targetStartLevel = 10000;
        p.sourceStartLevel = 10000;
        p.sourceEndLevel = 10000;
        p.crossfadeLength = 4;
        ASSERT_EQ(WriteCutFileToTmpFile(&p), 0);
        // At frame 1 the target is down to 7500, so 750 + 40 = 790; frame 3 gives 250 + 40 = 290.
        // The last two samples lie past the source and stay 1000.
        EXPECT_EQ(t.doc.document_samples(),
                  (std::vector<int16_t>{1040, 790, 540, 290, 40, 40, 40, 40, 1000, 1000}));
    }
    PasteTarget t({30000, 100, -30000, 200}, 2);
    write_cut_file(t.cutPath, 44100, 1, {5000, -5000});
    PASTEPARAMS p = t.params(KV_PASTE_CROSSFADE, 0, 3);
    p.targetStartLevel = p.targetEndLevel = p.sourceStartLevel = p.sourceEndLevel = 10000;
    p.crossfadeLength = 1;
    ASSERT_EQ(WriteCutFileToTmpFile(&p), 0);
    // Both sides at full level make this a plain mix into the second channel: 100 + 5000 = 5100
    // and 200 - 5000 = -4800. The first channel must stay at 30000, where adding 5000 would have
    // clipped to 32767.
    EXPECT_EQ(t.doc.document_samples(), (std::vector<int16_t>{30000, 5100, -30000, -4800}));
}

TEST(PasteCrossfade, RampsAcrossBlocksAndPastTheEnd) {
    struct Case {
        Layout layout;
        uint32_t targetFrames, position, sourceFrames, fade;
        int32_t ts, te, ss, se;
        int32_t selStart, selEnd;
    };
    // The first row fades over 35000 of its 40000 source frames, so the last 5000 run at the end
    // levels. The third ends at frame 90000 of an 80000-frame document and the fourth at 570 of
    // 500, so both lengthen the target. The second and third give no fade length.
    const Case cases[] = {
        {{0, 2, 2}, 50000, 1000, 40000, 35000, 10000, 0, 0, 10000, -1, -1},
        {{2, 1, 2}, 300, 100, 150, 0, 12000, 3000, 500, 9000, 100, 140},
        {{6, 2, 1}, 80000, 70000, 20000, 0, 10000, 2500, 0, 25600, -1, -1},
        {{11, 2, 2}, 500, 450, 120, 30, 0, 10000, 10000, 0, -1, -1},
    };
    for (const Case& c : cases) {
        const Layout& l = c.layout;
        const std::vector<int16_t> before =
            ramp_samples(size_t{c.targetFrames} * l.targetChannels, 11);
        PasteTarget t(before, l.targetChannels);
        t.doc.pcm.selStart = c.selStart;
        t.doc.pcm.selEnd = c.selEnd;
        const std::vector<int16_t> source =
            ramp_samples(size_t{c.sourceFrames} * l.sourceChannels, 12);
        write_cut_file(t.cutPath, 44100, l.sourceChannels, source);
        PASTEPARAMS p = t.params(KV_PASTE_CROSSFADE, c.position, l.map);
        p.crossfadeLength = c.fade;
        p.targetStartLevel = c.ts;
        p.targetEndLevel = c.te;
        p.sourceStartLevel = c.ss;
        p.sourceEndLevel = c.se;
        ASSERT_EQ(WriteCutFileToTmpFile(&p), 0);
        // The fade length is the one given; if that is 0, the length of the selection, 140 - 100 =
        // 40 in the second row; and with no selection (-1), the whole source, 20000 frames in the
        // third row.
        const uint32_t fade = c.fade != 0     ? c.fade
                              : c.selEnd >= 0 ? static_cast<uint32_t>(c.selEnd - c.selStart)
                                              : c.sourceFrames;
        Frames want = to_frames(before, l.targetChannels);
        // Frames past the old end start as silence, so the source alone is heard there, at its own
        // level.
        want.resize(std::max<size_t>(want.size(), size_t{c.position} + c.sourceFrames),
                    std::vector<int16_t>(l.targetChannels, 0));
        const Frames in = mapped(source, l, 0, c.sourceFrames);
        const int receiving = ref_receiving(l.map, l.targetChannels);
        for (uint32_t f = 0; f < c.sourceFrames; ++f) {
            std::vector<int16_t>& out = want[c.position + f];
            const int64_t tl = ref_ramp(c.ts, c.te, f, fade);
            const int64_t sl = ref_ramp(c.ss, c.se, f, fade);
            for (size_t ch = 0; ch < l.targetChannels; ++ch) {
                if (receiving < 0 || static_cast<size_t>(receiving) == ch) {
                    // The two scaled samples are computed separately and only their sum is
                    // clipped. out[ch] still holds the old sample when it is read, since the loop
                    // visits each frame once.
                    out[ch] = ref_clip(ref_mul_div(out[ch], tl, 838860000) +
                                       ref_mul_div(in[f][ch], sl, 838860000));
                }
            }
        }
        ASSERT_EQ(t.doc.document_samples(), to_samples(want)) << "map " << l.map;
        EXPECT_TRUE(t.record_matches_file());
    }
}

} // namespace
