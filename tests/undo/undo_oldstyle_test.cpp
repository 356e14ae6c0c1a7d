// The old-style operations, the lent undo file, the switches, the check before an undo and the
// classification of a named undo.
#include <cstring>

#include "klv_settings.h"
#include "platform/fault_plan.h"
#include "platform/files.h"
#include "undo/undo_internal.h"
#include "undo_fixture.h"

namespace klv::test {
namespace {

// Path of the undo file still being built. The tests read it before the undo is ended; a committed
// undo is read through slot_file instead.
std::string building(UndoDocument& d) {
    char path[UNDO_PATH_SIZE];
    klv::undo::building_path(d.state(), path);
    return path;
}

// Most positions and counts arrive as values over both channels and are stored as frames, rounded
// down: 1001 and 401 become 500 and 200. Operation 4 is stored unchanged, and 0x8003 of operation
// 15 splits into param 3 and count 1.
TEST(UndoOldStyle, OperationsBecomeRecords) {
    UndoDocument d(3000, 2, false);
    ASSERT_EQ(d.op(1), 0);
    struct Case {
        uint32_t code, value, count;
        uint32_t type, param, recordCount;
    } const cases[] = {
        {2, 1000, 400, UNDO_REPLACE, 500, 200}, {3, 1001, 401, UNDO_INSERT, 500, 200},
        {4, 1000, 400, UNDO_DELETE, 1000, 400}, {9, 40, 20, UNDO_SPACE, 20, 10},
        {5, 0, 5000, UNDO_ATTRIBS, 0x10, 0},    {15, 0x8003, 0, UNDO_GROUP, 3, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.op(c.code, c.value, c.count), 0);
    }
    // An unknown code is refused and leaves no record, which the size check below confirms.
    EXPECT_EQ(d.op(13), KVUNDO_FAILED);
    const std::vector<UNDOREC> records = file_records(building(d));
    // Beginning the undo has already written five records, so the first case is at index 5.
    ASSERT_EQ(records.size(), 5 + std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].code);
        EXPECT_EQ(records[5 + i].type, cases[i].type);
        EXPECT_EQ(records[5 + i].param, cases[i].param);
        if (cases[i].type != UNDO_ATTRIBS) {
            EXPECT_EQ(records[5 + i].count, cases[i].recordCount);
        }
    }
    // Index 9 is the attributes case. Its count is skipped in the loop, and its length is checked
    // here instead: 5000 values are 2500 frames.
    EXPECT_EQ(records[9].frames, 2500u);
    EXPECT_EQ(file_header(building(d)).key, 1023u);
    KvUndoEndOldStyleUndo(&d.pcm);
    EXPECT_EQ(d.state().undoCount, 1);
    uint32_t key = 0;
    EXPECT_EQ(KvUndoGetKey(&d.pcm, &key), 0);
    EXPECT_EQ(key, 1023u);
    EXPECT_EQ(KvUndo_GetCurrentKey(&d.pcm, &key), 0);
    EXPECT_EQ(KvUndoGetKey(&d.pcm, nullptr), KVUNDO_MISSING);
    // Without a current undo nothing is recorded.
    EXPECT_EQ(d.op(2, 0, 10), 0);
}

// These operations carry the value to bring back in their count, with value left at 0. The fields
// are changed after the commit so that the undo has something to restore, and the returned flags
// tell that it touched attributes.
TEST(UndoOldStyle, AttributeOperationsRestoreTheirField) {
    UndoDocument d(100, 2, false);
    ASSERT_EQ(d.op(1, 5), 0);
    ASSERT_EQ(d.op(8, 0, 44100), 0);
    ASSERT_EQ(d.op(6, 0, 16), 0);
    ASSERT_EQ(d.op(7, 0, 2), 0);
    ASSERT_EQ(KvSetUndoText(&d.pcm, "Convert"), 0);
    KvUndoEndOldStyleUndo(&d.pcm);
    d.pcm.rate = 8000;
    d.pcm.bits = 8;
    uint32_t flags = 0;
    ASSERT_EQ(KvUndoExecute(&d.pcm, 0, &flags, nullptr, nullptr), 0);
    EXPECT_EQ(d.pcm.rate, 44100u);
    EXPECT_EQ(d.pcm.bits, 16u);
    EXPECT_NE(flags & UNDO_DID_ATTRIBS, 0u);
}

