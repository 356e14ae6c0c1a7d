/*
 * Checks the regions list of a document: adding, finding and deleting entries, default names, and
 * limiting positions to the document's length. The tests build a Document from the fixture, change
 * its list through the edl functions and read it back by index, by key or as a snapshot. Expected
 * names are put together with the kernel's own position formatter, so they hold for a format whose
 * text is not spelled out here. One test repeats the same add with a different allocation failing
 * each time and compares the list before and after.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "klv_regions.h"
#include "platform/fault_plan.h"
#include "regions_fixture.h"

namespace {

using namespace klv::test;
namespace pf = klv::platform;

// The function has to return the buffer it was given, which is checked here for each name made.
std::string default_name(const PCM& pcm, int32_t type, int32_t start, int32_t end) {
    const INFOITEM entry = header_of(type, start, end);
    std::array<char, KV_REGMARK_NAME_MAX> name{};
    EXPECT_EQ(KvCreateRegMarkName(&pcm, name.data(), &entry), name.data());
    return name.data();
}

std::string position(const PCM& pcm, int32_t at, int32_t code) {
    std::array<char, KV_POSITION_TEXT_MAX> text{};
    KvFormatStatusStringEx(&pcm, text.data(), static_cast<uint32_t>(at), code, 0, 0);
    return text.data();
}

// Keys are given as count + 1 and entries keep the order of adding, so in a fresh list the key is
// the index plus 1. The steps build on each other: later indexes depend on the entries added and
// deleted before.
TEST(RegionsList, AddFindAndDeleteInOrder) {
    Document doc;
    EXPECT_EQ(edlGetCount(&doc.pcm), 0);
    doc.add_marker(10, "one");
    doc.add_region(20, 30, "two");
    doc.add(KV_EDL_REGION_HOST, 40, 50, "three");
    EXPECT_EQ(texts(doc.edl()), (std::vector<std::string>{"one", "two", "three"}))
        << "entries are appended in the order of adding";
    for (int32_t index = 0; index < 3; ++index) {
        EXPECT_EQ(edlGetEntry(&doc.pcm, index)->word[KV_INFO_KEY], index + 1);
    }
    EXPECT_EQ(edlGetEntryType(&doc.pcm, 1), KV_EDL_REGION);
    EXPECT_EQ(edlGetEntryType(&doc.pcm, 3), -1);
    EXPECT_STREQ(edlGetEntryText(&doc.pcm, 2), "three");
    EXPECT_EQ(edlGetEntryText(&doc.pcm, -1), nullptr);

    // Gives the first entry the key that the fourth will get. With three entries the next key is 3
    // + 1 = 4 whether or not it is taken, so two entries then share key 4 and the search returns
    // the one at index 0.
    edlGetEntry(&doc.pcm, 0)->word[KV_INFO_KEY] = 4;
    INFOITEM header = header_of(KV_EDL_MARKER, 60, 0);
    ASSERT_EQ(edlAddEntry(&doc.pcm, &header, "four"), 0);
    EXPECT_EQ(header.word[KV_INFO_KEY], 4) << "count + 1, even with key 4 taken";
    // The length counts the terminator: 4 characters and 1. edlAddEntry writes it and the key back
    // into the caller's header.
    EXPECT_EQ(header.word[KV_INFO_TEXT_LENGTH], 5);
    int32_t index = 99;
    EXPECT_EQ(edlFindKey(&doc.pcm, 4, &index), edlGetEntry(&doc.pcm, 0)) << "the first match";
    EXPECT_EQ(index, 0);
    EXPECT_EQ(edlFindKey(&doc.pcm, 3, &index), edlGetEntry(&doc.pcm, 2));
    EXPECT_EQ(index, 2);
    // A miss sets index to -1, replacing the 2 left by the search before it.
    EXPECT_EQ(edlFindKey(&doc.pcm, 9, &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(edlFindKey(&doc.pcm, 2, nullptr), edlGetEntry(&doc.pcm, 1));

    ASSERT_NE(Info_ModifySectionText(doc.edl(), 1, nullptr, "renamed"), nullptr);
    EXPECT_STREQ(edlGetEntryText(&doc.pcm, 1), "renamed");

    // Four entries have indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(edlDeleteEntry(&doc.pcm, 4), -1);
    EXPECT_EQ(edlDeleteEntry(&doc.pcm, -1), -1);
    EXPECT_EQ(edlDeleteEntry(&doc.pcm, 1), 0);
    EXPECT_EQ(texts(doc.edl()), (std::vector<std::string>{"one", "three", "four"}));
    EXPECT_EQ(edlDeleteAll(&doc.pcm), 0);
    EXPECT_EQ(edlGetCount(&doc.pcm), 0);
    EXPECT_NE(doc.edl(), nullptr) << "the list stays, empty";

    EXPECT_EQ(edlAddEntry(nullptr, &header, "x"), -1);
    EXPECT_EQ(edlAddEntry(&doc.pcm, nullptr, "x"), -1);
    EXPECT_EQ(edlGetCount(nullptr), 0);
    EXPECT_EQ(edlGetEntry(nullptr, 0), nullptr);
    EXPECT_EQ(edlFindKey(nullptr, 1, &index), nullptr);
    EXPECT_EQ(edlDeleteEntry(nullptr, 0), -1);
}

// The first block counts the allocations of an add that succeeds; the loop then repeats the add
// and lets each of them fail in turn. The expected counts are exact, so a change in how entries
// are allocated shows up here.
TEST(RegionsList, AddingUnderEveryAllocationFailure) {
    for (const bool withList : {false, true}) {
        uint32_t allocations = 0;
        {
            Document doc;
            if (withList) {
                doc.add_marker(1, "kept");
            }
            // Starts after the setup, so that the marker's allocations are not part of the count.
            pf::FaultPlanScope faults;
            doc.add_region(5, 6, "new");
            allocations = pf::fault_allocation_count();
        }
        // One more is needed without a list, because the list itself has to be created.
        EXPECT_EQ(allocations, withList ? 2u : 3u);
        for (uint32_t failing = 1; failing <= allocations; ++failing) {
            Document doc;
            if (withList) {
                doc.add_marker(1, "kept");
            }
            const std::vector<ListItem> before = snapshot(doc.edl());
            void* list = doc.pcm.editList;
            INFOITEM header = header_of(KV_EDL_REGION, 5, 6);
            // Declared after doc and so destroyed before it: the planned failure is gone by the
            // time the document frees its lists.
            pf::FaultPlanScope faults;
            pf::fault_fail_allocation(failing);
            EXPECT_EQ(edlAddEntry(&doc.pcm, &header, "new"), KVERR_NOMEM) << failing;
            // Without a list this pointer is null and must stay null; with one, the old block must
            // still be in place.
            EXPECT_EQ(doc.pcm.editList, list) << failing;
            EXPECT_EQ(snapshot(doc.edl()), before) << failing;
            EXPECT_EQ(header.word[KV_INFO_KEY], 0) << "the header is left as it was";
        }
    }
}

TEST(RegionsList, DefaultNames) {
    Document doc(100000);
    // The end of 7 does not appear, since a marker's name uses only the start.
    EXPECT_EQ(default_name(doc.pcm, KV_EDL_MARKER, 100, 7), "Marker 100");
    EXPECT_EQ(default_name(doc.pcm, KV_EDL_REGION, 90, 160), "Region 90 to 160");
    EXPECT_EQ(default_name(doc.pcm, KV_EDL_REGION_HOST, 1, 2), "Region 1 to 2");
    // A type that is neither marker nor region is named like a region.
    EXPECT_EQ(default_name(doc.pcm, 7, 1, 2), "Region 1 to 2");
    doc.pcm.positionFormat = 6;
    EXPECT_EQ(default_name(doc.pcm, KV_EDL_MARKER, 44100, 0),
              "Marker " + position(doc.pcm, 44100, 6));
    EXPECT_EQ(default_name(doc.pcm, KV_EDL_REGION, 0, 88200),
              "Region " + position(doc.pcm, 0, 6) + " to " + position(doc.pcm, 88200, 6));

    std::array<char, KV_REGMARK_NAME_MAX> name{};
    name[0] = 'x';
    EXPECT_EQ(KvCreateRegMarkName(nullptr, name.data(), nullptr), name.data());
    EXPECT_STREQ(name.data(), "");
    EXPECT_EQ(KvCreateRegMarkName(&doc.pcm, nullptr, nullptr), nullptr);

    // A default name in any of the ten formats counts, whatever the document's own format.
    doc.pcm.positionFormat = 0;
    // Each pass adds one entry to a list that began empty, so the entry's index equals code.
    for (int32_t code = 0; code < 10; ++code) {
        const std::string text =
            "Region " + position(doc.pcm, 22050, code) + " to " + position(doc.pcm, 66150, code);
        doc.add_region(22050, 66150, text.c_str());
        EXPECT_EQ(KvIsRegMarkDefName(&doc.pcm, edlGetEntry(&doc.pcm, code)), 1) << text;
    }
    // Three near misses at indexes 10 to 12: a space after the name, a marker named like a region,
    // and a region whose name gives 7 as the end where the entry has 6.
    doc.add_marker(5, "Marker 5 ");
    doc.add_marker(5, "Region 5");
    doc.add_region(5, 6, "Region 5 to 7");
    for (int32_t index = 10; index < 13; ++index) {
        EXPECT_EQ(KvIsRegMarkDefName(&doc.pcm, edlGetEntry(&doc.pcm, index)), 0) << index;
    }
    doc.add_marker(5, "Marker 5");
    INFOITEM* damaged = edlGetEntry(&doc.pcm, 13);
    EXPECT_EQ(KvIsRegMarkDefName(&doc.pcm, damaged), 1);
    // "Marker 5" has 8 characters and its terminator is the ninth byte, so a length of 8 cuts the
    // terminator off.
    damaged->word[KV_INFO_TEXT_LENGTH] = 8;
    EXPECT_EQ(KvIsRegMarkDefName(&doc.pcm, damaged), 0) << "no terminator within its length";
    damaged->word[KV_INFO_TEXT_LENGTH] = 1000;
    EXPECT_EQ(KvIsRegMarkDefName(&doc.pcm, damaged), 1) << "the text is read within its block";
    EXPECT_EQ(KvIsRegMarkDefName(nullptr, damaged), 0);
}

// An entry before and after edlValidate. A start outside the document, even -1, becomes the last
// frame, 99 of 100. A region's end is lowered to the last frame and raised to the start if it lies
// before it, so 60 to 40 becomes 60 to 60. A marker's end is left alone, and with no frames the
// positions become 0.
struct ValidateCase {
    uint32_t frames;
    int32_t type, start, end;
    int32_t wantStart, wantEnd;
};

TEST(RegionsList, ValidateLimitsToTheDocument) {
    const ValidateCase cases[] = {
        {100, KV_EDL_MARKER, 99, 500, 99, 500},
        {100, KV_EDL_MARKER, 100, 0, 99, 0},
        {100, KV_EDL_MARKER, -1, 0, 99, 0},
        {100, KV_EDL_REGION, 10, 99, 10, 99},
        {100, KV_EDL_REGION, 50, 150, 50, 99},
        {100, KV_EDL_REGION, 120, 130, 99, 99},
        {100, KV_EDL_REGION_HOST, 60, 40, 60, 60},
        {0, KV_EDL_MARKER, 5, 0, 0, 0},
        {0, KV_EDL_REGION, 0, 0, 0, 0},
    };
    for (const ValidateCase& c : cases) {
        Document doc(c.frames);
        doc.add(c.type, c.start, c.end, "entry");
        // Copied before validating, so the playlist entry holds the same uncorrected positions and
        // shows whether the correction reaches it.
        ASSERT_EQ(edlCopyTopl(&doc.pcm, 0, -1), 0);
        // The return value has to tell whether anything was changed, so the expected value comes
        // from comparing input and output.
        const bool corrected = c.start != c.wantStart || c.end != c.wantEnd;
        EXPECT_EQ(edlValidate(&doc.pcm), corrected ? 1 : 0) << c.start << "-" << c.end;
        const INFOITEM* entry = edlGetEntry(&doc.pcm, 0);
        EXPECT_EQ(entry->word[KV_INFO_START], c.wantStart) << c.start << "-" << c.end;
        EXPECT_EQ(entry->word[KV_INFO_END], c.wantEnd) << c.start << "-" << c.end;
        const INFOITEM* copy = plGetEntry(&doc.pcm, 0);
        EXPECT_EQ(copy->word[KV_INFO_START], c.wantStart) << "the playlist follows";
        EXPECT_EQ(copy->word[KV_INFO_END], c.wantEnd);
    }
    EXPECT_EQ(edlValidate(nullptr), 0);
}

} // namespace
