/*
 * Checks the operations that change a document's length or copy from it: appending silence,
 * opening a gap, deleting, cropping, copying to the cut file and cutting. Expected data is put
 * together from slices of the samples saved before the call, and the progress log shows how the
 * work was split into blocks. AddBlanksToTmpFile and InsertSpaceInTmpFile take counts in samples
 * and round them down to frames, while CutFromTmpFile takes a first and a last frame, both
 * inclusive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "space_fixture.h"

namespace klv::test {
namespace {

// Frames per block. Both come to 131072 bytes, as a stereo frame has 4 bytes and a mono frame 2.
constexpr uint32_t kStereoBlock = 32768;
constexpr uint32_t kMonoBlock = 65536;

// The expected log of one run: stage 0 with the total, then stage 1 with each of the given values.
std::vector<std::pair<uint32_t, uint32_t>> steps(std::initializer_list<uint32_t> values,
                                                 uint32_t total) {
    std::vector<std::pair<uint32_t, uint32_t>> out{{0, total}};
    for (uint32_t v : values) {
        out.emplace_back(1, v);
    }
    return out;
}

TEST(AddBlanks, AppendsWholeFramesOfSilence) {
    struct Case {
        uint32_t frames, channels, sampleCount, added;
    };
    // An odd count in a stereo document loses its last sample: 7 samples add 3 frames, and a
    // single sample adds none but still succeeds and reports a total of 0.
    const Case cases[] = {
        {100, 2, 1, 0},
        {100, 2, 7, 3},
        {100, 1, 7, 7},
        {40000, 2, 2 * 70001, 70001},
    };
    for (const Case& c : cases) {
        SpaceDocument doc(c.frames, c.channels);
        EXPECT_EQ(AddBlanksToTmpFile(&doc.pcm, c.sampleCount, record_progress), 0);
        EXPECT_EQ(doc.pcm.frames, c.frames + c.added);
        EXPECT_EQ(doc.pcm.samples, (c.frames + c.added) * c.channels);
        EXPECT_EQ(doc.samples(), concat({doc.before, silence(c.added, c.channels)}));
        EXPECT_EQ(progress_log().calls.front(), std::make_pair(0u, c.added));
        EXPECT_EQ(doc.pcm.streams, nullptr);
    }
    SpaceDocument multi(10, 2);
    AddBlanksToTmpFile(&multi.pcm, 2 * 70001, record_progress);
    // 70001 frames need three blocks, and each step reports the frame it starts at, not a block
    // number.
    EXPECT_EQ(progress_log().calls, steps({0, kStereoBlock, 2 * kStereoBlock}, 70001));

    SpaceDocument none(10, 2);
    none.pcm.tempPath[0] = '\0'; // a count of 0 opens nothing
    EXPECT_EQ(AddBlanksToTmpFile(&none.pcm, 0, record_progress), 0);
    // A count of 0 returns before the first progress call, unlike the single stereo sample above.
    EXPECT_TRUE(progress_log().calls.empty());
}

// The gap keeps what was there inside the old data and is silence beyond it.
std::vector<int16_t> expected_insert(const SpaceDocument& doc, uint32_t len, uint32_t pos,
                                     uint32_t count) {
    const uint32_t ch = doc.pcm.channels;
    // A position past the end also fills the stretch up to it: len 100, pos 150 and count 10 give
    // 60 frames of silence and 160 frames in all.
    if (pos >= len) {
        return concat({doc.before, silence(pos + count - len, ch)});
    }
    // For len 100, pos 95 and count 10, kept is 5: frames 0 .. 99 stay, 5 silent frames complete
    // the gap, and frames 95 .. 99 follow again, 110 in all.
    const uint32_t kept = std::min(count, len - pos);
    return concat({doc.old_frames(0, pos), doc.old_frames(pos, kept), silence(count - kept, ch),
                   doc.old_frames(pos, len - pos)});
}

TEST(InsertSpace, OpensTheGapAndKeepsEveryFrame) {
    struct Case {
        uint32_t len, channels, pos, count;
    };
    // The rows place the gap at the start, near the end, at the end and past it. Several gaps are
    // longer than the tail behind them, and the large rows need more than one block.
    const Case cases[] = {
        {100, 2, 0, 10},         {100, 2, 95, 10},          {100, 2, 100, 10},
        {100, 1, 150, 10},       {100, 2, 50, 50},          {100, 2, 30, 1000},
        {90001, 2, 1001, 40000}, {150000, 1, 70000, 70001}, {70000, 2, 69999, 33000},
        {5, 2, 0, 100000},
    };
    for (const Case& c : cases) {
        SpaceDocument doc(c.len, c.channels);
        EXPECT_EQ(InsertSpaceInTmpFile(&doc.pcm, c.pos * c.channels, c.count * c.channels,
                                       record_progress),
                  0);
        const uint32_t end = c.pos + c.count;
        EXPECT_EQ(doc.pcm.frames, c.pos <= c.len ? c.len + c.count : end);
        EXPECT_TRUE(doc.samples() == expected_insert(doc, c.len, c.pos, c.count))
            << c.len << " " << c.pos << " " << c.count;
        // Stage 0 gives the blocks to move; the steps number the blocks from 0 across all loops.
        const auto& calls = progress_log().calls;
        const uint32_t block = c.channels == 2 ? kStereoBlock : kMonoBlock;
        // If the old data reaches at least to the end of the gap, the total covers the whole tail,
        // otherwise the length of the gap. Len 90001 with pos 1001 and count 40000 moves 89000
        // frames, 3 stereo blocks when rounded up.
        const uint32_t moving = c.len >= end ? c.len - c.pos : c.count;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], std::make_pair(0u, (moving + block - 1) / block));
        for (size_t i = 1; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i], std::make_pair(1u, static_cast<uint32_t>(i - 1)));
        }
    }
}

TEST(InsertSpace, SampleCountsRoundDownToFrames) {
    SpaceDocument doc(100, 2);
    // Position 21 is frame 10, and one sample of a stereo document is no whole frame, so the call
    // succeeds without a change. That is why the saved samples still serve as the old data for the
    // next call.
    EXPECT_EQ(InsertSpaceInTmpFile(&doc.pcm, 21, 1, record_progress), 0); // no whole frame
    EXPECT_EQ(doc.pcm.frames, 100u);
    EXPECT_EQ(InsertSpaceInTmpFile(&doc.pcm, 21, 5, record_progress), 0); // 2 frames at 10
    EXPECT_EQ(doc.samples(), expected_insert(doc, 100, 10, 2));
    SpaceDocument far(10, 1);
    // The end, 0xFFFFFFF0 + 0x20, does not fit in 32 bits and would wrap to 0x10. The call must
    // return the range error and leave the length alone.
    EXPECT_EQ(InsertSpaceInTmpFile(&far.pcm, 0xFFFFFFF0u, 0x20u, nullptr), KVERR_RANGE);
    EXPECT_EQ(far.pcm.frames, 10u);
}

TEST(DeleteRange, MovesTheTailDownFrontToBack) {
    struct Case {
        uint32_t len, channels, first, last;
        bool progress;
    };
    // The progress column is true only where frames are removed and a tail has to move. Deleting
    // 90 .. 99 of 100 merely shortens the document, 100 .. 120 starts at its end, and 10 .. 9 is
    // an empty range.
    const Case cases[] = {
        {100, 2, 0, 9, true},      {100, 2, 90, 99, false},       {100, 2, 50, 500, false},
        {100, 1, 40, 40, true},    {100000, 2, 1000, 3000, true}, {200000, 1, 7, 70000, true},
        {100, 2, 100, 120, false}, {100, 2, 10, 9, false},
    };
    for (const Case& c : cases) {
        SpaceDocument doc(c.len, c.channels);
        MessageLog log;
        EXPECT_EQ(CutFromTmpFile(&doc.pcm, c.first, c.last, KV_CUT_DELETE, record_progress), 0);
        // last is inclusive, hence the + 1, and both ends are limited to the length, so 50 .. 500
        // removes frames 50 .. 99.
        const uint32_t end = std::min(c.last + 1, c.len);
        const uint32_t first = std::min(c.first, c.len);
        EXPECT_EQ(doc.pcm.frames, c.len - (end - first));
        EXPECT_TRUE(doc.samples() ==
                    concat({doc.old_frames(0, first), doc.old_frames(end, c.len - end)}))
            << c.first << ".." << c.last;
        const auto& calls = progress_log().calls;
        EXPECT_EQ(!calls.empty(), c.progress);
        if (!calls.empty()) {
            EXPECT_EQ(calls[0], std::make_pair(0u, c.len - end));
        }
        EXPECT_TRUE(log.texts.empty());
        // A plain delete must not leave a cut file behind.
        EXPECT_FALSE(platform::file_exists(doc.cut_path().c_str()));
    }
    // Removing the first 5 frames leaves a tail of exactly three blocks, so a fourth, empty step
    // would show up here.
    SpaceDocument blocks(3 * kStereoBlock + 5, 2);
    CutFromTmpFile(&blocks.pcm, 0, 4, KV_CUT_DELETE, record_progress);
    EXPECT_EQ(progress_log().calls, steps({0, kStereoBlock, 2 * kStereoBlock}, 3 * kStereoBlock));
}

TEST(CropRange, KeepsOnlyTheRange) {
    struct Case {
        uint32_t len, channels, first, last, kept;
    };
    // The last column is the number of frames that remain. 90 .. 150 is limited to the 10 frames
    // that exist, and a range wholly past the end leaves an empty document.
    const Case cases[] = {
        {100, 2, 10, 19, 10},
        {100, 1, 0, 99, 100},
        {100, 2, 0, 0, 1},
        {100, 2, 90, 150, 10},
        {100000, 2, 33000, 70000, 37001},
        {100, 2, 200, 300, 0},
    };
    for (const Case& c : cases) {
        SpaceDocument doc(c.len, c.channels);
        EXPECT_EQ(CutFromTmpFile(&doc.pcm, c.first, c.last, KV_CUT_CROP, record_progress), 0);
        EXPECT_EQ(doc.pcm.frames, c.kept);
        if (c.kept > 0) {
            EXPECT_TRUE(doc.samples() == doc.old_frames(c.first, c.kept)) << c.first;
        }
        // Only the delete of the frames before the range reports progress.
        const auto& calls = progress_log().calls;
        // With a range starting at frame 0 nothing has to move. Otherwise the total equals the
        // kept frames, 37001 for 33000 .. 70000, which shows that the frames after the range are
        // dropped before the front is deleted.
        if (c.first > 0 && c.kept > 0) {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls[0], std::make_pair(0u, c.kept));
            EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                    [](auto call) { return call.first == 0; }),
                      1);
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

TEST(CopyToCut, EveryCopyModeWritesItsCutFile) {
    struct Case {
        uint32_t mode, len, channels, first, last;
    };
    const Case cases[] = {
        {KV_CUT_COPY, 1000, 2, 0, 999},      {KV_CUT_COPY, 100000, 2, 17, 80016},
        {KV_CUT_COPY, 100, 1, 3, 3},         {KV_CUT_COPY_LEFT, 70000, 2, 5, 69004},
        {KV_CUT_COPY_RIGHT, 100, 2, 10, 19}, {KV_CUT_COPY, 100, 2, 10, 9},
    };
    for (const Case& c : cases) {
        SpaceDocument doc(c.len, c.channels);
        // Unusual values prove that rate and bits are copied from the document's record. The
        // samples in the cut file remain 16 bits wide even though the header says 8.
        doc.pcm.rate = 22050;
        doc.pcm.bits = 8;
        MessageLog log;
        EXPECT_EQ(CutFromTmpFile(&doc.pcm, c.first, c.last, c.mode, record_progress), 0);
        // For the range 10 .. 9 this is 0: the copy still writes a file consisting of the header
        // alone, sends its notification and reports a total of 0.
        const uint32_t count = c.last + 1 - c.first;
        const CutFileContents cut = read_cut_file(doc.cut_path());
        // The left and right modes take one channel of a stereo document, so the cut file they
        // write is mono.
        const uint32_t cutChannels = c.mode == KV_CUT_COPY ? c.channels : 1;
        EXPECT_EQ(cut.fileBytes, KV_CUT_HEADER_BYTES + size_t{count} * cutChannels * 2);
        EXPECT_EQ(cut.header.rate, 22050u);
        EXPECT_EQ(cut.header.channels, cutChannels);
        EXPECT_EQ(cut.header.bits, 8u);
        EXPECT_EQ(cut.header.frames, count);
        EXPECT_EQ(cut.header.samples, count * cutChannels);
        EXPECT_TRUE(cut.otherHeaderBytesZero);
        std::vector<int16_t> expected = doc.old_frames(c.first, count);
        if (c.mode != KV_CUT_COPY) {
            const size_t channel = c.mode == KV_CUT_COPY_LEFT ? 0 : 1;
            std::vector<int16_t> one;
            // Picks every second sample, starting at 0 for the left channel and at 1 for the
            // right.
            for (size_t i = channel; i < expected.size(); i += 2) {
                one.push_back(expected[i]);
            }
            expected = one;
        }
        EXPECT_TRUE(cut.data == expected) << "mode " << c.mode << " from " << c.first;
        EXPECT_EQ(doc.samples(), doc.before); // the document is not touched
        EXPECT_EQ(doc.take_cut_notifications(), 1u);
        EXPECT_EQ(progress_log().calls.front(), std::make_pair(0u, count));
        EXPECT_TRUE(log.texts.empty());
    }
}

// The copy has to finish before the delete, which overwrites the range with the tail. Frames 1000
// .. 40999 are 40000 frames and the tail behind them is 59000, so each run takes two blocks and
// announces its own total. Only one notification is sent for both parts.
TEST(CutRange, CopiesThenDeletesWithTwoProgressRuns) {
    SpaceDocument doc(100000, 2);
    EXPECT_EQ(CutFromTmpFile(&doc.pcm, 1000, 40999, KV_CUT_CUT, record_progress), 0);
    EXPECT_EQ(doc.pcm.frames, 60000u);
    EXPECT_TRUE(doc.samples() == concat({doc.old_frames(0, 1000), doc.old_frames(41000, 59000)}));
    EXPECT_TRUE(read_cut_file(doc.cut_path()).data == doc.old_frames(1000, 40000));
    EXPECT_EQ(doc.take_cut_notifications(), 1u);
    std::vector<std::pair<uint32_t, uint32_t>> expected = steps({0, kStereoBlock}, 40000);
    const auto deleteRun = steps({0, kStereoBlock}, 59000);
    expected.insert(expected.end(), deleteRun.begin(), deleteRun.end());
    EXPECT_EQ(progress_log().calls, expected);
}

} // namespace
} // namespace klv::test