// Setting the state returns the previous one, hence 1 and then 0 for two equal calls. The first
// pair of functions leaves both bits of 0x42 set, and the XXX pair clears both.
TEST(UndoOldStyle, SwitchesAndCounter) {
    UndoDocument d(10, 1, false);
    EXPECT_EQ(pcmSetUndoState(&d.pcm, 0), 1);
    EXPECT_EQ(pcmSetUndoState(&d.pcm, 0), 0);
    pcmResetOpUndo(&d.pcm);
    EXPECT_EQ(d.pcm.undoFlags & 0x42u, 0x42u);
    EXPECT_EQ(XXXPcmSetUndoState(&d.pcm, 1), 0);
    XXXPcmResetOpUndo(&d.pcm);
    EXPECT_EQ(d.pcm.undoFlags & 0x42u, 0u);
    EXPECT_EQ(XXXPcmSetUndoState(&d.pcm, 0), 1);
    EXPECT_EQ(KvUndoTestBuild(&d.pcm), 0);
    d.pcm.modifyCount = 5;
    EXPECT_EQ(AdjustModifyCount(&d.pcm, -1), 4u);
}

TEST(UndoOldStyle, UndoOffRefusesToBegin) {
    // The metric counts when the document is made, so it can be set back right after the
    // constructor: this document keeps 0, and later ones see 100.
    KvSetMetric(1206, 0);
    UndoDocument d(10, 1, false);
    KvSetMetric(1206, 100);
    EXPECT_EQ(d.op(1), KVUNDO_OFF);
    EXPECT_EQ(HandleUndoError(&d.pcm, KVUNDO_OFF), 0);
    EXPECT_EQ(CheckUndoOK(&d.pcm, 0), 1);
}

// CheckUndoOK answers 0 to go on with undo, 1 to go on without it and 2 to cancel. With 4,096,000
// bytes free, exactly half, 2,048,000, passes and one byte more asks. With 6,144,000 free,
// 3,100,000 still passes though half is 3,072,000, so the limit there is not exact to the byte.
// With 4000 free the box appears even for 0 bytes.
TEST(UndoOldStyle, CheckWeighsHalfTheFreeSpace) {
    struct Case {
        uint64_t free;
        uint32_t bytes;
        int32_t answer;   // of the box, when one is shown
        int32_t expected; // of CheckUndoOK
        bool asked;
    } const cases[] = {
        {60 * 102400, 3'100'000, KLV_IDOK, 0, false},
        {60 * 102400, 3'200'000, KLV_IDOK, 1, true},
        {60 * 102400, 3'200'000, KLV_IDCANCEL, 2, true},
        {4000, 0, KLV_IDOK, 1, true},
        {40 * 102400, 2'048'000, KLV_IDOK, 0, false},
        {40 * 102400, 2'048'001, KLV_IDCANCEL, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        UndoDocument d(10, 1, false);
        ASSERT_EQ(d.op(1), 0);
        KvUndoEndOldStyleUndo(&d.pcm);
        Answering box(c.answer);
        // The plan starts after the commit, so the undo that the check may drop is written with
        // normal disk space.
        klv::platform::FaultPlanScope plan;
        klv::platform::fault_disk_full(c.free);
        EXPECT_EQ(CheckUndoOK(&d.pcm, c.bytes), c.expected);
        ASSERT_EQ(box.texts.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(box.texts[0].rfind("The Undo for this edit operation is larger", 0), 0u);
            EXPECT_EQ(box.styles[0], 0x141u);
        }
        // Going on without undo empties the history, while a cancel keeps it.
        EXPECT_EQ(d.state().undoCount, c.expected == 1 ? 0 : 1);
    }
}

TEST(UndoOldStyle, OverwriteWarningIsShownOncePerDocument) {
    KvSetMetric(1206, 5);
    UndoDocument d(10, 1, false);
    KvSetMetric(1206, 100);
    // Each begin commits the undo before it, so five begins and one end give five undos and fill
    // the history of this document.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(d.op(1), 0);
    }
    KvUndoEndOldStyleUndo(&d.pcm);
    ASSERT_EQ(d.state().undoCount, 5);
    {
        // The block ends this box before the next is made. Otherwise its destructor would remove
        // the hook that the second one had set.
        Answering cancel(KLV_IDCANCEL);
        EXPECT_EQ(CheckUndoOK(&d.pcm, 0), 2);
        ASSERT_EQ(cancel.texts.size(), 1u);
        EXPECT_EQ(cancel.texts[0].rfind("The Undo for this edit operation will overwrite", 0), 0u);
    }
    Answering ok(KLV_IDOK);
    // A cancelled warning does not count as shown, so the box comes back here. Once it is answered
    // with OK, the second call passes without asking.
    EXPECT_EQ(CheckUndoOK(&d.pcm, 0), 0);
    EXPECT_EQ(CheckUndoOK(&d.pcm, 0), 0);
    EXPECT_EQ(ok.texts.size(), 1u);
    // With undo switched off for the operation, the check answers 1 and drops all five undos.
    d.pcm.undoFlags |= KV_UNDO_OPERATION_OFF;
    EXPECT_EQ(CheckUndoOK(&d.pcm, 0), 1);
    EXPECT_EQ(d.state().undoCount, 0);
}

