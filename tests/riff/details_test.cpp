/*
 * Checks a table of 24 text slots, a display list with one text and one bitmap entry, and the
 * reading and writing of that list as DISP chunks. The chunk tests build bytes in memory, put them
 * in a temporary file, run the reader or writer, and then look at the list, the file position and
 * the result. Failures are provoked through the shared fault plan, which is armed after the setup
 * has done its own allocations and writes. Much of the checking concerns what a failed call leaves
 * behind: old contents kept, or a list emptied.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "klv_details.h"
#include "platform/fault_plan.h"
#include "riff_bytes.h"
#include "test_support.h"

namespace {

using namespace klv::test;
using klv::platform::File;
using klv::platform::FileOp;

struct DetailsFree {
    void operator()(TEXTDETAILS* details) const { details_Destroy(details); }
};
using Details = std::unique_ptr<TEXTDETAILS, DetailsFree>;
struct ListFree {
    void operator()(DISPLAYLIST* list) const { displist_Destroy(list); }
};
using List = std::unique_ptr<DISPLAYLIST, ListFree>;

// Maps a null text to a visible word, because a std::string must not be built from a null pointer
// and an empty slot should still compare as text.
std::string text_of(const TEXTDETAILS* details, int32_t slot) {
    const char* text = details_GetText(details, slot);
    return text != nullptr ? text : "(null)";
}

TEST(Details, SlotsHoldTheirOwnCopies) {
    Details details(details_Allocate());
    ASSERT_TRUE(details);
    EXPECT_EQ(details->count, 24u);
    std::string title = "Title";
    EXPECT_EQ(details_SetTextIDX(details.get(), 3, title.c_str()), 0);
    // Changing the caller's string afterwards shows that the slot holds a copy and not the
    // pointer.
    title[0] = 'X';
    EXPECT_EQ(text_of(details.get(), 3), "Title");
    EXPECT_EQ(details_SetTextIDX(details.get(), 3, "A much longer title than before"), 0);
    // Skipping the 7 characters of "A much " gives a source that lies inside the slot's own
    // buffer, so the new copy has to be finished before the old text is released.
    EXPECT_EQ(details_SetTextIDX(details.get(), 3, details_GetText(details.get(), 3) + 7), 0)
        << "a text from inside its own slot";
    EXPECT_EQ(text_of(details.get(), 3), "longer title than before");
    EXPECT_EQ(details_SetTextIDX(details.get(), 23, "last"), 0);
    EXPECT_EQ(details_GetNumInUse(details.get()), 2);
    // An empty text clears the slot: it reads back as null and the number in use drops from 2 to
    // 1.
    EXPECT_EQ(details_SetTextIDX(details.get(), 3, ""), 0);
    EXPECT_EQ(details_GetText(details.get(), 3), nullptr);
    EXPECT_EQ(details_GetNumInUse(details.get()), 1);

    // Slots run from 0 to 23, so 24 is the first index past the end.
    EXPECT_EQ(details_SetTextIDX(details.get(), 24, "x"), -1);
    EXPECT_EQ(details_SetTextIDX(details.get(), -1, "x"), -1);
    EXPECT_EQ(details_SetTextIDX(nullptr, 0, "x"), -1);
    EXPECT_EQ(details_GetText(details.get(), 24), nullptr);
    EXPECT_EQ(details_GetText(nullptr, 0), nullptr);

    klv::platform::FaultPlanScope faults;
    // Makes the next allocation fail, which is the one for the replacement text in slot 23.
    klv::platform::fault_fail_allocation(1);
    EXPECT_EQ(details_SetTextIDX(details.get(), 23, "a longer last text"), -1);
    EXPECT_EQ(text_of(details.get(), 23), "last") << "a failed copy keeps the old text";
}

TEST(Details, CopyAndCompare) {
    Details a(details_Allocate());
    Details b(details_Allocate());
    details_SetTextIDX(a.get(), 0, "one");
    details_SetTextIDX(a.get(), 5, "five");
    details_SetTextIDX(b.get(), 1, "kept");
    details_SetTextIDX(b.get(), 5, "old");
    // The comparison answers 1 for equal tables and 0 for different ones, unlike strcmp.
    EXPECT_EQ(details_CompareAll(a.get(), b.get()), 0);
    // With a last argument of 1, slots that are empty in the source leave the target alone: slot 1
    // stays "kept", while slot 5 changes from "old" to "five".
    EXPECT_EQ(details_CopyAll(b.get(), a.get(), 1), 0);
    EXPECT_EQ(text_of(b.get(), 1), "kept");
    EXPECT_EQ(text_of(b.get(), 5), "five");
    EXPECT_EQ(details_CompareAll(a.get(), b.get()), 0) << "an empty slot differs from a text";
    // With 0 the target becomes an exact copy, so slot 1, empty in the source, is cleared as well.
    EXPECT_EQ(details_CopyAll(b.get(), a.get(), 0), 0);
    EXPECT_EQ(details_GetText(b.get(), 1), nullptr);
    EXPECT_EQ(details_CompareAll(a.get(), b.get()), 1);
    details_SetTextIDX(b.get(), 0, "One");
    EXPECT_EQ(details_CompareAll(a.get(), b.get()), 0) << "case sensitive";
    EXPECT_EQ(details_CompareAll(nullptr, nullptr), 1);
    EXPECT_EQ(details_CompareAll(a.get(), nullptr), 0);
    EXPECT_EQ(details_CopyAll(nullptr, a.get(), 0), 0);
    // Copying a table onto itself must not clear a slot before reading it; "five" has to survive.
    EXPECT_EQ(details_CopyAll(a.get(), a.get(), 0), 0);
    EXPECT_EQ(text_of(a.get(), 5), "five");
}

TEST(Details, SoftwareStamp) {
    struct Case {
        const char* before;
        int32_t force;
        const char* after;
    };
    // The part before the first semicolon is kept and what follows it is replaced by the program's
    // own stamp. If that first part is the stamp already, it stands alone. An empty slot is filled
    // only when force is 1, and an empty first part still counts as a part, so ";Other" keeps its
    // leading semicolon.
    const Case cases[] = {
        {"Editor 2.1;Other 1.0", 0, "Editor 2.1;Kalvora 4.0"},
        {"Kalvora 4.0;Other", 0, "Kalvora 4.0"},
        {"Kalvora 4.0", 1, "Kalvora 4.0"},
        {"Editor", 1, "Editor;Kalvora 4.0"},
        {";Other", 0, ";Kalvora 4.0"},
        {nullptr, 0, "(null)"},
        {nullptr, 1, "Kalvora 4.0"},
    };
    for (const Case& c : cases) {
        Details details(details_Allocate());
        details_SetTextIDX(details.get(), KLV_DETAILS_SOFTWARE_SLOT, c.before);
        EXPECT_EQ(details_UpdateISFT(details.get(), c.force), 0);
        EXPECT_EQ(text_of(details.get(), KLV_DETAILS_SOFTWARE_SLOT), c.after)
            << (c.before ? c.before : "(null)");
    }
    EXPECT_EQ(details_UpdateISFT(nullptr, 1), 0);
}

TEST(Details, LongSoftwareTextIsShortenedToTheWorkArea) {
    Details details(details_Allocate());
    // 3000 characters exceed the work area. The result has 1023 characters, of which the 12 of the
    // stamp with its semicolon are kept whole, so the old name is cut to 1023 - 12 = 1011.
    const std::string longName(3000, 'n');
    details_SetTextIDX(details.get(), KLV_DETAILS_SOFTWARE_SLOT, longName.c_str());
    details_UpdateISFT(details.get(), 0);
    const std::string stamped = text_of(details.get(), KLV_DETAILS_SOFTWARE_SLOT);
    EXPECT_EQ(stamped.size(), 1023u);
    EXPECT_EQ(stamped.substr(stamped.size() - 12), ";Kalvora 4.0");
    EXPECT_EQ(stamped.find_first_not_of('n'), 1011u);
}

TEST(DisplayList, EntriesOfTextAndBitmap) {
    List list(displist_Create());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(displist_GetItem(list.get(), KLV_CF_TEXT), 0);
    EXPECT_EQ(displist_GetItem(list.get(), KLV_CF_DIB), 1);
    // A type the list does not hold gives -3, which differs from the -1 for a null list.
    EXPECT_EQ(displist_GetItem(list.get(), 2), -3);
    EXPECT_EQ(displist_GetItem(nullptr, 1), -1);

    EXPECT_EQ(displist_SetItem(list.get(), KLV_CF_TEXT, 5, "hello"), 0);
    EXPECT_EQ(list->items[0].size, 5u);
    EXPECT_EQ(std::memcmp(list->items[0].data, "hello", 5), 0);
    EXPECT_EQ(displist_SetItem(list.get(), KLV_CF_TEXT, 2, "hi"), 0);
    EXPECT_EQ(list->items[0].size, 2u);
    EXPECT_EQ(displist_SetItem(list.get(), 3, 2, "hi"), -3);
    EXPECT_EQ(displist_SetItem(nullptr, 1, 2, "hi"), -1);
    {
        klv::platform::FaultPlanScope faults;
        klv::platform::fault_fail_allocation(1);
        // The entry had no data before, and a failed allocation must leave it that way.
        EXPECT_EQ(displist_SetItem(list.get(), KLV_CF_DIB, 4, "bits"), -2);
        EXPECT_EQ(list->items[1].data, nullptr);
    }
    EXPECT_EQ(displist_SetItem(list.get(), KLV_CF_DIB, 4, "bits"), 0);
    // Freeing drops the data but not the sizes, so a nonzero size does not prove that data is
    // present; the pointer has to be checked.
    EXPECT_EQ(displist_Free(list.get()), 0);
    EXPECT_EQ(list->items[0].data, nullptr);
    EXPECT_EQ(list->items[1].size, 4u) << "sizes are kept";
    EXPECT_EQ(displist_Free(nullptr), -1);
    EXPECT_EQ(displist_SetItem(list.get(), KLV_CF_DIB, 0, "bits"), 0);
    EXPECT_EQ(list->items[1].size, 0u);
    displist_Destroy(nullptr);
}

// Builds a DISP chunk whose body is a 32-bit little-endian type followed by the data. A
// declaredSize other than the default lets the header claim a length that the body does not have.
Bytes disp(uint32_t type, const Bytes& data, int64_t declaredSize = -1) {
    Bytes body;
    append_le32(body, type);
    append(body, data);
    return chunk("DISP", body, declaredSize);
}

class DispChunks : public ::testing::Test {
protected:
    File open(const Bytes& bytes) { return open_bytes(dir.file("d.riff"), bytes); }
    TempDir dir;
    List list{displist_Create()};
    klv::platform::FaultPlanScope faults;
};

TEST_F(DispChunks, ReadsOnlyTheTypesTheListHolds) {
    Bytes chunks = disp(2, text_bytes("other"));
    // An unrelated chunk with an odd length of 3: the reader must step over its padding to find
    // the next header.
    append(chunks, chunk("junk", Bytes(3)));
    append(chunks, disp(KLV_CF_TEXT, text_bytes("first")));
    append(chunks, disp(KLV_CF_DIB, Bytes(6, 1)));
    append(chunks, disp(KLV_CF_DIB, Bytes(3, 2)));
    File file = open(chunks);
    int32_t remaining = static_cast<int32_t>(chunks.size());
    ASSERT_EQ(riff_ReadDispList(file.get(), list.get(), &remaining), 0);
    // Reading goes on until fewer than 8 bytes remain, which is too few for another chunk header.
    EXPECT_LT(remaining, 8);
    EXPECT_EQ(position(file), 0);
    ASSERT_EQ(list->items[0].size, 5u);
    EXPECT_EQ(std::memcmp(list->items[0].data, "first", 5), 0);
    ASSERT_EQ(list->items[1].size, 3u) << "the second bitmap replaces the first";
    EXPECT_EQ(static_cast<uint8_t*>(list->items[1].data)[2], 2);
}

TEST_F(DispChunks, WritesPaddedChunksAndReportsTheCount) {
    displist_SetItem(list.get(), KLV_CF_TEXT, 5, "hello");
    File file = open({});
    int32_t written = 0;
    ASSERT_EQ(riff_WriteDispList(file.get(), list.get(), &written), 0);
    // 8 header bytes, 4 for the type and 5 of text make 17, and a pad byte makes 18. The size
    // field says 9 because it counts neither header nor padding.
    EXPECT_EQ(written, 18);
    const Bytes bytes = read_file_bytes(dir.file("d.riff"));
    Bytes expected = {'D', 'I', 'S', 'P', 9, 0, 0, 0, 1, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0};
    EXPECT_EQ(bytes, expected);

    displist_SetItem(list.get(), KLV_CF_DIB, 4, "bits");
    riff_RestoreLocation(file.get(), 0);
    ASSERT_EQ(riff_WriteDispList(file.get(), list.get(), &written), 0);
    // The count belongs to this call and is not added to the earlier 18. The bitmap chunk has 8 +
    // 4 + 4 = 16 bytes and needs no padding.
    EXPECT_EQ(written, 18 + 16);
    List back(displist_Create());
    riff_RestoreLocation(file.get(), 0);
    int32_t remaining = written;
    ASSERT_EQ(riff_ReadDispList(file.get(), back.get(), &remaining), 0);
    EXPECT_EQ(back->items[1].size, 4u);
    EXPECT_EQ(std::memcmp(back->items[1].data, "bits", 4), 0);

    EXPECT_EQ(riff_WriteDispList(file.get(), nullptr, &written), -1);
    // A list of no entries is valid and writes nothing, whereas a count of 2 without an item array
    // is an argument error.
    DISPLAYLIST empty{0, nullptr};
    EXPECT_EQ(riff_WriteDispList(file.get(), &empty, &written), 0);
    DISPLAYLIST noEntries{2, nullptr};
    EXPECT_EQ(riff_WriteDispList(file.get(), &noEntries, &written), -1);
}

TEST_F(DispChunks, EveryShortWriteIsReported) {
    displist_SetItem(list.get(), KLV_CF_TEXT, 5, "hello");
    displist_SetItem(list.get(), KLV_CF_DIB, 4, "bits");
    File file = open({});
    for (uint32_t nth = 1; nth <= 5; ++nth) {
        klv::platform::fault_short_nth(FileOp::write, nth, 0);
        // An odd starting value shows whether the call touched the count before it failed.
        int32_t written = -7;
        EXPECT_EQ(riff_WriteDispList(file.get(), list.get(), &written), RIFF_ERR_WRITE) << nth;
        EXPECT_EQ(written, -7) << "no count after a failure";
        klv::platform::fault_plan_clear();
    }
    // The two chunks need 34 bytes, so a limit of 20 cannot hold both.
    klv::platform::fault_disk_full(20);
    EXPECT_EQ(riff_WriteDispList(file.get(), list.get(), nullptr), RIFF_ERR_WRITE);
}

TEST_F(DispChunks, DamagedChunksEmptyTheList) {
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t result;
    };
    Bytes truncatedData = disp(KLV_CF_TEXT, text_bytes("text that is cut"));
    // The body still claims 4 + 16 bytes, but only 10 of the 16 text bytes are left.
    truncatedData.resize(truncatedData.size() - 6);
    Bytes noFormat = chunk("DISP", {}, 40);
    // This lengthens the bare 8-byte header by two bytes, half of the four that the type needs.
    noFormat.resize(10);
    const Case cases[] = {
        {"data cut short", truncatedData, RIFF_ERR_READ},
        {"claims gigabytes", disp(KLV_CF_TEXT, text_bytes("tiny"), 0x7FFFFFF0), RIFF_ERR_READ},
        {"format cut short", noFormat, RIFF_ERR_READ},
    };
    for (const Case& c : cases) {
        // The old bitmap and the good chunk placed ahead of the damaged one give the reader
        // something to discard on failure.
        displist_SetItem(list.get(), KLV_CF_DIB, 4, "keep");
        Bytes bytes = disp(KLV_CF_DIB, Bytes(2, 9));
        append(bytes, c.bytes);
        File file = open(bytes);
        // A limit beyond the end of the file makes the file itself run out first.
        int32_t remaining = 0x10000;
        EXPECT_EQ(riff_ReadDispList(file.get(), list.get(), &remaining), c.result) << c.name;
        EXPECT_EQ(list->items[0].data, nullptr) << c.name;
        EXPECT_EQ(list->items[1].data, nullptr) << c.name << ": a half-read list is emptied";
        EXPECT_EQ(position(file), 0) << c.name;
    }
}

TEST_F(DispChunks, HeaderErrorsAndArguments) {
    Bytes bytes = disp(KLV_CF_TEXT, text_bytes("ok"));
    // A size with the top bit set does not fit a signed 32-bit length. Unlike a failed read, this
    // error keeps what was already read.
    append(bytes, chunk("bad ", {}, 0x80000000u));
    File file = open(bytes);
    int32_t remaining = 1000;
    EXPECT_EQ(riff_ReadDispList(file.get(), list.get(), &remaining), RIFF_ERR_SIZE_FIELD);
    EXPECT_EQ(list->items[0].size, 2u) << "complete chunks before a bad header are kept";
    Bytes small = chunk("DISP", {}, 2);
    append(small, Bytes{1, 0});
    File tiny = open_bytes(dir.file("tiny.riff"), small);
    remaining = static_cast<int32_t>(small.size());
    EXPECT_EQ(riff_ReadDispList(tiny.get(), list.get(), &remaining), 0)
        << "a DISP chunk too small for its format is skipped";

    EXPECT_EQ(riff_ReadDispList(file.get(), nullptr, &remaining), -1);
    EXPECT_EQ(riff_ReadDispList(file.get(), list.get(), nullptr), -1);
    DISPLAYLIST empty{0, nullptr};
    // With no entries to fill, the call succeeds before the missing count matters.
    EXPECT_EQ(riff_ReadDispList(file.get(), &empty, nullptr), 0);
}

TEST_F(DispChunks, OutOfMemoryEmptiesTheList) {
    displist_SetItem(list.get(), KLV_CF_DIB, 4, "keep");
    File file = open(disp(KLV_CF_TEXT, text_bytes("text")));
    // Armed after the file is written, so the failing allocation is the reader's. The old bitmap
    // is dropped too, although the chunk held text.
    klv::platform::fault_fail_allocation(1);
    int32_t remaining = 16;
    EXPECT_EQ(riff_ReadDispList(file.get(), list.get(), &remaining), -2);
    EXPECT_EQ(list->items[1].data, nullptr);
    EXPECT_EQ(position(file), 0);
}

} // namespace
