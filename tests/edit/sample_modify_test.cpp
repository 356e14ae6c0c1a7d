/*
 * Runs SampleModify on small documents and compares the samples read back from the file with
 * literal tables or with a plain loop over the input. Operations are given by number, and the two
 * parameters change their meaning with the operation: a factor and divisor, one offset per
 * channel, or the address of a dynamics record. Later tests cover channel selection, ranges longer
 * than one block, rejected arguments, and stops or file errors in the middle of a run. Progress
 * callbacks are plain function pointers, so they share state with their test through static
 * variables that must be set before the call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "edit_document.h"
#include "klv_sampleops.h"
#include "platform/fault_plan.h"

namespace {

using klv::test::EditDocument;
namespace pf = klv::platform;

// Both ends of the 16-bit range, the values around half scale, and small odd numbers that reveal
// how halves are rounded. The order matters, as the expected lists match it by position.
const std::vector<int16_t> kLimits = {-32768, -32767, -3, -1, 0, 1, 3, 100, 16383, 16384, 32767};

// One call on a mono document: operation code, two parameters, and the result for each entry of
// kLimits.
struct OpCase {
    const char* name;
    int32_t operation;
    int32_t param1;
    int32_t param2;
    std::vector<int16_t> expected; // for kLimits
};

TEST(SampleModify, EachOperationOnTheSixteenBitLimits) {
    // Operation 3 multiplies by param1 and divides by param2, with 0 standing for 10000: 3 * 5000
    // / 10000 = 1.5 becomes 2 and -3 becomes -2. Operation 4 flips the top bit, so 0 turns into
    // -32768. Operation 1 uses only the low half of its parameter. Inverting -32768 gives 32767,
    // as +32768 does not fit. Codes outside the known ones succeed and leave the samples alone.
    const std::vector<OpCase> cases = {
        {"xor low 16 bits",
         1,
         0x1234FFFF,
         0,
         {32767, 32766, 2, 0, -1, -2, -4, -101, -16384, -16385, -32768}},
        {"rewrite", 2, 77, 5, kLimits},
        {"halve, half away from zero",
         3,
         5000,
         0,
         {-16384, -16384, -2, -1, 0, 1, 2, 50, 8192, 8192, 16384}},
        {"times 1.5 with divisor, clipped",
         3,
         3,
         2,
         {-32768, -32768, -5, -2, 0, 2, 5, 150, 24575, 24576, 32767}},
        {"negative level",
         3,
         -10000,
         0,
         {32767, 32767, 3, 1, 0, -1, -3, -100, -16383, -16384, -32767}},
        {"sign flip",
         4,
         0,
         0,
         {0, 1, 32765, 32767, -32768, -32767, -32765, -32668, -16385, -16384, -1}},
        {"offset up, clipped",
         5,
         100,
         -5,
         {-32668, -32667, 97, 99, 100, 101, 103, 200, 16483, 16484, 32767}},
        {"offset down, clipped",
         5,
         -100,
         5,
         {-32768, -32768, -103, -101, -100, -99, -97, 0, 16283, 16284, 32667}},
        {"silence", 6, 0, 0, std::vector<int16_t>(kLimits.size(), 0)},
        {"rewrite too", 7, 1, 1, kLimits},
        {"invert", 8, 0, 0, {32767, 32767, 3, 1, 0, -1, -3, -100, -16383, -16384, -32767}},
        {"unknown code", 10, 5000, 0, kLimits},
        {"negative code", -1, 5000, 0, kLimits},
    };
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditDocument doc(kLimits, 1);
        ASSERT_EQ(
            SampleModify(&doc.pcm, c.operation, 0, doc.pcm.frames, 0, c.param1, c.param2, nullptr),
            0);
        EXPECT_EQ(doc.file_samples(), c.expected);
        EXPECT_EQ(doc.pcm.frames, kLimits.size());
    }
}

// A dynamics record with the samples it must produce; the record itself is handed over by address.
struct DynamicsCase {
    SAMPLEDYNAMICS record;
    std::vector<int16_t> expected; // for kDynamicsInput
};

TEST(SampleModify, DynamicsClipAndCompress) {
    // The values sit on both sides of the thresholds used below, so that 16383 (not above T) and
    // 16384 (above it) show exactly where processing begins.
    const std::vector<int16_t> input = {-32768, -32767, -16384, -16383, -8192, -3,   0,
                                        3,      8191,   8192,   16383,  16384, 32767};
    // T is 32767 * 500 / 1000 = 16383. With hardClip set, a sample beyond T drops to P; adding the
    // dry signal turns 16384 into 8191 + 16384 = 24575. With the knee, 32767 becomes 8191 + 24576
    // * 333 / 1000 = 16374. In the last row 3 gives 1 dry + 1 wet = 2, since each half is
    // truncated before the sum.
    const std::vector<DynamicsCase> cases = {
        // clip at T = 16383 to P = 8191, wet only
        {{500, 250, 0, 1000, 1},
         {-8191, -8191, -8191, -16383, -8192, -3, 0, 3, 8191, 8192, 16383, 8191, 8191}},
        // clipped plus the dry sample, clipped again
        {{500, 250, 1000, 1000, 1},
         {-32768, -32768, -24575, -32766, -16384, -6, 0, 6, 16382, 16384, 32766, 24575, 32767}},
        // soft knee from K = 8191 with slope 333/1000: full scale maps near T
        {{500, 500, 0, 1000, 0},
         {-16375, -16374, -10919, -10918, -8191, -3, 0, 3, 8191, 8191, 10918, 10919, 16374}},
        // amount 0 limits hard at T
        {{500, 0, 0, 1000, 0},
         {-16383, -16383, -16383, -16383, -8192, -3, 0, 3, 8191, 8192, 16383, 16383, 16383}},
        // half dry, half wet, divisions truncating towards zero
        {{1000, 300, 500, 500, 0},
         {-32763, -32761, -16384, -16382, -8192, -2, 0, 2, 8190, 8192, 16382, 16384, 32761}},
    };
    for (const DynamicsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.record.threshold << " amount "
                                        << c.record.amount << " hardClip " << c.record.hardClip);
        EditDocument doc(input, 1);
        // Operation parameter 1 carries the address of the record, so the record has to stay alive
        // until the call returns.
        ASSERT_EQ(SampleModify(&doc.pcm, KV_SAMPLEOP_DYNAMICS, 0, doc.pcm.frames, 0,
                               reinterpret_cast<intptr_t>(&c.record), 0, nullptr),
                  0);
        EXPECT_EQ(doc.file_samples(), c.expected);
    }
}

// Compares two runs instead of listing numbers: threshold 100000 must act like 1000, and amount -5
// like 0.
TEST(SampleModify, DynamicsOutsideTheDocumentedRangeIsHeldToIt) {
    // A threshold above full scale would put the knee at 32,768 and divide by zero.
    const SAMPLEDYNAMICS wild{100000, -5, 0, 1000, 0};
    const SAMPLEDYNAMICS held{1000, 0, 0, 1000, 0};
    EditDocument a(kLimits, 1);
    EditDocument b(kLimits, 1);
    ASSERT_EQ(
        SampleModify(&a.pcm, 9, 0, a.pcm.frames, 0, reinterpret_cast<intptr_t>(&wild), 0, nullptr),
        0);
    ASSERT_EQ(
        SampleModify(&b.pcm, 9, 0, b.pcm.frames, 0, reinterpret_cast<intptr_t>(&held), 0, nullptr),
        0);
    EXPECT_EQ(a.file_samples(), b.file_samples());
}

// The expected samples of the first frame for one value of the channel selector.
struct SelectCase {
    uint32_t select;
    int16_t first;
    int16_t second;
};

TEST(SampleModify, ChannelSelectionOfAStereoDocument) {
    // frames (1000, -1000), (32767, -32768): offset +10 on the first channel, -10 on the second
    const std::vector<int16_t> input = {1000, -1000, 32767, -32768, -5, 5};
    // Selector 0 changes the first channel, 1 the second and 2 both; an unknown value such as 7
    // acts like 0. Each channel has its own offset, so selector 1 applies -10 and not +10.
    const std::vector<SelectCase> cases = {
        {0, 1010, -1000}, {1, 1000, -1010}, {2, 1010, -1010}, {7, 1010, -1000}};
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.select);
        EditDocument doc(input, 2);
        ASSERT_EQ(SampleModify(&doc.pcm, 5, 0, 3, c.select, 10, -10, nullptr), 0);
        const std::vector<int16_t> out = doc.file_samples();
        EXPECT_EQ(out[0], c.first);
        EXPECT_EQ(out[1], c.second);
        const bool firstOn = c.select != 1;
        const bool secondOn = c.select == 1 || c.select == 2;
        // These two hold for each selector: the full-scale samples either are not selected or are
        // pushed further outwards and clipped back to the same value.
        EXPECT_EQ(out[2], 32767);
        EXPECT_EQ(out[3], -32768);
        EXPECT_EQ(out[4], firstOn ? 5 : -5);
        EXPECT_EQ(out[5], secondOn ? -5 : 5);
    }
}

// Selecting the second channel where there is none succeeds without work. Operation 6 would have
// zeroed the samples, so a change would show.
TEST(SampleModify, SecondChannelOfAMonoDocumentChangesNothing) {
    EditDocument doc(kLimits, 1);
    ASSERT_EQ(SampleModify(&doc.pcm, 6, 0, doc.pcm.frames, 1, 0, 0, nullptr), 0);
    EXPECT_EQ(doc.file_samples(), kLimits);
}

TEST(SampleModify, RangeAcrossSeveralBlocksOnlyTouchesTheRange) {
    // 70,000 stereo frames: three blocks of 32,768 frames; invert the second channel of frames
    // 5 .. 69,994 and check every sample against a plain loop.
    const auto input = klv::test::ramp_samples(70000 * 2);
    EditDocument doc(input, 2);
    const uint32_t first = 5;
    const uint32_t count = 69990;
    std::vector<uint32_t> stages;
    // A lambda converts to a function pointer only without captures, so it reaches the local
    // vector through this static pointer. It is valid only while this test runs.
    static std::vector<uint32_t>* seen = nullptr;
    seen = &stages;
    const ProgressProc record = [](uint32_t stage, uint32_t value) -> uint32_t {
        // Packs both arguments into one number, stage 1 with value 2 becoming 1002. This stays
        // unambiguous while the values are below 1000.
        seen->push_back(stage * 1000 + value);
        return 1;
    };
    ASSERT_EQ(SampleModify(&doc.pcm, 8, first, count, 1, 0, 0, record), 0);
    std::vector<int16_t> expected = input;
    for (uint32_t f = first; f < first + count; ++f) {
        int16_t& s = expected[size_t{f} * 2 + 1];
        // -32768 has no positive counterpart in 16 bits, so it maps to 32767 as in the operation
        // itself.
        s = s == -32768 ? int16_t{32767} : static_cast<int16_t>(-s);
    }
    EXPECT_EQ(doc.file_samples(), expected);
    // Stage 0 comes first with the number of blocks, 3 for 69990 frames, then stage 1 comes once
    // per block, numbered from 0.
    EXPECT_EQ(stages, (std::vector<uint32_t>{3, 1000, 1001, 1002}));
}

TEST(SampleModify, BadArgumentsChangeNothing) {
    EditDocument doc(kLimits, 1);
    const auto frames = static_cast<uint32_t>(kLimits.size());
    EXPECT_EQ(SampleModify(nullptr, 6, 0, 1, 0, 0, 0, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(SampleModify(&doc.pcm, 6, 0, frames + 1, 0, 0, 0, nullptr), KVERR_RANGE);
    EXPECT_EQ(SampleModify(&doc.pcm, 6, frames + 1, 0, 0, 0, 0, nullptr), KVERR_RANGE);
    // 3 + 0xFFFFFFFF wraps to 2 in 32 bits and would pass a simple end check, so this case demands
    // a range error in spite of the wrap.
    EXPECT_EQ(SampleModify(&doc.pcm, 6, 3, 0xFFFFFFFFu, 0, 0, 0, nullptr), KVERR_RANGE);
    // Operation 9 needs a record; address 0 must be refused before a sample is changed.
    EXPECT_EQ(SampleModify(&doc.pcm, 9, 0, frames, 0, 0, 0, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(SampleModify(&doc.pcm, 6, frames, 0, 0, 0, 0, nullptr), 0) << "empty range at end";
    doc.pcm.channels = 3;
    EXPECT_EQ(SampleModify(&doc.pcm, 6, 0, 1, 0, 0, 0, nullptr), KVERR_UNSUPPORTED);
    // Puts the real channel count back before the document is read for the final comparison.
    doc.pcm.channels = 1;
    EXPECT_EQ(doc.file_samples(), kLimits);
}

TEST(SampleModify, StopAndFailuresReturnTheirCodes) {
    const auto input = klv::test::ramp_samples(70000);
    static uint32_t stopAt = 0;
    const ProgressProc stopper = [](uint32_t stage, uint32_t value) -> uint32_t {
        return stage * 1000 + value == stopAt ? 0 : 1;
    };
    {
        SCOPED_TRACE("stop at stage 0: nothing changes");
        EditDocument doc(input, 1);
        // The number 2 is stage 0 with value 2, the announcement of two blocks for 70000 mono
        // samples, so the stop comes before the first write.
        stopAt = 2;
        EXPECT_EQ(SampleModify(&doc.pcm, 6, 0, 70000, 0, 0, 0, stopper), KVERR_CANCELLED);
        EXPECT_EQ(doc.file_samples(), input);
    }
    {
        SCOPED_TRACE("stop before the second block: the first block is done");
        EditDocument doc(input, 1);
        // 1001 is the call ahead of block 1. Block 0, samples 0 .. 65535, has been silenced by
        // then and is not rolled back.
        stopAt = 1001;
        EXPECT_EQ(SampleModify(&doc.pcm, 6, 0, 70000, 0, 0, 0, stopper), KVERR_CANCELLED);
        std::vector<int16_t> expected = input;
        std::fill(expected.begin(), expected.begin() + 65536, int16_t{0});
        EXPECT_EQ(doc.file_samples(), expected);
    }
    struct FaultCase {
        const char* name;
        pf::FileOp op;
        bool shortTransfer;
        int32_t expected;
    };
    for (const FaultCase& c : {FaultCase{"read fails", pf::FileOp::read, false, KVERR_READ},
                               FaultCase{"read short", pf::FileOp::read, true, KVERR_READ},
                               FaultCase{"write fails", pf::FileOp::write, false, KVERR_WRITE},
                               FaultCase{"write short", pf::FileOp::write, true, KVERR_WRITE}}) {
        SCOPED_TRACE(c.name);
        EditDocument doc(input, 1);
        // Set up after the document is built, so that the first read or write counted belongs to
        // SampleModify and not to the creation of the test file.
        pf::FaultPlanScope plan;
        if (c.shortTransfer) {
            pf::fault_short_nth(c.op, 1, 100);
        } else {
            pf::fault_fail_nth(c.op, 1);
        }
        EXPECT_EQ(SampleModify(&doc.pcm, 8, 0, 70000, 0, 0, 0, nullptr), c.expected);
        EXPECT_EQ(doc.pcm.frames, 70000u);
    }
}

} // namespace