TEST(UndoOldStyle, TheLentFileIsPatchedAtTheRememberedRecord) {
    UndoDocument d(400, 2, false);
    ASSERT_EQ(d.op(1), 0);
    ASSERT_EQ(d.op(2, 0, 40), 0);
    const KLVHFILE file = OpenUndoFile(&d.pcm);
    ASSERT_GE(file, 0);
    EXPECT_EQ(klv::undo::file_position(file), UNDO_HEADER_SIZE);
    // A failed search leaves the file position where it was, so the host can search again from the
    // same place.
    EXPECT_EQ(SeekUndoType(file, 13), KVUNDO_FAILED);
    EXPECT_EQ(klv::undo::file_position(file), UNDO_HEADER_SIZE);
    ASSERT_EQ(SeekUndoType(file, 2), 0);
    const int64_t at = klv::undo::file_position(file);
    // The host writes an operation over the record it found: silence 10 frames at frame 3.
    std::byte op[12]{};
    // The twelve bytes hold code, value and count in the old form. Value 6 and count 20 are halved
    // for stereo, which gives frame 3 and 10 frames once naming has turned the operation into a
    // record.
    klv::undo::store_u32(op, 9);
    klv::undo::store_u32(op + 4, 6);
    klv::undo::store_u32(op + 8, 20);
    ASSERT_EQ(klv::platform::file_write_at(file, op, static_cast<uint64_t>(at)), 12);
    klv::platform::file_close(file);
    ASSERT_EQ(KvSetUndoText(&d.pcm, "Patched"), 0);
    const std::vector<UNDOREC> records = file_records(building(d));
    ASSERT_GE(records.size(), 6u);
    EXPECT_EQ(records[5].type, uint32_t{UNDO_SPACE});
    EXPECT_EQ(records[5].param, 3u);
    EXPECT_EQ(records[5].count, 10u);
    KvUndoEndOldStyleUndo(&d.pcm);
    EXPECT_EQ(d.state().undoCount, 1);
}

