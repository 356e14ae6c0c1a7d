/*
 * Checks the search for the next zero crossing in a document, forward and backward, against
 * hand-worked results. A table of tiny signals is run twice, with the kernel initialised and
 * without it, and both runs must agree. Further tests use a signal long enough to leave one cache
 * window, and a sample changed through the document's cache just before the search. Each document
 * needs CreateFileCache before it is searched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "edit_document.h"
#include "klv_lifecycle.h"
#include "klv_sampleops.h"

namespace {

using klv::test::EditDocument;

// One search and its result. The result is the frame on the far side of the crossing as seen from
// the start: forward over -4, 6 it is the frame of the 6, backward over the same pair it is the
// frame of the -4.
struct CrossingCase {
    const char* name;
    std::vector<int16_t> samples; // interleaved
    uint32_t channels;
    int32_t start;
    // Number of quiet samples that ends the search early. With 0 they do not end the skip phase,
    // but a quiet sample still stops the crossing phase.
    int32_t quietCount;
    // A sample is quiet when its magnitude is at or below this level, so 3 is quiet at level 3.
    int32_t quietLevel;
    int32_t limit; // milliseconds at a rate of 1,000 frames a second: samples
    // The wanted slope in time order: positive for a rise, negative for a fall, 0 for either. The
    // direction of the search does not reverse it.
    int32_t reference;
    uint32_t forward;
    uint32_t channel;
    int32_t expected;
};

// Falls between frames 1 and 2 and rises between frames 3 and 4. Forward searches can therefore
// end at 2 or 4, backward ones at 3 or 1.
const std::vector<int16_t> kWave = {5, 3, -2, -4, 6, 7};

// A limit of 0 means no limit; otherwise the crossing must lie fewer frames away than the limit.
// In {5, 4, -3, 2, 1} from frame 0 the crossing is 2 away: limit 2 returns the start, limit 3
// returns 2. Without a crossing, a backward search ends at 0 and a forward one at the frame before
// the last, since the last frame is not examined. A start past the end is pulled back into the
// document.
const std::vector<CrossingCase> kCases = {
    // the worked examples
    {"forward skips the negative half-wave", kWave, 1, 0, 0, 0, 0, 1, 1, 0, 4},
    {"forward never examines the last frame", {5, 3, -2, -4, 6}, 1, 0, 0, 0, 0, 1, 1, 0, 3},
    {"backward into the reference's half-wave", kWave, 1, 4, 0, 0, 0, 1, 0, 0, 3},
    {"backward against the reference", kWave, 1, 4, 0, 0, 0, -1, 0, 0, 1},
    {"first quiet sample ends it", kWave, 1, 0, 1, 3, 0, 0, 1, 0, 1},
    {"forward from the last frame gives the count", kWave, 1, 5, 0, 0, 0, 1, 1, 0, 6},
    {"limit used up: the start comes back", {5, 4, 3, 2, 1, 1, 1, 1}, 1, 3, 0, 0, 2, 0, 1, 0, 3},
    // either slope from the start sample
    {"forward, either slope", kWave, 1, 0, 0, 0, 0, 0, 1, 0, 2},
    {"backward, either slope", {-1, -2, 3, 4, 5}, 1, 4, 0, 0, 0, 0, 0, 0, 1},
    {"forward, a crossing within the limit", {5, -4, 3, 2, 1}, 1, 0, 0, 0, 2, 0, 1, 0, 1},
    {"forward, a crossing just past the limit", {5, 4, -3, 2, 1}, 1, 0, 0, 0, 2, 0, 1, 0, 0},
    {"forward, a limit of three reaches it", {5, 4, -3, 2, 1}, 1, 0, 0, 0, 3, 0, 1, 0, 2},
    {"backward, a crossing past the limit", {-1, 2, 3, 4}, 1, 3, 0, 0, 2, 0, 0, 0, 3},
    {"backward, within the limit", {-1, 2, 3, 4}, 1, 3, 0, 0, 4, 0, 0, 0, 0},
    // no crossing: the document's edges
    {"forward without a crossing stops before the last frame",
     {1, 2, 3, 4},
     1,
     0,
     0,
     0,
     0,
     0,
     1,
     0,
     2},
    {"backward without a crossing reaches frame 0", {1, 2, 3, 4}, 1, 3, 0, 0, 0, 0, 0, 0, 0},
    {"backward skip runs out at frame 0", {-5, -4, -3}, 1, 2, 0, 0, 0, 1, 0, 0, 0},
    {"backward from frame 0", kWave, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {"forward start past the end", {1, 2, -3}, 1, 10, 0, -1, 0, 0, 1, 0, 2},
    {"backward start past the end", {1, -2, 3}, 1, 6, 0, 0, 0, 1, 0, 0, 1},
    {"empty document", {}, 1, 0, 0, 0, 0, 1, 1, 0, 0},
    // quiet samples
    {"quiet samples take part as 0 in the skip",
     {5, 1, 6, 1, 7, 8, -3, 9, 9, 9},
     1,
     0,
     0,
     1,
     0,
     1,
     1,
     0,
     7},
    {"the second quiet sample ends the skip",
     {5, 1, 6, 1, 7, 8, -3, 9, 9, 9},
     1,
     0,
     2,
     1,
     0,
     1,
     1,
     0,
     3},
    {"-32768 has magnitude 32768", {-32768, -32768, 5, 0}, 1, 0, 1, 32767, 0, 0, 1, 0, 2},
    {"a quiet sample stops the crossing phase", {9, 9, 1, 9, 9}, 1, 4, 0, 1, 0, 0, 0, 0, 2},
    // channels
    {"first channel", {1, -1, -2, -2, 3, 3, 4, 4}, 2, 0, 0, 0, 0, 0, 1, 0, 1},
    {"second channel", {1, -1, -2, -2, 3, 3, 4, 4}, 2, 0, 0, 0, 0, 0, 1, 1, 2},
    {"other channel numbers read the first",
     {1, -1, -2, -2, 3, 3, 4, 4},
     2,
     0,
     0,
     0,
     0,
     0,
     1,
     5,
     1},
    {"a mono document has only the first", {1, -2, 3, 4}, 1, 0, 0, 0, 0, 0, 1, 1, 1},
};

void run_cases() {
    for (const CrossingCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EditDocument doc(c.samples, c.channels);
        doc.pcm.rate = 1000;
        // A failed ASSERT leaves only this helper, so the calling test still goes on to terminate
        // the kernel.
        ASSERT_EQ(CreateFileCache(&doc.pcm, 0x1000), 1);
        EXPECT_EQ(KvNextZeroCrossing(&doc.pcm, c.start, c.quietCount, c.quietLevel, c.limit,
                                     c.reference, c.forward, c.channel),
                  c.expected);
        // The search must leave the samples in the file as they were.
        EXPECT_EQ(doc.file_samples(), c.samples);
    }
}

TEST(ZeroCrossing, SmallSignalsThroughTheKernelQuickCache) {
    ASSERT_EQ(KlvKrnInitialize(0), 1);
    run_cases();
    KlvKrnTerminate(0);
}

TEST(ZeroCrossing, SmallSignalsWithoutAnInitialisedKernel) {
    run_cases();
}

TEST(ZeroCrossing, LongSearchesCrossCacheWindows) {
    // 200,000 mono frames of 1000 with a -1000 at frame 10 and at frame 199,990: both directions
    // walk across several windows of both caches.
    std::vector<int16_t> samples(200000, 1000);
    samples[10] = -1000;
    samples[199990] = -1000;
    EditDocument doc(samples, 1);
    ASSERT_EQ(CreateFileCache(&doc.pcm, 0x10000), 1);
    ASSERT_EQ(KlvKrnInitialize(0), 1);
    // The start lies one frame before the second -1000, so the walk begins among equal samples and
    // has to run back to frame 10.
    EXPECT_EQ(KvNextZeroCrossing(&doc.pcm, 199989, 0, 0, 0, 0, 0, 0), 10);
    EXPECT_EQ(KvNextZeroCrossing(&doc.pcm, 11, 0, 0, 0, 0, 1, 0), 199990);
    // a limit of 100 ms at 44,100 frames a second: 4,410 samples
    EXPECT_EQ(KvNextZeroCrossing(&doc.pcm, 199989, 0, 0, 100, 0, 0, 0), 199989);
    // Frame 10 is 4,409 frames away, just inside the limit of 4,410. From 4420 on the next line it
    // is exactly 4,410 away, which is too far, so the start comes back.
    EXPECT_EQ(KvNextZeroCrossing(&doc.pcm, 4419, 0, 0, 100, 0, 0, 0), 10);
    EXPECT_EQ(KvNextZeroCrossing(&doc.pcm, 4420, 0, 0, 100, 0, 0, 0), 4420);
    KlvKrnTerminate(0);
}

TEST(ZeroCrossing, BackwardSearchSeesSamplesStillInTheDocumentCache) {
    EditDocument doc({5, 5, 5, 5, 5}, 1);
    ASSERT_EQ(CreateFileCache(&doc.pcm, 0x1000), 1);
    ASSERT_EQ(KlvKrnInitialize(0), 1);
    // The new value is written through the document and nothing is flushed here, so a search that
    // read only the file would still see five equal samples and find no crossing.
    ASSERT_EQ(SetSampleValue16(&doc.pcm, 1, 0, -5), 1);
    EXPECT_EQ(KvNextZeroCrossing(&doc.pcm, 4, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(KvNextZeroCrossing(&doc.pcm, 0, 0, 0, 0, 0, 1, 0), 1);
    KlvKrnTerminate(0);
    // A null document returns the start unchanged, here with the kernel already terminated.
    EXPECT_EQ(KvNextZeroCrossing(nullptr, 7, 0, 0, 0, 0, 1, 0), 7);
}

} // namespace
