// Undo file layout, slot rings and names, capacities from the settings, and the records
// KvUndoAdd writes.
#include <cstring>

#include "klv_settings.h"
#include "platform/files.h"
#include "undo/undo_internal.h"
#include "undo_fixture.h"

namespace klv::test {
namespace {

using klv::undo::Ring;

struct MetricsScope {
    // Settings outlive a test, so they are put back in a destructor, which also runs when an
    // assertion returns early. The slot counts 1206 and 1208 go back to 100, the other three to 1.
    ~MetricsScope() {
        for (uint32_t key : {1205u, 1206u, 1207u, 1208u, 1209u}) {
            KvSetMetric(key, key == 1206 || key == 1208 ? 100 : 1);
        }
    }
};

TEST(UndoFiles, CapacitiesComeFromTheSettings) {
    struct Case {
        int32_t limited, slots;
        int32_t capacity;
    } const cases[] = {{0, 5, UNDO_UNLIMITED_SLOTS}, {1, 0, 0}, {1, 1500, 999}, {1, 3, 3}};
    MetricsScope restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        // The switch decides whether the slot count matters: 0 with 5 slots gives the unlimited
        // capacity, while 1 with 1500 slots is cut to 999. Both rings get the same values here.
        // They must be set before the document is built, because its constructor initialises the
        // undo state.
        set_metric(1205, c.limited);
        set_metric(1206, c.slots);
        set_metric(1207, c.limited);
        set_metric(1208, c.slots);
        UndoDocument d(10, 1, false);
        EXPECT_EQ(d.state().undoCapacity, c.capacity);
        EXPECT_EQ(d.state().redoCapacity, c.capacity);
        EXPECT_EQ(d.state().undoCount, 0);
        EXPECT_STREQ(d.state().undoText, "");
    }
}

TEST(UndoFiles, SlotNamesEncodeTheSlotInThreeLetters) {
    UndoDocument d(10, 1, false);
    const std::string directory = d.dir.path() + "/";
    // The digits come from the 7 that the fixture passes to KvUndoInit.
    EXPECT_EQ(std::string(d.state().undoBase), directory + "FUNDO007.");
    EXPECT_EQ(std::string(d.state().redoBase), directory + "FREDO007.");
    struct Case {
        int32_t slot;
        const char* suffix;
    } const cases[] = {{0, "AAA"},  {1, "AAB"},   {2, "AAC"},   {25, "AAZ"},    {26, "ABA"},
                       {27, "ABB"}, {675, "AZZ"}, {676, "BAA"}, {17475, "ZWD"}, {17575, "ZZZ"}};
    // The suffix is the slot number in base 26 with A as zero and always three letters. Slot 17475
    // is 25 * 676 + 22 * 26 + 3, which gives Z, W, D.
    for (const Case& c : cases) {
        char path[UNDO_PATH_SIZE];
        ASSERT_TRUE(klv::undo::slot_path(d.state(), Ring::undo, c.slot, path));
        EXPECT_EQ(std::string(path), directory + "FUNDO007." + c.suffix);
        ASSERT_TRUE(klv::undo::slot_path(d.state(), Ring::redo, c.slot, path));
        EXPECT_EQ(std::string(path), directory + "FREDO007." + c.suffix);
    }
    char path[UNDO_PATH_SIZE];
    // Three letters reach 26 * 26 * 26 = 17576 names, so 17575 is the last slot and the next is
    // refused rather than wrapped onto AAA.
    EXPECT_FALSE(klv::undo::slot_path(d.state(), Ring::undo, 17576, path));
}

// Commits an undo to which no records are added, which is enough to take up a slot. A failed
// assertion leaves only this helper; the calling test goes on.
void commit_named(UndoDocument& d, const char* name) {
    UNDOHANDLE* handle = nullptr;
    ASSERT_EQ(KvUndoOpen(&handle, &d.pcm, 9, name, nullptr, 0), 0);
    ASSERT_EQ(KvUndoClose(handle), 0);
}

TEST(UndoFiles, AFullRingOverwritesItsOldestSlot) {
    MetricsScope restore;
    set_metric(1206, 3);
    UndoDocument d(10, 1, false);
    for (const char* name : {"One", "Two", "Three", "Four"}) {
        commit_named(d, name);
    }
    // The head is the slot to be written next: four commits into three slots use 0, 1, 2 and 0
    // again, leaving it at 1. "Four" has therefore replaced "One" in slot 0.
    EXPECT_EQ(d.state().undoHead, 1);
    EXPECT_EQ(d.state().undoCount, 3);
    EXPECT_EQ(d.state().undoSlotsUsed, 3);
    EXPECT_STREQ(file_header(d.slot_file(false, 0)).name, "Four");
    const char* newestFirst[] = {"Four", "Three", "Two"};
    // Enumeration index 0 is the newest entry, not slot 0 as such. Going back from the head, the
    // indices 0, 1 and 2 map to slots 0, 2 and 1.
    for (int32_t i = 0; i < 3; ++i) {
        UNDOHEADER header{};
        ASSERT_EQ(KvUndoEnum(&d.pcm, 1, i, &header), 0);
        EXPECT_STREQ(header.name, newestFirst[i]);
    }
    int32_t count = 0;
    // With 0 as the second argument the call returns the number of entries through the same
    // pointer that otherwise receives a header.
    EXPECT_EQ(KvUndoEnum(&d.pcm, 0, 0, &count), 0);
    EXPECT_EQ(count, 3);
    UNDOHEADER header{};
    EXPECT_EQ(KvUndoEnum(&d.pcm, 1, 3, &header), KVUNDO_FAILED);
    UNDOSTATS stats{};
    ASSERT_EQ(KvUndo_GetStats(&d.pcm, &stats, sizeof stats, 0), 0);
    EXPECT_EQ(stats.limited, 1u);
    EXPECT_EQ(stats.capacity, 3u);
    EXPECT_EQ(stats.count, 3u);
    // Strictly more than three headers, since each file also holds its start records.
    EXPECT_GT(stats.bytes, 3u * UNDO_HEADER_SIZE);
    EXPECT_EQ(KvUndo_GetStats(&d.pcm, &stats, sizeof stats, 2), KVUNDO_FAILED);
    ASSERT_EQ(KvUndoDeleteFiles(&d.pcm, 1), 0);
    EXPECT_EQ(d.state().undoSlotsUsed, 0);
    // slot_file returns an empty string when the slot cannot be opened, so this shows that the
    // file itself is gone and not just the count.
    EXPECT_EQ(d.slot_file(false, 0), "");
}

TEST(UndoFiles, HeaderAndRecordAreWrittenLittleEndianFieldByField) {
    UNDOHEADER header{};
    // The four bytes differ, so a swapped order cannot pass: 0x01020304 must put 04 at offset 4
    // and 01 at offset 7.
    header.flags = 0x01020304;
    header.key = 0xA0B0C0D0;
    std::strcpy(header.name, "Name");
    std::strcpy(header.description, "Description");
    klv::undo::HeaderBytes bytes{};
    klv::undo::encode_header(header, bytes);
    const auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    EXPECT_EQ(at(4), 0x04);
    EXPECT_EQ(at(7), 0x01);
    EXPECT_EQ(at(8), 0xD0);
    EXPECT_EQ(at(12), 'N');
    EXPECT_EQ(at(76), 'D');
    const UNDOHEADER back = klv::undo::decode_header(bytes);
    // A comparison of the whole struct also covers the text after each terminator. It works
    // because the header started zeroed and decoding must restore those zeros too.
    EXPECT_EQ(std::memcmp(&back, &header, sizeof header), 0);

    UNDOREC record{};
    record.type = UNDO_ATTRIBS;
    record.dataSize = 0x11223344;
    record.param = 0x1E;
    AUDIOATTRIBS attribs{};
    KvAudio_InitAttribs(&attribs, sizeof attribs, 0, 0, 48000, 24, 2);
    klv::undo::set_record_attribs(record, attribs);
    record.frames = 0xCAFE;
    klv::undo::RecordBytes recordBytes{};
    klv::undo::encode_record(record, recordBytes);
    const auto word = [&](size_t offset) { return klv::undo::load_u32(&recordBytes[offset]); };
    EXPECT_EQ(word(4), uint32_t{UNDO_ATTRIBS});
    EXPECT_EQ(word(16), 0x11223344u);
    EXPECT_EQ(word(20), 0x1Eu);
    EXPECT_EQ(word(24), 48u);         // the attributes record's size field
    EXPECT_EQ(word(24 + 12), 48000u); // its rate
    // The 48 bytes of attributes start at offset 24, so the frame count follows directly at 24 +
    // 48 = 72.
    EXPECT_EQ(word(72), 0xCAFEu);
    const UNDOREC recordBack = klv::undo::decode_record(recordBytes);
    EXPECT_EQ(std::memcmp(&recordBack, &record, sizeof record), 0);
    EXPECT_EQ(klv::undo::record_attribs(recordBack).channels, 2u);
}

// Builds an undo from records and returns its file's path (the undo stays open).
struct OpenUndo {
    // Held by reference, so the document must outlive this object. There is no destructor that
    // closes the undo; each test closes the handle itself.
    UndoDocument& doc;
    UNDOHANDLE* handle = nullptr;
    explicit OpenUndo(UndoDocument& d, const char* name = "Test") : doc(d) {
        EXPECT_EQ(KvUndoOpen(&handle, &d.pcm, 5, name, nullptr, 0x100), 0);
    }
    // Passes no data, so what a record needs has to be fetched from the document by KvUndoAdd.
    // Fields not given stay zero.
    int32_t add(uint32_t type, uint32_t param = 0, uint32_t count = 0) {
        UNDOREC record{};
        record.type = type;
        record.param = param;
        record.count = count;
        return KvUndoAdd(handle, nullptr, &record, nullptr);
    }
    // An open undo is written under a separate building name and has no slot yet, so slot_file
    // cannot find it.
    [[nodiscard]] std::string path() const {
        char p[UNDO_PATH_SIZE];
        klv::undo::building_path(doc.state(), p);
        return p;
    }
};

TEST(UndoFiles, StartRecordsDescribeTheDocument) {
    UndoDocument d(300, 2);
    OpenUndo undo(d, "Start");
    const std::vector<UNDOREC> records = file_records(undo.path());
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].type, uint32_t{UNDO_ATTRIBS});
    EXPECT_EQ(records[0].param, 0x0Eu);
    EXPECT_EQ(records[0].frames, 300u);
    EXPECT_EQ(klv::undo::record_attribs(records[0]).rate, 44100u);
    EXPECT_EQ(klv::undo::record_attribs(records[0]).channels, 2u);
    EXPECT_EQ(records[1].type, uint32_t{UNDO_VIEW});
    EXPECT_EQ(records[1].dataSize, 36u);
    EXPECT_EQ(records[2].type, uint32_t{UNDO_SAMPLER});
    EXPECT_EQ(records[2].dataSize, 804u);
    EXPECT_EQ(records[3].type, uint32_t{UNDO_REGIONS});
    EXPECT_EQ(records[3].param, 4u);
    // Four items of 60 bytes are followed by their texts with terminators: "Marker one" 11,
    // "Region two" 11, the empty name 1 and "Late" 5, in total 268 bytes.
    EXPECT_EQ(records[3].dataSize, 4 * 60u + 11 + 11 + 1 + 5);
    EXPECT_EQ(records[4].type, uint32_t{UNDO_PLAYLIST});
    EXPECT_EQ(records[4].param, 1u);
    const std::vector<uint8_t> bytes = read_file_bytes(undo.path());
    // The attributes record carries no data, so the view data starts right after the header and
    // two records.
    const size_t view = UNDO_HEADER_SIZE + UNDO_RECORD_SIZE + UNDO_RECORD_SIZE;
    for (uint32_t i = 0; i < 9; ++i) {
        // The data is a leading 1 and then the eight view values 100 to 107, nine words or 36
        // bytes. All of them fit in one byte, so looking at the lowest byte of each word is
        // enough.
        EXPECT_EQ(bytes[view + 4 * i], i == 0 ? 1u : 99u + i);
    }
    EXPECT_EQ(file_header(undo.path()).flags, 0x100u);
    // Only the name was given at opening, and the description must have taken it over.
    EXPECT_STREQ(file_header(undo.path()).description, "Start");
    KvUndoClose(undo.handle);
}

