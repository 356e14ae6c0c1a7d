// Carrying out undo files: result flags, the redo written first, inserting stored frames, the
// selection, and the view values handed back.
#include <cstring>

#include "klv_settings.h"
#include "klv_stream.h"
#include "platform/files.h"
#include "undo/undo_execute.h"
#include "undo_fixture.h"

namespace klv::test {
namespace {

// Fields that are not passed stay zero.
UNDOREC rec(uint32_t type, uint32_t param = 0, uint32_t count = 0) {
    UNDOREC r{};
    r.type = type;
    r.param = param;
    r.count = count;
    return r;
}

// Writes one undo file with the records in the order given. Call it before the edit, while the
// document still holds the samples to be saved.
void build(UndoDocument& d, std::initializer_list<UNDOREC> records, const char* name = "Edit") {
    UNDOHANDLE* handle = nullptr;
    ASSERT_EQ(KvUndoOpen(&handle, &d.pcm, 77, name, nullptr, 0), 0);
    for (const UNDOREC& r : records) {
        ASSERT_EQ(KvUndoAdd(handle, nullptr, &r, nullptr), 0);
    }
    ASSERT_EQ(KvUndoClose(handle), 0);
}

// Samples are interleaved, so frame numbers are multiplied by the channel count: frames 100 to 149
// in stereo are samples 200 to 299.
std::vector<int16_t> frames_of(const std::vector<int16_t>& samples, uint32_t channels,
                               uint32_t first, uint32_t count) {
    return {samples.begin() + first * channels, samples.begin() + (first + count) * channels};
}

TEST(UndoExecute, FlagsAndTheRedoWrittenBeforeTheUndo) {
    UndoDocument d(300, 2);
    // The record before UNDO_GROUP is what the undo restores. The one after it is the recipe,
    // telling the undo which range to save for the redo.
    build(d, {rec(UNDO_REPLACE, 100, 50), rec(UNDO_GROUP, 1), rec(UNDO_REPLACE, 100, 50)});
    const std::vector<int16_t> original = d.samples();
    ASSERT_EQ(SampleModifyForTest(d, 100, 50), 0);
    const std::vector<int16_t> edited = d.samples();
    // Cleared so that the 107 found there later can only have been put there by the calls below.
    view_store().values.fill(0);
    uint32_t view[UNDO_VIEW_WORDS] = {};
    uint32_t flags = 0;
    ASSERT_EQ(KvUndoExecute(&d.pcm, 0, &flags, view, nullptr), 0);
    EXPECT_EQ(flags, UNDO_DID_SAMPLER | UNDO_DID_REGIONS | UNDO_DID_PLAYLIST | UNDO_DID_SAMPLES |
                         UNDO_DID_VIEW);
    EXPECT_EQ(d.samples(), original);
    // Word 0 comes ahead of the view values, so value n sits in word n + 1: word 8 holds 107,
    // which RestoreView puts back as value 7.
    EXPECT_EQ(view[0], 1u);
    EXPECT_EQ(view[1], 100u);
    EXPECT_EQ(view[8], 107u);
    EXPECT_EQ(RestoreView(d.pcm.docWindow, view), 1);
    EXPECT_EQ(view_store().values[7], 107u);
    const std::vector<UNDOREC> redo = file_records(d.slot_file(true, 0));
    // Five records come before the recipe's own, which is last. Its data size is 50 frames of 2
    // channels at 2 bytes each, 200 bytes.
    ASSERT_EQ(redo.size(), 6u);
    EXPECT_EQ(redo[0].type, uint32_t{UNDO_ATTRIBS});
    EXPECT_EQ(redo[5].type, uint32_t{UNDO_REPLACE});
    EXPECT_EQ(redo[5].param, 100u);
    EXPECT_EQ(redo[5].dataSize, 200u);
    const std::vector<uint8_t> bytes = read_file_bytes(d.slot_file(true, 0));
    // The recipe's data ends the file, so the last 200 bytes are its 100 samples. They must match
    // the edited sound, which shows that they were saved before the undo overwrote it.
    std::vector<int16_t> saved(100);
    std::memcpy(saved.data(), bytes.data() + bytes.size() - 200, 200);
    EXPECT_EQ(saved, frames_of(edited, 2, 100, 50));
    EXPECT_FALSE(d.slot_file(false, 0).empty()); // kept for the redo
    ASSERT_EQ(KvUndoExecute(&d.pcm, 1, &flags, nullptr, nullptr), 0);
    EXPECT_EQ(d.samples(), edited);
    // Carrying out the redo uses up its slot, so a second redo has nothing to run.
    EXPECT_EQ(d.slot_file(true, 0), "");
    EXPECT_EQ(KvUndoExecute(&d.pcm, 1, &flags, nullptr, nullptr), KVUNDO_FAILED);
}

TEST(UndoExecute, EmptyHistoryMissingRecipeAndRedoOff) {
    UndoDocument d(300, 2, false);
    // An arbitrary non-zero value, to show that a failed undo leaves flags untouched.
    uint32_t flags = 0x55;
    EXPECT_EQ(KvUndoExecute(&d.pcm, 0, &flags, nullptr, nullptr), KVUNDO_FAILED);
    EXPECT_EQ(flags, 0x55u);
    // Neither file has an UNDO_GROUP, so undoing the newer one produces no redo, and the menu goes
    // on to offer the older.
    build(d, {rec(UNDO_REPLACE, 0, 10)}, "First");
    build(d, {rec(UNDO_REPLACE, 0, 10)}, "No Recipe");
    ASSERT_EQ(KvUndoExecute(&d.pcm, 0, &flags, nullptr, nullptr), 0);
    EXPECT_EQ(d.state().redoCount, 0);
    EXPECT_EQ(d.item_text(UNDO_MENU_UNDO), "&Undo First\bCtrl+Z");
    EXPECT_TRUE(d.item_grey(UNDO_MENU_REDO));

    // Metric 1208 is 0 only while this document is constructed and is set to 100 again before
    // anything is recorded.
    KvSetMetric(1208, 0);
    UndoDocument off(300, 2, false);
    KvSetMetric(1208, 100);
    build(off, {rec(UNDO_REPLACE, 0, 10), rec(UNDO_GROUP, 1), rec(UNDO_REPLACE, 0, 10)});
    const std::string file = off.slot_file(false, 0);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(KvUndoExecute(&off.pcm, 0, &flags, nullptr, nullptr), 0);
    // The undo has a recipe here, yet its file goes once it is carried out; with redo on, the
    // first test finds it kept.
    EXPECT_FALSE(klv::platform::file_exists(file.c_str()));
}

// No edit is made between recording and undoing, so the length stays at 1000 frames and the redo
// must store all of them. The length record comes last, after the samples.
TEST(UndoExecute, WholeDocumentRedoRestoresTheLength) {
    UndoDocument d(1000, 2, false);
    ASSERT_EQ(BuildTotalUndo(&d.pcm, "Everything", nullptr), 0);
    ASSERT_EQ(KvUndoExecute(&d.pcm, 0, nullptr, nullptr, nullptr), 0);
    const std::vector<UNDOREC> redo = file_records(d.slot_file(true, 0));
    ASSERT_EQ(redo.size(), 7u);
    EXPECT_EQ(redo[5].type, uint32_t{UNDO_REPLACE});
    EXPECT_EQ(redo[5].count, 1000u);
    EXPECT_EQ(redo[6].type, uint32_t{UNDO_ATTRIBS});
    EXPECT_EQ(redo[6].param, uint32_t{UNDO_ATTR_LENGTH});
    EXPECT_EQ(redo[6].frames, 1000u);
}

// Each case adds 100 frames to a document of 200, sets the selection in the longer document, and
// undoes the insertion. Selection ends are inclusive, so the last one that fits is 199, while the
// cursor may stand at 200, just after the last frame.
TEST(UndoExecute, TheSelectionIsKeptInsideTheDocument) {
    struct Case {
        int32_t selStart, selEnd;
        uint32_t cursor;
        int32_t start, end;
        uint32_t cursorAfter;
    } const cases[] = {
        {100, 250, 150, 100, 199, 200}, // runs past the end: shortened
        {220, 250, 240, -1, -1, 200},   // starts past the end: cleared, cursor to the end
        {10, 20, 15, 10, 20, 15},       // inside: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selStart);
        UndoDocument d(200, 1, false);
        // The begin operation and the insertion record are committed before the frames are really
        // added, because the record describes an edit still to come.
        ASSERT_EQ(d.op(1), 0);
        ASSERT_EQ(d.op(4, 200, 100), 0);
        ASSERT_EQ(KvUndoEndOldStyleUndo(&d.pcm), 0);
        ASSERT_EQ(InsertSpaceForTest(d, 200, 100), 0);
        d.pcm.selStart = c.selStart;
        d.pcm.selEnd = c.selEnd;
        d.pcm.cursor = c.cursor;
        ASSERT_EQ(KvUndoExecute(&d.pcm, 0, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(d.pcm.frames, 200u);
        AUDIOSELECTION selection{};
        KvAudio_GetSelection(&d.pcm, &selection, sizeof selection, 0);
        EXPECT_EQ(selection.cursor, c.cursorAfter);
        // A start of -1 in the table marks a cleared selection, which is checked by its length of
        // 0.
        if (c.start >= 0) {
            EXPECT_EQ(d.pcm.selStart, c.start);
            EXPECT_EQ(d.pcm.selEnd, c.end);
        } else {
            EXPECT_EQ(selection.length, 0u);
        }
    }
}

TEST(UndoExecute, ASpaceRecordInsertsSilence) {
    struct Case {
        uint32_t first, count;
    } const cases[] = {{100, 50}, {10, 900}, {980, 50}, {1000, 20}, {0, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        UndoDocument d(1000, 2, false);
        const std::vector<int16_t> before = d.samples();
        build(d, {rec(UNDO_SPACE, c.first, c.count)});
        uint32_t flags = 0;
        ASSERT_EQ(KvUndoExecute(&d.pcm, 0, &flags, nullptr, nullptr), 0);
        EXPECT_EQ(flags & UNDO_DID_SAMPLES, uint32_t{UNDO_DID_SAMPLES});
        // Frame counts are doubled for stereo. For 100 and 50 the result is 200 old samples, 100
        // zeros, then the rest.
        std::vector<int16_t> expected(before.begin(), before.begin() + c.first * 2);
        expected.resize(expected.size() + size_t{c.count} * 2, 0);
        expected.insert(expected.end(), before.begin() + c.first * 2, before.end());
        EXPECT_EQ(d.pcm.frames, 1000 + c.count);
        EXPECT_TRUE(d.samples() == expected);
    }
}

TEST(UndoExecute, StoredFramesAreInsertedBeforeTheirFrame) {
    struct Case {
        uint32_t frames, first, stored;
    } const cases[] = {
        {12, 5, 10}, {100, 5, 10}, {100000, 10000, 70000}, {100000, 90000, 70000}, {30, 30, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        UndoDocument d(c.frames, 2, false);
        const std::vector<int16_t> before = d.samples();
        std::vector<int16_t> stored(size_t{c.stored} * 2);
        for (size_t i = 0; i < stored.size(); ++i) {
            // Neighbouring samples differ (1, 4, 7 and so on), so shifted or swapped data shows
            // up. The cast keeps the low 16 bits once the values grow too large.
            stored[i] = static_cast<int16_t>(i * 3 + 1);
        }
        const std::string path = d.dir.file("stored.bin");
        // Eight filler bytes stand before the samples. insert_samples must read from the file's
        // current position, or the 0xEE bytes would turn up in the sound.
        std::vector<uint8_t> bytes(8 + stored.size() * 2, 0xEE);
        std::memcpy(bytes.data() + 8, stored.data(), stored.size() * 2);
        write_file_bytes(path, bytes);
        klv::platform::File file(klv::platform::file_open(path.c_str(), klv::platform::kRead));
        ASSERT_EQ(klv::platform::file_seek(file.get(), 8, klv::platform::SeekFrom::begin), 8);
        AUDIOSTREAM* stream = nullptr;
        ASSERT_EQ(KvAudioStream_Open(&stream, &d.pcm, 0, 0, KV_VIEW_NONE, KV_STREAM_READWRITE), 0);
        ASSERT_EQ(klv::undo::insert_samples(stream, c.first, file.get(), c.stored, nullptr), 0);
        KvAudioStream_Close(stream);
        // The file must be left just after the stored frames: for 10 stereo frames that is 8 + 40
        // = 48 bytes.
        EXPECT_EQ(klv::platform::file_seek(file.get(), 0, klv::platform::SeekFrom::current),
                  static_cast<int64_t>(bytes.size()));
        std::vector<int16_t> expected(before.begin(), before.begin() + c.first * 2);
        expected.insert(expected.end(), stored.begin(), stored.end());
        expected.insert(expected.end(), before.begin() + c.first * 2, before.end());
        EXPECT_EQ(d.pcm.frames, c.frames + c.stored);
        EXPECT_TRUE(d.samples() == expected);
    }
}

// The undo is run twice from different states: once with both lists empty, so that items must be
// added, and once with six foreign regions, which must be replaced and not kept beside the stored
// ones.
TEST(UndoExecute, ListsShrinkAndGrowToTheStoredItems) {
    UndoDocument d(3000, 2);
    const Snapshot before = d.snapshot();
    ASSERT_EQ(KvUndo_BuildUndoNoDataChange(&d.pcm, "Lists", 10, 20), 0);
    ASSERT_EQ(KvUndoEndOldStyleUndo(&d.pcm), 0);
    edlDeleteAll(&d.pcm);
    plDeleteAll(&d.pcm);
    ASSERT_EQ(KvUndoExecute(&d.pcm, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(d.snapshot() == before);
    ASSERT_EQ(KvUndoExecute(&d.pcm, 1, nullptr, nullptr, nullptr), 0);
    // The redo brings back the emptied list, which shows that an empty list is stored and restored
    // like a filled one.
    EXPECT_EQ(edlGetCount(&d.pcm), 0);
    INFOITEM extra{};
    for (int i = 0; i < 6; ++i) {
        extra.word[KV_INFO_START] = 10 * i;
        ASSERT_GE(edlAddEntry(&d.pcm, &extra, "Extra"), 0);
    }
    ASSERT_EQ(KvUndoExecute(&d.pcm, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(d.snapshot() == before);
    UNDOHEADER header{};
    // The name must survive the undo, the redo and the second undo.
    ASSERT_EQ(KvUndoEnum(&d.pcm, 3, 0, &header), 0);
    EXPECT_EQ(std::string(header.name), "Lists");
}

} // namespace
} // namespace klv::test
