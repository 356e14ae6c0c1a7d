/*
 * Tests the playlist, whose entries are copies of regions that also hold the index of their source
 * region as a link. Regions are created first and copied over with edlCopyTopl; playlist entries
 * can then be copied, moved or deleted on their own. Because links are indexes, inserting or
 * deleting a region requires renumbering them, which is followed through a long chain of changes
 * on one document. The last test repeats the copying calls with allocations failing one at a time
 * and expects either the finished result or an untouched list.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "klv_regions.h"
#include "platform/fault_plan.h"
#include "regions_fixture.h"

namespace {

using namespace klv::test;
namespace pf = klv::platform;

// A document with regions r0..r(n-1) at 100 * i .. 100 * i + 50.
void add_regions(Document& doc, int32_t count) {
    // The starts lie 100 apart, so a start value found in a playlist entry tells which region it
    // came from.
    for (int32_t i = 0; i < count; ++i) {
        doc.add_region(100 * i, 100 * i + 50, ("r" + std::to_string(i)).c_str());
    }
}

TEST(Playlist, EntriesCopyTheirRegion) {
    Document doc;
    add_regions(doc, 3);
    INFOITEM* region = edlGetEntry(&doc.pcm, 1);
    for (int32_t word = 4; word < 14; ++word) {
        // Marker values show which words the copy carries over and which it sets itself: words 8
        // to 13 must arrive unchanged, while the kernel word and word 7 must come out as 0.
        region->word[word] = 1000 + word;
    }
    // A target of -1 appends, a valid index inserts before that entry, and an index past the end
    // appends too. The list grows from r1 to r2, r1 and then to r2, r1, r0.
    ASSERT_EQ(edlCopyTopl(&doc.pcm, 1, -1), 0);
    ASSERT_EQ(edlCopyTopl(&doc.pcm, 2, 0), 0) << "before entry 0";
    ASSERT_EQ(edlCopyTopl(&doc.pcm, 0, 7), 0) << "past the end: appended";
    EXPECT_EQ(texts(doc.pl()), (std::vector<std::string>{"r2", "r1", "r0"}));
    EXPECT_EQ(doc.links(), (std::vector<int32_t>{2, 1, 0}));
    const INFOITEM* entry = plGetEntry(&doc.pcm, 1);
    EXPECT_EQ(entry->word[KV_INFO_TYPE], KV_EDL_REGION);
    EXPECT_EQ(entry->word[KV_INFO_KEY], 2);
    EXPECT_EQ(entry->word[KV_INFO_START], 100);
    EXPECT_EQ(entry->word[KV_INFO_END], 150);
    EXPECT_EQ(entry->word[KV_PL_FROM_EDL], 1);
    EXPECT_EQ(entry->word[KV_PL_LINK], 1);
    EXPECT_EQ(entry->word[KV_INFO_KERNEL_WORD], 0);
    EXPECT_EQ(entry->word[KV_PL_WORD7], 0);
    for (int32_t word = 8; word < 14; ++word) {
        EXPECT_EQ(entry->word[word], 1000 + word) << "word " << word;
    }
    EXPECT_EQ(entry->word[KV_INFO_TEXT_LENGTH], 3);

    EXPECT_EQ(edlCopyTopl(&doc.pcm, 3, -1), -1);
    EXPECT_EQ(edlCopyTopl(&doc.pcm, -1, -1), -1);
    // The name "r0" needs a length of 3 with its terminator. At 2 the region is refused, and the
    // playlist keeps its three entries.
    edlGetEntry(&doc.pcm, 0)->word[KV_INFO_TEXT_LENGTH] = 2;
    EXPECT_EQ(edlCopyTopl(&doc.pcm, 0, -1), KVERR_FORMAT) << "a name without its terminator";
    EXPECT_EQ(plGetCount(&doc.pcm), 3);
    EXPECT_EQ(plCopyTopl(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(plGetEntry(&doc.pcm, -1), nullptr);
}

// One call of plCopyTopl on the list A, B, C, D, with the result and order expected afterwards; a
// nonzero move drops the source entry.
struct CopyCase {
    int32_t from, to, move;
    int32_t result;
    std::vector<std::string> order;
};

// The target index refers to the list before the source is removed. Moving 0 to 3 puts A in front
// of D and gives B, C, A, D, and moving 3 to 3 changes nothing. A source of 4 is out of range and
// leaves the list alone.
TEST(Playlist, CopyAndMoveEntries) {
    const std::vector<CopyCase> cases = {
        {0, -1, 0, 0, {"A", "B", "C", "D", "A"}}, {1, 0, 0, 0, {"B", "A", "B", "C", "D"}},
        {1, 0, 1, 0, {"B", "A", "C", "D"}},       {0, 3, 1, 0, {"B", "C", "A", "D"}},
        {2, -1, 1, 0, {"A", "B", "D", "C"}},      {3, 3, 1, 0, {"A", "B", "C", "D"}},
        {1, 9, 1, 0, {"A", "C", "D", "B"}},       {4, 0, 0, -1, {"A", "B", "C", "D"}},
    };
    for (const CopyCase& c : cases) {
        Document doc;
        add_regions(doc, 1);
        for (int32_t i = 0; i < 4; ++i) {
            ASSERT_EQ(edlCopyTopl(&doc.pcm, 0, -1), 0);
            // The four entries are copies of the same region, so they are renamed A to D to make
            // their order visible.
            ASSERT_NE(
                Info_ModifySectionText(doc.pl(), i, nullptr, std::string(1, char('A' + i)).c_str()),
                nullptr);
        }
        EXPECT_EQ(plCopyTopl(&doc.pcm, c.from, c.to, c.move), c.result);
        EXPECT_EQ(texts(doc.pl()), c.order) << c.from << " to " << c.to << " move " << c.move;
    }

    Document doc;
    add_regions(doc, 1);
    const std::string longName(2000, 'n');
    ASSERT_NE(Info_ModifySectionText(doc.edl(), 0, nullptr, longName.c_str()), nullptr);
    ASSERT_EQ(edlCopyTopl(&doc.pcm, 0, -1), 0);
    ASSERT_EQ(plCopyTopl(&doc.pcm, 0, -1, 0), 0);
    EXPECT_EQ(texts(doc.pl()), (std::vector<std::string>{longName, longName}))
        << "names are copied whole";
}

TEST(Playlist, LinksAcrossChangesOfTheRegionsList) {
    Document doc;
    add_regions(doc, 4);
    for (const int32_t link : {1, 2, 3}) {
        ASSERT_EQ(edlCopyTopl(&doc.pcm, link, -1), 0);
    }
    // Links above the deleted index drop by one while an equal link stays, so 1, 2, 3 becomes 1,
    // 2, 2. Entry 1 now dangles, yet its link looks the same as that of entry 2, which was
    // renumbered properly. This is why the caller has to remove the dangling entry itself.
    EXPECT_EQ(edlDeleteEntry(&doc.pcm, 2), 0);
    EXPECT_EQ(doc.links(), (std::vector<int32_t>{1, 2, 2})) << "a link to the deleted entry stays";
    EXPECT_EQ(plIsEDLEntryPresent(&doc.pcm, 2), 1);
    EXPECT_EQ(plIsEDLEntryPresent(&doc.pcm, 0), 0);
    EXPECT_EQ(plDeleteEntry(&doc.pcm, 1), 0) << "the host resolves the dangling link";
    EXPECT_EQ(plDeleteEntry(&doc.pcm, 2), -1);
    EXPECT_EQ(doc.links(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(texts(doc.pl()), (std::vector<std::string>{"r1", "r3"}));

    EXPECT_EQ(edlDeleteEntry(&doc.pcm, 0), 0);
    EXPECT_EQ(doc.links(), (std::vector<int32_t>{0, 1}));
    // With 0 as the last argument, links at or above the index go up by one: 0, 1 becomes 0, 2,
    // and the call at index 0 then gives 1, 3. Only the links change here; no region is inserted.
    EXPECT_EQ(plUpdateLinks(&doc.pcm, 1, 0), 0) << "an entry inserted at 1";
    EXPECT_EQ(doc.links(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(plUpdateLinks(&doc.pcm, 0, 0), 0);
    EXPECT_EQ(doc.links(), (std::vector<int32_t>{1, 3}));

    // r1 and r3 are entries 0 and 1 of the regions list now; relink to them.
    plGetEntry(&doc.pcm, 0)->word[KV_PL_LINK] = 1;
    ASSERT_EQ(edlCopyTopl(&doc.pcm, 1, -1), 0);
    INFOITEM* region = edlGetEntry(&doc.pcm, 1);
    region->word[KV_INFO_START] = 7;
    region->word[KV_INFO_END] = 9;
    // Edits to a region reach the playlist only through this call, which rewrites the entries
    // linked to the given index. The middle entry, linked to 3, keeps its start of 300.
    EXPECT_EQ(plUpdateEntryChangeEDL(&doc.pcm, 1), 0);
    for (int32_t index : {0, 2}) {
        EXPECT_EQ(plGetEntry(&doc.pcm, index)->word[KV_INFO_START], 7);
        EXPECT_EQ(plGetEntry(&doc.pcm, index)->word[KV_INFO_END], 9);
    }
    EXPECT_EQ(plGetEntry(&doc.pcm, 1)->word[KV_INFO_START], 300) << "linked elsewhere";
    EXPECT_EQ(plUpdateEntryChangeEDL(&doc.pcm, 2), -1);

    EXPECT_EQ(edlDeleteAll(&doc.pcm), 0);
    EXPECT_EQ(plGetCount(&doc.pcm), 3) << "the playlist is the host's to clear";
    EXPECT_EQ(plDeleteAll(&doc.pcm), 0);
    EXPECT_EQ(plGetCount(&doc.pcm), 0);
}

TEST(Playlist, CopiesUnderEveryAllocationFailure) {
    using Call = std::function<int32_t(PCM&)>;
    const std::vector<std::pair<const char*, Call>> calls = {
        {"edl copy", [](PCM& pcm) { return edlCopyTopl(&pcm, 1, 0); }},
        {"pl copy", [](PCM& pcm) { return plCopyTopl(&pcm, 0, -1, 0); }},
        {"pl move", [](PCM& pcm) { return plCopyTopl(&pcm, 1, 0, 1); }},
    };
    for (const bool withPlaylist : {false, true}) {
        for (const auto& [name, call] : calls) {
            // The other two calls need existing playlist entries. Comparing with a std::string
            // checks the characters and not the pointers.
            if (!withPlaylist && name != std::string("edl copy")) {
                continue;
            }
            // Both runs start from the same state, so an allocation number found in the counting
            // run refers to the same allocation in the failing run.
            const auto prepare = [&](Document& doc) {
                add_regions(doc, 2);
                if (withPlaylist) {
                    ASSERT_EQ(edlCopyTopl(&doc.pcm, 0, -1), 0);
                    ASSERT_EQ(edlCopyTopl(&doc.pcm, 1, -1), 0);
                }
            };
            uint32_t allocations = 0;
            std::vector<std::string> done;
            {
                Document doc;
                prepare(doc);
                // Opened after the setup, so the count covers the tested call alone.
                pf::FaultPlanScope faults;
                ASSERT_EQ(call(doc.pcm), 0) << name;
                allocations = pf::fault_allocation_count();
                done = texts(doc.pl());
            }
            ASSERT_GT(allocations, 0u);
            // A fresh document for each number lets the call fail once at each of its allocations
            // in turn.
            for (uint32_t failing = 1; failing <= allocations; ++failing) {
                Document doc;
                prepare(doc);
                const std::vector<ListItem> before = snapshot(doc.pl());
                // On failure the old block has to stay in place, so the pointer is compared as
                // well as the contents.
                void* list = doc.pcm.playList;
                pf::FaultPlanScope faults;
                pf::fault_fail_allocation(failing);
                const int32_t result = call(doc.pcm);
                if (result == 0) {
                    // Only a shrinking block may fail without harm: the move is done.
                    EXPECT_EQ(texts(doc.pl()), done) << name << ", allocation " << failing;
                    continue;
                }
                EXPECT_EQ(result, KVERR_NOMEM) << name << ", allocation " << failing;
                EXPECT_EQ(doc.pcm.playList, list);
                EXPECT_EQ(snapshot(doc.pl()), before) << name << ", allocation " << failing;
            }
        }
    }
}

} // namespace
