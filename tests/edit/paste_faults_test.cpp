// Paste family failures: missing and damaged cut files, bad descriptors, cancellation, and the
// fault plan at every open, read, write and allocation.
#include <gtest/gtest.h>

#include <tuple>

#include "edit_fixture.h"
#include "paste_reference.h"
#include "platform/fault_plan.h"

namespace {

using namespace klv::test;
namespace pf = klv::platform;

// The loops below and the fault suite run once per entry, so a mode added here also needs usable
// settings from mode_params.
const uint32_t kModes[] = {KV_PASTE_INSERT, KV_PASTE_MIX, KV_PASTE_REPLACE, KV_PASTE_CROSSFADE};

// Fills the level, hold and fade fields together so that one descriptor serves each entry of
// kModes. The target level of 6000 matters: at 10000 a mix has nothing to fade. No progress
// callback is set, so a test that cancels adds its own afterwards.
PASTEPARAMS mode_params(PasteTarget& t, uint32_t mode, uint32_t position) {
    PASTEPARAMS p = t.params(mode, position);
    p.mixSourceLevel = 8000;
    p.mixTargetLevel = 6000;
    p.fadeTarget = 1;
    p.holdLength = 2000;
    p.fadeInLength = 3000;
    p.fadeOutLength = 3000;
    p.targetStartLevel = 10000;
    p.sourceEndLevel = 10000;
    return p;
}

TEST(PasteFaults, MissingOrDamagedCutFilesChangeNothing) {
    const std::vector<int16_t> before = ramp_samples(400, 1);
    const std::vector<int16_t> data = ramp_samples(100, 2);
    struct Case {
        const char* name;
        int32_t want;
        const char* message;
        // A plain function pointer, which the table's lambdas convert to only because they capture
        // nothing; the path and samples therefore arrive as arguments.
        void (*make)(const std::string& path, const std::vector<int16_t>& data);
    };
    const Case cases[] = {
        {"missing", KVERR_UNAVAILABLE, "Clipboard Error: The Kalvora Clipboard is missing.",
         [](const std::string&, const std::vector<int16_t>&) {}},
        {"header cut short", KVERR_FORMAT, "Clipboard Error: Couldn't read",
         [](const std::string& path, const std::vector<int16_t>&) {
             // 2,000 bytes end before the 2,536-byte header is complete.
             write_file_bytes(path, std::vector<uint8_t>(2000, 0));
         }},
        {"three channels", KVERR_FORMAT, "Clipboard Error: Couldn't read",
         [](const std::string& path, const std::vector<int16_t>& d) {
             write_cut_file(path, 44100, 3, d);
         }},
        {"zero rate", KVERR_FORMAT, "Clipboard Error: Couldn't read",
         [](const std::string& path, const std::vector<int16_t>& d) {
             write_cut_file(path, 0, 2, d);
         }},
        {"more frames than the file holds", KVERR_FORMAT, "Clipboard Error: Couldn't read",
         [](const std::string& path, const std::vector<int16_t>& d) {
             // 100 samples make 50 stereo frames, so a header count of 51 claims one frame too
             // many.
             write_cut_file(path, 44100, 2, d, 51);
         }},
    };
    for (const Case& c : cases) {
        for (uint32_t mode : kModes) {
            // A new log and target for each pass keep an earlier message or cut file from
            // satisfying this one.
            MessageLog messages;
            PasteTarget t(before, 2);
            c.make(t.cutPath, data);
            PASTEPARAMS p = mode_params(t, mode, 100);
            EXPECT_EQ(WriteCutFileToTmpFile(&p), c.want) << c.name << " mode " << mode;
            EXPECT_TRUE(messages.showed(c.message)) << c.name;
            // PasteTarget starts the rate at 0, so 44100 here shows that a failing call still
            // writes it, even with no cut file or a header rate of 0.
            EXPECT_EQ(t.rate, 44100u);
            EXPECT_EQ(t.doc.file_samples(), before) << c.name << " mode " << mode;
            EXPECT_EQ(t.doc.pcm.frames, 200u);
        }
    }
}

TEST(PasteFaults, BadDescriptorsAndCancellation) {
    const std::vector<int16_t> before = ramp_samples(80000, 1);
    MessageLog messages;
    EXPECT_EQ(WriteCutFileToTmpFile(nullptr), KVERR_UNSUPPORTED);
    PasteTarget t(before, 1);
    write_cut_file(t.cutPath, 44100, 1, ramp_samples(70000, 2));
    PASTEPARAMS p = t.params(4, 0);
    // A valid cut file is in place, so the mode alone causes this failure, and unlike the
    // read-only refusal below it shows no message.
    EXPECT_EQ(WriteCutFileToTmpFile(&p), KVERR_WRITE);
    EXPECT_EQ(t.rate, 44100u);
    EXPECT_TRUE(messages.texts.empty());
    t.doc.pcm.readOnly = 1;
    p = t.params(KV_PASTE_INSERT, 0);
    EXPECT_EQ(WriteCutFileToTmpFile(&p), KVERR_ACCESS);
    EXPECT_TRUE(messages.showed("The specified operation is not allowed on Read Only files."));
    t.doc.pcm.readOnly = 0;
    // Emptied so that the last check of the test covers just the runs with a progress callback.
    messages.texts.clear();
    // Stopped at stage 0 every mode leaves the data untouched; at a later block it stops there.
    static std::vector<uint32_t> calls;
    // Static, like calls, so that the lambda can use both without capturing and still convert to
    // ProgressProc.
    static size_t allowed;
    const ProgressProc stopper = [](uint32_t stage, uint32_t value) -> uint32_t {
        calls.push_back(stage == 0 ? 0x80000000u | value : value);
        // The call is recorded before the comparison, so allowed = 0 refuses the very first call
        // and allowed = 2 refuses the third.
        return calls.size() <= allowed ? 1 : 0;
    };
    for (uint32_t mode : kModes) {
        calls.clear();
        allowed = 0;
        p = mode_params(t, mode, 100);
        p.progress = stopper;
        EXPECT_EQ(WriteCutFileToTmpFile(&p), KVERR_CANCELLED);
        EXPECT_EQ(t.doc.file_samples(), before);
    }
    calls.clear();
    allowed = 100;
    // The insert pushes 79,000 tail frames up by 70,000. Of these, 70,000 land beyond the old end
    // and 9,000 move within it, which gives the two grown blocks and one moved block counted
    // below.
    p = t.params(KV_PASTE_INSERT, 1000);
    p.progress = stopper;
    ASSERT_EQ(WriteCutFileToTmpFile(&p), 0);
    // Total: ceil((len - pos) / T) + ceil(count / S) = 2 + 2; then a counter over every block:
    // the grown tail (2 blocks), the move (1), the source (2).
    EXPECT_EQ(calls, (std::vector<uint32_t>{0x80000000u | 4, 0, 1, 2, 3, 4}));
    calls.clear();
    allowed = 2;
    // The insert above has lengthened t, so the replace starts from a new target.
    PasteTarget u(before, 1);
    write_cut_file(u.cutPath, 44100, 1, ramp_samples(70000, 2));
    p = u.params(KV_PASTE_REPLACE, 0);
    p.progress = stopper;
    EXPECT_EQ(WriteCutFileToTmpFile(&p), KVERR_CANCELLED);
    std::vector<int16_t> want = ramp_samples(70000, 2);
    // The stage 0 call and the first block's call pass and the next is refused, so one block of
    // 65,536 mono frames is replaced and the remaining 14,464 frames keep their old samples.
    want.resize(65536);
    want.insert(want.end(), before.begin() + 65536, before.end());
    EXPECT_EQ(u.doc.file_samples(), want);
    EXPECT_TRUE(messages.texts.empty());
}

enum class Kind { fail_open, fail_read, short_read, fail_write, short_write, allocation };

// Arms one fault, on the nth operation of the given kind. It must run inside a FaultPlanScope and
// after the cut file is written, so that the setup's own file calls are not counted.
void plan_fault(Kind kind, uint32_t nth) {
    switch (kind) {
    case Kind::fail_open:
        pf::fault_fail_nth(pf::FileOp::open, nth);
        break;
    case Kind::fail_read:
        pf::fault_fail_nth(pf::FileOp::read, nth);
        break;
    case Kind::short_read:
        pf::fault_short_nth(pf::FileOp::read, nth, 6);
        break;
    case Kind::fail_write:
        pf::fault_fail_nth(pf::FileOp::write, nth);
        break;
    case Kind::short_write:
        pf::fault_short_nth(pf::FileOp::write, nth, 6);
        break;
    case Kind::allocation:
        pf::fault_fail_allocation(nth);
        break;
    }
}

class PasteFaultPlan : public ::testing::TestWithParam<std::tuple<uint32_t, Kind>> {};

// Each open, read, write and allocation in turn fails or comes back short: the result is a
// documented failure code and the record keeps to its file; when the run reports success, the
// data are exactly those of an undisturbed run.
TEST_P(PasteFaultPlan, EveryStepFailsWithItsCode) {
    const auto [mode, kind] = GetParam();
    // Both cross a block boundary (32,768 stereo frames).
    const std::vector<int16_t> before = ramp_samples(2 * 34000, 5);
    const std::vector<int16_t> source = ramp_samples(2 * 33000, 6);
    MessageLog messages;
    // Result of a run without faults, against which a successful run is compared in full.
    std::vector<int16_t> clean;
    {
        PasteTarget t(before, 2);
        write_cut_file(t.cutPath, 44100, 2, source);
        PASTEPARAMS p = mode_params(t, mode, 1000);
        ASSERT_EQ(WriteCutFileToTmpFile(&p), 0);
        clean = t.doc.document_samples();
    }
    bool succeeded = false;
    // Moves the fault one operation later on each pass until a run succeeds, normally because nth
    // has passed the last operation of that kind. The limit of 200 only stops an endless search;
    // reaching it fails the check after the loop.
    for (uint32_t nth = 1; nth < 200 && !succeeded; ++nth) {
        PasteTarget t(before, 2);
        write_cut_file(t.cutPath, 44100, 2, source);
        PASTEPARAMS p = mode_params(t, mode, 1000);
        int32_t result = 0;
        {
            // The inner block ends the plan before the checks, which read the file themselves.
            pf::FaultPlanScope plan;
            plan_fault(kind, nth);
            result = WriteCutFileToTmpFile(&p);
        }
        ASSERT_TRUE(t.record_matches_file()) << "nth " << nth << " result " << result;
        // Checked after failures as well as success: no run may leave streams attached to the
        // document.
        EXPECT_EQ(t.doc.pcm.streams, nullptr);
        if (result == 0) {
            succeeded = true;
            ASSERT_EQ(t.doc.document_samples(), clean) << "nth " << nth;
        } else {
            // Cancelled, access and unsupported codes are left out, since this run has no
            // callback, a writable target and a valid descriptor.
            EXPECT_TRUE(result == KVERR_WRITE || result == KVERR_READ || result == KVERR_FORMAT ||
                        result == KVERR_OPEN || result == KVERR_UNAVAILABLE ||
                        result == KVERR_NOMEM)
                << result << " nth " << nth;
        }
    }
    EXPECT_TRUE(succeeded);
}

// Four modes by six kinds give 24 separate tests, each with its own search over nth.
INSTANTIATE_TEST_SUITE_P(
    ModesAndFaults, PasteFaultPlan,
    ::testing::Combine(::testing::ValuesIn(kModes),
                       ::testing::Values(Kind::fail_open, Kind::fail_read, Kind::short_read,
                                         Kind::fail_write, Kind::short_write, Kind::allocation)));

} // namespace