TEST(UndoFiles, RecordsCarryTheirDataOrNone) {
    UndoDocument d(300, 2, false);
    OpenUndo undo(d);
    ASSERT_EQ(undo.add(UNDO_REPLACE, 7, 10), 0);
    ASSERT_EQ(undo.add(UNDO_SAMPLER), 0);
    ASSERT_EQ(undo.add(UNDO_DELETE, 3, 4), 0);
    ASSERT_EQ(undo.add(UNDO_GROUP, 1), 0);
    // The group of 1 before it makes this record a recipe. It is kept with its count of 500
    // although the document has only 300 frames, and it carries no data.
    ASSERT_EQ(undo.add(UNDO_REPLACE, 0, 500), 0);
    const std::vector<UNDOREC> records = file_records(undo.path());
    ASSERT_EQ(records.size(), 10u);
    // Ten frames of two 16-bit channels are 40 bytes.
    EXPECT_EQ(records[5].dataSize, 40u);
    EXPECT_EQ(records[6].type, uint32_t{UNDO_SAMPLER});
    // The document was built without metadata, so there is no sampler block to save, but the
    // record is still written.
    EXPECT_EQ(records[6].dataSize, 0u);
    EXPECT_EQ(records[7].type, uint32_t{UNDO_DELETE});
    EXPECT_EQ(records[9].count, 500u);
    EXPECT_EQ(records[9].dataSize, 0u);
    const std::vector<uint8_t> bytes = read_file_bytes(undo.path());
    // Only the view and the first replace record add data to the ten records.
    EXPECT_EQ(bytes.size(), UNDO_HEADER_SIZE + 10 * UNDO_RECORD_SIZE + 36 + 40);
    const std::vector<int16_t> samples = d.samples();
    const size_t data = UNDO_HEADER_SIZE + 5 * UNDO_RECORD_SIZE + 36 + UNDO_RECORD_SIZE;
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(static_cast<int16_t>(bytes[data + 2 * i] | bytes[data + 2 * i + 1] << 8),
                  samples[14 + i]);
    }
    KvUndoClose(undo.handle);
}