// Operation 4 is not halved, so in the third case the replace covers frames 0 to 9 and the delete
// starts right behind it at 10, which still gets a recipe. The two replaces of the fourth case,
// frames 0 to 9 and 20 to 29, lie apart and get none.
TEST(UndoOldStyle, NamingClassifiesAndWritesTheRecipe) {
    struct Case {
        std::vector<UNDOOP> ops;
        int type;
        uint32_t recipe; // records after the group, or 0 for none
    } const cases[] = {
        {{{2, 0, 20}}, 0, 1},
        {{{9, 20, 10}, {2, 0, 40}}, 1, 2},
        {{{2, 0, 20}, {4, 10, 5}}, 2, 2},
        {{{2, 0, 20}, {2, 40, 20}}, 3, 0},
        {{{3, 0, 20}}, 4, 0},
        {{{4, 0, 20}}, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        UndoDocument d(400, 2, false);
        ASSERT_EQ(d.op(1), 0);
        for (const UNDOOP& op : c.ops) {
            ASSERT_EQ(AddUndoOperation(&d.pcm, &op, 0, nullptr), 0);
        }
        ASSERT_EQ(KvSetUndoText(&d.pcm, "Edit"), 0);
        klv::platform::File file(
            klv::platform::file_open(building(d).c_str(), klv::platform::kRead));
        UNDOREC records[2]{};
        bool hasGroup = false;
        EXPECT_EQ(klv::undo::classify_file(file.get(), records, &hasGroup), c.type);
        EXPECT_EQ(hasGroup, c.recipe != 0);
        const std::vector<UNDOREC> written = file_records(building(d));
        if (c.recipe != 0) {
            EXPECT_EQ(written[5 + c.ops.size()].type, uint32_t{UNDO_GROUP});
            EXPECT_EQ(written[5 + c.ops.size()].param, c.recipe);
            // The file holds the five opening records, the operations, the group record and then
            // as many recipe records as the group's param says.
            EXPECT_EQ(written.size(), 5 + c.ops.size() + 1 + c.recipe);
        }
        AUDIOATTRIBS attribs{};
        uint32_t frames = 0;
        // Play information can be had for each type in the table except 5, the lone delete.
        EXPECT_EQ(KvUndoGetPlayInfo(file.get(), &attribs, &frames) == 0, c.type != 5);
        KvUndoEndOldStyleUndo(&d.pcm);
    }
}

TEST(UndoOldStyle, OperationsAfterNamingKeepTheirData) {
    UndoDocument d(400, 2, false);
    const Snapshot before = d.snapshot();
    ASSERT_EQ(d.op(1), 0);
    ASSERT_EQ(d.op(2, 0, 40), 0);
    ASSERT_EQ(KvSetUndoText(&d.pcm, "Two Steps"), 0);
    ASSERT_EQ(d.op(2, 400, 40), 0); // a second range, saved after the naming
    ASSERT_EQ(KvUndoEndOldStyleUndo(&d.pcm), 0);
    // Both saved ranges are changed, frames 0 to 19 and 200 to 219. If the data saved after the
    // naming were lost, the snapshots would differ in the second range.
    ASSERT_EQ(SampleModifyForTest(d, 0, 20), 0);
    ASSERT_EQ(SampleModifyForTest(d, 200, 20), 0);
    ASSERT_EQ(KvUndoExecute(&d.pcm, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(d.snapshot() == before);
    const std::vector<UNDOREC> records = file_records(d.slot_file(false, 0));
    // 20 frames of two channels at two bytes each are 80 bytes.
    EXPECT_EQ(records.back().dataSize, 80u);
}

// The fixture's metadata is on here, so the comparison covers the lists, details and attachment as
// well as the samples.
TEST(UndoOldStyle, TotalUndoAndErrorHandler) {
    UndoDocument d(300, 2);
    const Snapshot before = d.snapshot();
    ASSERT_EQ(BuildTotalUndo(&d.pcm, "Everything", nullptr), 0);
    ASSERT_EQ(SampleModifyForTest(d, 0, 300), 0);
    ASSERT_EQ(KvUndoExecute(&d.pcm, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(d.snapshot() == before);
    ASSERT_EQ(d.state().redoCount, 1);
    // A cancel is passed on as 2 and leaves the histories alone. A real failure asks the user, and
    // even when the answer is Cancel the redo history is gone.
    EXPECT_EQ(KvUndoErrorHandler(&d.pcm, KVUNDO_CANCELLED), 2);
    EXPECT_EQ(d.state().redoCount, 1);
    Answering cancel(KLV_IDCANCEL);
    EXPECT_EQ(KvUndoErrorHandler(&d.pcm, KVUNDO_FAILED), 2);
    EXPECT_EQ(d.state().redoCount, 0);
    ASSERT_EQ(cancel.texts.size(), 1u);
    EXPECT_EQ(cancel.texts[0].rfind("An Error has occurred while saving", 0), 0u);
    d.pcm.undoFlags |= KV_UNDO_OPERATION_OFF;
    // With undo off for the operation this reports success but adds no undo, so a caller cannot
    // tell from the result whether one exists.
    EXPECT_EQ(BuildTotalUndo(&d.pcm, "Nothing", nullptr), 0);
    EXPECT_EQ(d.state().undoCount, 0);
}

} // namespace
} // namespace klv::test
