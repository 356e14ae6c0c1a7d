// Refused requests, cancellation and the fault plan over every editing operation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "edit/cut_file.h"
#include "edit_document.h"
#include "klv_sampleops.h"
#include "platform/fault_plan.h"
#include "platform/files.h"
#include "space_fixture.h"

namespace klv::test {
namespace {

namespace pf = klv::platform;

const char* const kReadOnlyText = "The specified operation is not allowed on Read Only files.";
const char* const kWriteText = "An error has occurred writing data.";
const char* const kUnknownText = "An unknown file error has occurred.";

// A refused request must leave the samples alone, show one message and create no cut file. The
// last two rows show that copying still works on a read-only document, as it only reads the sample
// file; mode 6 is no known mode and yields the write error.
TEST(EditRefusals, ReadOnlyBadModeAndBadRangeAreReported) {
    struct Case {
        uint32_t mode, first, last, channels;
        bool readOnly;
        int32_t result;
        const char* message;
    };
    const Case cases[] = {
        {KV_CUT_CUT, 0, 9, 2, true, KVERR_ACCESS, kReadOnlyText},
        {KV_CUT_DELETE, 0, 9, 2, true, KVERR_ACCESS, kReadOnlyText},
        {KV_CUT_CROP, 0, 9, 2, true, KVERR_ACCESS, kReadOnlyText},
        {6, 0, 9, 2, false, KVERR_WRITE, kWriteText},
        {KV_CUT_DELETE, 10, 8, 2, false, KVERR_RANGE, kUnknownText},
        {KV_CUT_COPY, 0, 0xFFFFFFFFu, 2, false, KVERR_RANGE, kUnknownText},
        {KV_CUT_COPY_LEFT, 0, 9, 1, false, KVERR_UNSUPPORTED, kUnknownText},
        {KV_CUT_COPY, 0, 9, 3, false, KVERR_UNSUPPORTED, kUnknownText},
        {KV_CUT_DELETE, 0, 9, 3, false, KVERR_UNSUPPORTED, kUnknownText},
        {KV_CUT_COPY, 0, 9, 2, true, 0, nullptr},
        {KV_CUT_COPY_RIGHT, 0, 9, 2, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SpaceDocument doc(100, c.channels);
        doc.pcm.readOnly = c.readOnly ? 1 : 0;
        MessageLog log;
        EXPECT_EQ(CutFromTmpFile(&doc.pcm, c.first, c.last, c.mode, nullptr), c.result)
            << "mode " << c.mode;
        EXPECT_EQ(doc.samples(), doc.before);
        if (c.message != nullptr) {
            ASSERT_EQ(log.texts.size(), 1u);
            EXPECT_TRUE(log.showed(c.message)) << log.texts[0];
            EXPECT_EQ(log.styles[0], 48u);
            EXPECT_FALSE(pf::file_exists(doc.cut_path().c_str()));
        } else {
            EXPECT_TRUE(log.texts.empty());
            // Frames 0 to 9 are inclusive, so 10 frames are copied, whether both channels or only
            // the right one.
            EXPECT_EQ(read_cut_file(doc.cut_path()).header.frames, 10u);
        }
    }
}

// A read-only document's sample file is the user's own file: the edits that would rewrite it
// refuse with -7 and, as they report nothing themselves, show no message.
TEST(EditRefusals, ReadOnlyDocumentsAreNeverRewritten) {
    struct Case {
        const char* name;
        uint32_t channels;
        std::function<int32_t(PCM*)> edit;
    };
    const Case cases[] = {
        {"AddBlanksToTmpFile", 2, [](PCM* p) { return AddBlanksToTmpFile(p, 20, nullptr); }},
        {"InsertSpaceInTmpFile", 2, [](PCM* p) { return InsertSpaceInTmpFile(p, 4, 20, nullptr); }},
        {"SampleModify", 2, [](PCM* p) { return SampleModify(p, 6, 0, 10, 2, 0, 0, nullptr); }},
        {"KvMonoToMonoMix", 1, [](PCM* p) { return KvMonoToMonoMix(p, 5000, nullptr); }},
        {"KvStereoToStereoMix", 2,
         [](PCM* p) { return KvStereoToStereoMix(p, 0, 10000, 10000, 0, nullptr); }},
        {"StereoToMonoConvert", 2, [](PCM* p) { return StereoToMonoConvert(p, 0, nullptr); }},
        {"KvStereoToMonoMix", 2, [](PCM* p) { return KvStereoToMonoMix(p, 1, 1, nullptr); }},
        {"MonoToStereoConvert", 1, [](PCM* p) { return MonoToStereoConvert(p, 0, nullptr); }},
        {"KvMonoToStereoMix", 1, [](PCM* p) { return KvMonoToStereoMix(p, 1, 1, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> samples = ramp_samples(20);
        EditDocument doc(samples, c.channels);
        doc.pcm.readOnly = 1;
        // The selection is valid in both layouts, 20 mono or 10 stereo frames, so the two mixes
        // that use it can only be refused for the read-only flag.
        doc.pcm.sel2Start = 0;
        doc.pcm.sel2End = 4;
        MessageLog log;
        EXPECT_EQ(c.edit(&doc.pcm), KVERR_ACCESS);
        // The record has to stay as it was too: a conversion that set the new channel count before
        // refusing would make the unchanged file read wrongly.
        EXPECT_EQ(doc.pcm.channels, c.channels);
        EXPECT_EQ(doc.pcm.frames, 20u / c.channels);
        EXPECT_EQ(doc.file_samples(), samples);
        EXPECT_TRUE(log.texts.empty());
    }
}

// Documents have one or two channels; the space operations refuse anything else, without a
// message, before they change anything.
TEST(EditRefusals, SpaceOperationsRefuseOtherChannelCounts) {
    EXPECT_EQ(AddBlanksToTmpFile(nullptr, 6, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(InsertSpaceInTmpFile(nullptr, 0, 6, nullptr), KVERR_UNSUPPORTED);
    SpaceDocument doc(100, 3);
    MessageLog log;
    // 30 samples are 10 whole frames of three channels, so the lengths and the position are fine
    // and only the channel count is at fault.
    EXPECT_EQ(AddBlanksToTmpFile(&doc.pcm, 30, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(InsertSpaceInTmpFile(&doc.pcm, 30, 30, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(doc.pcm.frames, 100u);
    EXPECT_EQ(doc.samples(), doc.before);
    EXPECT_TRUE(log.texts.empty());
}

TEST(EditRefusals, ReportEditErrorTexts) {
    // The last two codes, one negative and one positive, have no text of their own and fall back
    // to the unknown-error text. KVERR_RANGE and KVERR_UNSUPPORTED do the same in the refusals
    // above.
    const std::pair<int32_t, const char*> cases[] = {
        {KVERR_NOMEM, "The system is low on memory."},
        {KVERR_ACCESS, kReadOnlyText},
        {KVERR_UNAVAILABLE, "Clipboard Error: The Kalvora Clipboard is missing."},
        {KVERR_OPEN, "Can't open the temporary sample file."},
        {KVERR_FORMAT, "Clipboard Error: Couldn't read the Kalvora Clipboard."},
        {KVERR_SHORT, "Clipboard Error: Couldn't write to the Kalvora Clipboard file."},
        {KVERR_READ, "An error has occurred reading data."},
        {KVERR_WRITE, kWriteText},
        {-11, kUnknownText},
        {5, kUnknownText},
    };
    for (const auto& [code, text] : cases) {
        MessageLog log;
        ReportEditError(code);
        ASSERT_EQ(log.texts.size(), 1u);
        EXPECT_TRUE(log.showed(text)) << code;
    }
}

// Stopping through the progress callback: -20, no message, the length that the file holds, and a
// cut file that claims only the frames it has.
TEST(EditCancel, StoppedOperationsKeepAConsistentDocument) {
    struct Case {
        const char* what;
        std::function<int32_t(SpaceDocument&)> run;
        // Number of the progress call that asks to stop, 0 being the one before any change. In the
        // rows that append data, call n comes after n - 1 blocks: a copy stopped at 3 holds 2 *
        // 32768 frames, and blanks stopped at 2 have added 32768.
        size_t stopAt;
        uint32_t framesAfter;
        uint32_t cutFrames; // UINT32_MAX: no cut file
    };
    const uint32_t len = 3 * 32768 + 100;
    const Case cases[] = {
        {"copy at stage 0",
         [](SpaceDocument& d) {
             return CutFromTmpFile(&d.pcm, 0, 69999, KV_CUT_COPY, record_progress);
         },
         0, len, 0},
        {"copy after two blocks",
         [](SpaceDocument& d) {
             return CutFromTmpFile(&d.pcm, 0, 69999, KV_CUT_COPY, record_progress);
         },
         3, len, 2 * 32768},
        {"cut in its delete",
         [](SpaceDocument& d) { return CutFromTmpFile(&d.pcm, 0, 9, KV_CUT_CUT, record_progress); },
         4, len, 10},
        {"delete at stage 0",
         [](SpaceDocument& d) {
             return CutFromTmpFile(&d.pcm, 0, 9, KV_CUT_DELETE, record_progress);
         },
         0, len, UINT32_MAX},
        {"delete part-way keeps the old length",
         [](SpaceDocument& d) {
             // The frame count drops only once the delete is complete, so a stop part-way leaves
             // the old length, which the file still covers.
             return CutFromTmpFile(&d.pcm, 0, 9, KV_CUT_DELETE, record_progress);
         },
         2, len, UINT32_MAX},
        {"insert at stage 0",
         [](SpaceDocument& d) {
             // Position and length count samples, not frames: here frame 1 and 40000 stereo
             // frames.
             return InsertSpaceInTmpFile(&d.pcm, 2, 2 * 40000, record_progress);
         },
         0, len, UINT32_MAX},
        {"insert part-way has lengthened",
         [](SpaceDocument& d) {
             // By this stop the file and the record are already 40000 frames longer, though the
             // insert has not finished.
             return InsertSpaceInTmpFile(&d.pcm, 2, 2 * 40000, record_progress);
         },
         3, len + 40000, UINT32_MAX},
        {"blanks after one block",
         [](SpaceDocument& d) { return AddBlanksToTmpFile(&d.pcm, 2 * 40000, record_progress); }, 2,
         len + 32768, UINT32_MAX},
    };
    for (const Case& c : cases) {
        SpaceDocument doc(len, 2);
        progress_log().stopAt = c.stopAt;
        MessageLog log;
        EXPECT_EQ(c.run(doc), KVERR_CANCELLED) << c.what;
        EXPECT_TRUE(log.texts.empty()) << c.what;
        EXPECT_EQ(doc.pcm.frames, c.framesAfter) << c.what;
        // At least, not exactly: the file may be longer than the record says but must not be
        // shorter, or frames of the document would have no data. A stereo frame takes 4 bytes.
        EXPECT_GE(doc.bytes_on_disk(), kDataOffset + size_t{doc.pcm.frames} * 4) << c.what;
        if (c.stopAt == 0) {
            EXPECT_EQ(doc.samples(), doc.before) << c.what;
        }
        // Of these rows only the cut, marked by its 10 frames, finished its copy before the stop,
        // so it alone announces the cut file.
        EXPECT_EQ(doc.take_cut_notifications(), c.cutFrames == 10 ? 1u : 0u) << c.what;
        if (c.cutFrames == UINT32_MAX) {
            EXPECT_FALSE(pf::file_exists(doc.cut_path().c_str())) << c.what;
        } else {
            const CutFileContents cut = read_cut_file(doc.cut_path());
            EXPECT_EQ(cut.header.frames, c.cutFrames) << c.what;
            // Compares just the frames the header claims, two samples each; the copies start at
            // frame 0, so they match the start of the document, and a claim of 0 frames compares
            // nothing.
            EXPECT_TRUE(std::equal(cut.data.begin(), cut.data.begin() + cut.header.frames * 2,
                                   doc.before.begin()))
                << c.what;
        }
    }
}

// One editing operation of the fault walk and what it gives when nothing fails.
struct Operation {
    const char* what;
    uint32_t channels;
    std::function<int32_t(PCM&)> run;
    std::function<std::vector<int16_t>(const SpaceDocument&)> expected;
    uint32_t cutFrames; // the frames a successful run leaves in the cut file, UINT32_MAX none
    bool reports;       // failures are shown in a message box
};

constexpr uint32_t kLen = 70000; // three stereo blocks

std::vector<Operation> operations() {
    return {
        {"blanks", 2, [](PCM& p) { return AddBlanksToTmpFile(&p, 2 * 40000, nullptr); },
         [](const SpaceDocument& d) {
             return concat({d.before, silence(40000, 2)});
         },
         UINT32_MAX, false},
        {"insert inside", 2,
         [](PCM& p) { return InsertSpaceInTmpFile(&p, 2 * 100, 2 * 40000, nullptr); },
         [](const SpaceDocument& d) {
             // The gap is frames 100 to 40099 and keeps what was there instead of being silenced;
             // then the old frames from 100 on follow, 110000 frames in all.
             return concat(
                 {d.old_frames(0, 100), d.old_frames(100, 40000), d.old_frames(100, kLen - 100)});
         },
         UINT32_MAX, false},
        {"insert past the end", 1,
         [](PCM& p) { return InsertSpaceInTmpFile(&p, kLen - 10, 70000, nullptr); },
         [](const SpaceDocument& d) {
             // The gap runs from 69990 to 139989: its first 10 frames keep the old end, the other
             // 69990 lie beyond the old length and are silent, and the last 10 old frames follow.
             return concat({d.before, silence(69990, 1), d.old_frames(kLen - 10, 10)});
         },
         UINT32_MAX, false},
        {"delete", 2, [](PCM& p) { return CutFromTmpFile(&p, 5, 104, KV_CUT_DELETE, nullptr); },
         [](const SpaceDocument& d) {
             return concat({d.old_frames(0, 5), d.old_frames(105, kLen - 105)});
         },
         UINT32_MAX, true},
        {"crop", 2, [](PCM& p) { return CutFromTmpFile(&p, 100, 40099, KV_CUT_CROP, nullptr); },
         [](const SpaceDocument& d) { return d.old_frames(100, 40000); }, UINT32_MAX, true},
        {"cut", 2, [](PCM& p) { return CutFromTmpFile(&p, 10, 40009, KV_CUT_CUT, nullptr); },
         [](const SpaceDocument& d) {
             return concat({d.old_frames(0, 10), d.old_frames(40010, kLen - 40010)});
         },
         40000, true},
        {"copy right", 2,
         [](PCM& p) { return CutFromTmpFile(&p, 0, kLen - 1, KV_CUT_COPY_RIGHT, nullptr); },
         [](const SpaceDocument& d) { return d.before; }, kLen, true},
    };
}

struct Fault {
    pf::FileOp op;
    bool shortTransfer;
    uint32_t nth;
    uint64_t diskBytes; // with op ignored: a full disk after this many bytes
};

// A disk limit takes precedence; UINT64_MAX in diskBytes means the plan has none and fails the nth
// call of op instead, wholly or with a short transfer.
void apply(const Fault& f) {
    if (f.diskBytes != UINT64_MAX) {
        pf::fault_disk_full(f.diskBytes);
    } else if (f.shortTransfer) {
        pf::fault_short_nth(f.op, f.nth, 6);
    } else {
        pf::fault_fail_nth(f.op, f.nth);
    }
}

// Gives 50 plans: for each nth from 1 to 9 one failing open and a failed and a short read and
// write, then five disk sizes. An open moves no data, so it has no short form.
std::vector<Fault> fault_plans() {
    std::vector<Fault> plans;
    for (uint32_t nth = 1; nth <= 9; ++nth) {
        plans.push_back({pf::FileOp::open, false, nth, UINT64_MAX});
        for (pf::FileOp op : {pf::FileOp::read, pf::FileOp::write}) {
            plans.push_back({op, false, nth, UINT64_MAX});
            plans.push_back({op, true, nth, UINT64_MAX});
        }
    }
    // 2536 is the length of the cut file header alone, so that limit leaves a cut file no room for
    // frames.
    for (uint64_t bytes : {0ull, 100ull, 2536ull, 140000ull, 300000ull}) {
        plans.push_back({pf::FileOp::write, false, 0, bytes});
    }
    return plans;
}

// The parameter is an index into operations(), so each operation is reported as its own test and
// walks all the plans in one loop.
class EditFaults : public ::testing::TestWithParam<size_t> {};

TEST_P(EditFaults, EveryFailingTransferGivesACodeAndAConsistentDocument) {
    // Counted before any document is opened and compared again after the last one is gone, so a
    // file left open on some failing path shows as a difference.
    const size_t descriptors = open_descriptors();
    const Operation op = operations().at(GetParam());
    {
        for (const Fault& fault : fault_plans()) {
            SpaceDocument doc(kLen, op.channels);
            MessageLog log;
            int32_t result = 0;
            {
                // The plan ends with this inner block, before the checks, which open and read
                // files themselves and would otherwise run into the planned failure.
                pf::FaultPlanScope plan;
                apply(fault);
                result = op.run(doc.pcm);
            }
            SCOPED_TRACE(std::string(op.what) + " fault op " +
                         std::to_string(static_cast<int>(fault.op)) + " nth " +
                         std::to_string(fault.nth) + (fault.shortTransfer ? " short" : "") +
                         " disk " + std::to_string(fault.diskBytes));
            // Success is allowed too, as an operation may make fewer than nth calls and never meet
            // the fault.
            EXPECT_TRUE(result == 0 || result == KVERR_WRITE || result == KVERR_READ ||
                        result == KVERR_SHORT || result == KVERR_UNAVAILABLE ||
                        result == KVERR_OPEN || result == KVERR_NOMEM)
                << result;
            EXPECT_EQ(doc.pcm.streams, nullptr);
            EXPECT_EQ(doc.pcm.samples, doc.pcm.frames * op.channels);
            EXPECT_GE(doc.bytes_on_disk(), kDataOffset + size_t{doc.pcm.frames} * op.channels * 2);
            EXPECT_EQ(log.texts.size(), op.reports && result != 0 ? 1u : 0u);
            if (result == 0) {
                EXPECT_TRUE(doc.samples() == op.expected(doc));
            }
            // A cut file that is there never claims frames it does not hold; the notification
            // comes with a complete one (a cut whose delete failed has copied it whole).
            const uint32_t notified = doc.take_cut_notifications();
            EXPECT_LE(notified, 1u);
            if (pf::file_exists(doc.cut_path().c_str())) {
                edit::CutHeader header;
                // The reader refuses a header that claims more data than the file has, so 0 here
                // proves the claim.
                EXPECT_EQ(edit::cut_file_read_header(doc.cut_path().c_str(), &header), 0);
                if (notified == 1) {
                    EXPECT_EQ(header.frames, op.cutFrames);
                }
            } else {
                EXPECT_EQ(notified, 0u);
            }
            if (result == 0) {
                EXPECT_EQ(notified, op.cutFrames != UINT32_MAX ? 1u : 0u);
            }
        }
    }
    EXPECT_EQ(open_descriptors(), descriptors);
}

// The end has to match the number of entries in operations(), now seven with indices 0 to 6. A row
// added there is not run until the end is raised, and an end that is too large makes at() throw.
INSTANTIATE_TEST_SUITE_P(Operations, EditFaults, ::testing::Range<size_t>(0, 7));

} // namespace
} // namespace klv::test