TEST(UndoFiles, CallerRecordsNeedTheirDataAndAFailedUndoLeavesTheHistory) {
    UndoDocument d(100, 1, false);
    commit_named(d, "Kept");
    // Taken before the second undo is opened, so the comparison below covers opening, adding and
    // closing together.
    const UNDOSTATE before = d.state();
    OpenUndo undo(d, "Broken");
    UNDOREC record{};
    record.type = UNDO_CALLER;
    record.dataSize = 3;
    EXPECT_EQ(KvUndoAdd(undo.handle, nullptr, &record, "abc"), 0);
    // One missing block is enough to spoil the undo: the later close reports failure and discards
    // the file, even though the first record was accepted.
    EXPECT_EQ(KvUndoAdd(undo.handle, nullptr, &record, nullptr), KVUNDO_MISSING);
    EXPECT_EQ(undo.add(UNDO_NONE), KVUNDO_FAILED);
    EXPECT_EQ(KvUndoAdd(undo.handle, nullptr, nullptr, nullptr), KVUNDO_MISSING);
    // The name is fetched before closing, because the check that follows needs the path of a file
    // that should no longer exist.
    const std::string building = undo.path();
    EXPECT_EQ(KvUndoClose(undo.handle), KVUNDO_FAILED);
    EXPECT_EQ(std::memcmp(&before, &d.state(), sizeof before), 0);
    EXPECT_FALSE(klv::platform::file_exists(building.c_str()));
    EXPECT_STREQ(file_header(d.slot_file(false, 0)).name, "Kept");
    // In recipe mode the data is not written, but it must still be given.
    OpenUndo recipe(d, "Recipe");
    ASSERT_EQ(recipe.add(UNDO_GROUP, 2), 0);
    EXPECT_EQ(KvUndoAdd(recipe.handle, nullptr, &record, "abc"), 0);
    // The caller asked for 3 bytes, yet the stored size is 0, so a reader walking the file finds
    // the next record directly behind this one.
    EXPECT_EQ(file_records(recipe.path()).back().dataSize, 0u);
    EXPECT_EQ(KvUndoAdd(recipe.handle, nullptr, &record, nullptr), KVUNDO_MISSING);
    EXPECT_EQ(recipe.add(UNDO_NONE), KVUNDO_FAILED);
    EXPECT_EQ(KvUndoClose(recipe.handle), KVUNDO_FAILED);
    EXPECT_STREQ(file_header(d.slot_file(false, 0)).name, "Kept");
    UNDOHANDLE* none = nullptr;
    EXPECT_EQ(KvUndoOpen(&none, &d.pcm, 1, nullptr, nullptr, 0), KVUNDO_MISSING);
    EXPECT_EQ(KvUndoOpen(nullptr, &d.pcm, 1, "x", nullptr, 0), KVUNDO_MISSING);
}

TEST(UndoFiles, SeekTypeStartsAtTheRecordItStandsOn) {
    UndoDocument d(100, 1, false);
    commit_named(d, "Plain");
    const KLVHFILE file = KvUndoOpenForRead(&d.pcm, 0, 0, nullptr);
    ASSERT_GE(file, 0);
    // Positioned explicitly on the first record, so the test does not depend on where
    // KvUndoOpenForRead leaves the file.
    ASSERT_EQ(klv::platform::file_seek(file, UNDO_HEADER_SIZE, klv::platform::SeekFrom::begin),
              UNDO_HEADER_SIZE);
    EXPECT_EQ(KvUndoSeekType(file, UNDO_ATTRIBS), 0);
    // A match on the current record must not move past it, or a search for the first record's type
    // would miss it.
    EXPECT_EQ(klv::undo::file_position(file), UNDO_HEADER_SIZE);
    EXPECT_EQ(KvUndoSeekType(file, UNDO_PLAYLIST), 0);
    // The search only looks forward and reports failure when no record of the type is left.
    EXPECT_EQ(KvUndoSeekType(file, UNDO_GROUP), KVUNDO_FAILED);
    klv::platform::file_close(file);
    // Only slot 0 has been committed, so slot 1 of the undo ring has no file to open.
    EXPECT_LT(KvUndoOpenForRead(&d.pcm, 1, 0, nullptr), 0);
}

} // namespace
} // namespace klv::test
