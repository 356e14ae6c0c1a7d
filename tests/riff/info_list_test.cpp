/*
 * Checks lists of items stored as an array of pointers that ends in a null pointer, each item
 * being a fixed header with its text behind it. Calls that grow or shrink a list return the list
 * to use from then on, so the tests pass such results through keep, which moves ownership to the
 * returned pointer. A null result means that the call failed and the old list is still owned and
 * unchanged. The last test proves this by failing the allocations of the growing calls one at a
 * time and comparing snapshots.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "klv_regions.h"
#include "platform/fault_plan.h"
#include "regions_fixture.h"

namespace {

using namespace klv::test;
namespace pf = klv::platform;

struct ListFree {
    void operator()(INFOITEM** list) const { Info_DestroyList(list); }
};
using List = std::unique_ptr<INFOITEM*, ListFree>;

// Stores the result of a call that may move the list, keeping the old list on failure.
void keep(List& list, INFOITEM** result) {
    // On null the assertion returns from this helper, so the old list stays owned and will still
    // be destroyed.
    ASSERT_NE(result, nullptr);
    (void)list.release();
    // The old pointer was released first because the call may have moved the array, or returned
    // the same one; a plain reset could destroy a list that is gone or still in use.
    list.reset(result);
}

// An item taken out of a list of its own, for filling a slot made by Info_InsertSpot.
INFOITEM* detached_item(const char* text) {
    INFOITEM** list = Info_CreateList();
    INFOITEM header{};
    list = Info_AddSectionItem(list, &header, text);
    INFOITEM* item = list[0];
    // With its first pointer cleared the list counts as empty, so destroying it leaves the item
    // alive and the caller owns it.
    list[0] = nullptr;
    Info_DestroyList(list);
    return item;
}

// Appends the items in the given order without sorting; the number becomes the start position in
// the header.
List list_of(const std::vector<std::pair<int32_t, std::string>>& items) {
    List list(Info_CreateList());
    for (const auto& [start, text] : items) {
        INFOITEM header = header_of(0, start, 0);
        keep(list, Info_AddSectionItem(list.get(), &header, text.c_str()));
    }
    return list;
}

TEST(InfoList, ItemsAreAHeaderAndTheirText) {
    List list(Info_CreateList());
    ASSERT_TRUE(list);
    EXPECT_EQ(list.get()[0], nullptr) << "the empty list is one null pointer";
    EXPECT_EQ(Info_GetCount(list.get()), 0);
    // The size includes the closing null pointer: one pointer for an empty list, three for two
    // items.
    EXPECT_EQ(Info_GetSize(list.get()), static_cast<int32_t>(sizeof(INFOITEM*)));
    EXPECT_EQ(Info_GetItem(list.get(), 0), nullptr);

    INFOITEM header{};
    for (int32_t word = 0; word < KV_INFO_WORDS; ++word) {
        // A different value in each word makes a misplaced or missing word show up.
        header.word[word] = 100 + word;
    }
    keep(list, Info_AddSectionItem(list.get(), &header, "Intro"));
    // The length counts the terminator: "Intro" has 5 characters and is stored as 6.
    EXPECT_EQ(header.word[KV_INFO_TEXT_LENGTH], 6) << "the caller's record learns the length";
    INFOITEM* item = Info_GetItem(list.get(), 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(list.get()[1], nullptr);
    EXPECT_EQ(Info_GetItemText(item), reinterpret_cast<char*>(item) + 60);
    EXPECT_STREQ(Info_GetItemText(item), "Intro");
    for (int32_t word = 0; word < 14; ++word) {
        // Adding an item copies the header but clears word 6, whatever the caller had in it.
        EXPECT_EQ(item->word[word], word == 6 ? 0 : 100 + word) << "word " << word;
    }
    EXPECT_EQ(item->word[KV_INFO_TEXT_LENGTH], 6);

    keep(list, Info_AddSectionItem(list.get(), &header, nullptr));
    EXPECT_STREQ(Info_GetItemText(Info_GetItem(list.get(), 1)), "") << "a null text is empty";
    EXPECT_EQ(Info_GetItem(list.get(), 1)->word[KV_INFO_TEXT_LENGTH], 1);
    EXPECT_EQ(Info_GetCount(list.get()), 2);
    EXPECT_EQ(Info_GetSize(list.get()), static_cast<int32_t>(3 * sizeof(INFOITEM*)));
    EXPECT_EQ(Info_GetItem(list.get(), 2), nullptr);
    EXPECT_EQ(Info_GetItem(list.get(), -1), nullptr);

    EXPECT_EQ(Info_GetCount(nullptr), 0);
    EXPECT_EQ(Info_GetItem(nullptr, 0), nullptr);
    EXPECT_EQ(Info_GetItemText(nullptr), nullptr);
    EXPECT_EQ(Info_AddSectionItem(nullptr, &header, "x"), nullptr);
    EXPECT_EQ(Info_AddSectionItem(list.get(), nullptr, "x"), nullptr);
    Info_DestroyList(nullptr);
}

TEST(InfoList, InsertionPlaces) {
    List list = list_of({{1, "a"}, {2, "b"}, {3, "c"}});
    INFOITEM header = header_of(0, 9, 0);
    // An insertion needs an existing item to go in front of, so appending through this call is
    // refused unless the list is empty.
    EXPECT_EQ(Info_InsertSectionItem(list.get(), 3, &header, "x"), nullptr)
        << "an index equal to the count fails";
    EXPECT_EQ(Info_InsertSectionItem(list.get(), -1, &header, "x"), nullptr);
    keep(list, Info_InsertSectionItem(list.get(), 0, &header, "first"));
    // The list is now first, a, b, c, so index 3 is the place of "c".
    keep(list, Info_InsertSectionItem(list.get(), 3, &header, "before c"));
    EXPECT_EQ(texts(list.get()), (std::vector<std::string>{"first", "a", "b", "before c", "c"}));

    List empty(Info_CreateList());
    keep(empty, Info_InsertSectionItem(empty.get(), 7, &header, "only"));
    EXPECT_EQ(texts(empty.get()), std::vector<std::string>{"only"})
        << "an empty list takes any index";

    // Unlike the item insertion, a spot may be opened at the index equal to the count, here 5,
    // behind the last item.
    keep(list, Info_InsertSpot(list.get(), 5));
    EXPECT_EQ(Info_GetCount(list.get()), 5) << "the new slot is null until the caller fills it";
    EXPECT_EQ(list.get()[6], nullptr);
    list.get()[5] = detached_item("end");
    keep(list, Info_InsertSpot(list.get(), 1));
    // Counting stops at the first null pointer, so the gap at index 1 hides the items behind it.
    // The gap has to be filled before the list is used normally again.
    EXPECT_EQ(Info_GetCount(list.get()), 1);
    list.get()[1] = detached_item("second");
    EXPECT_EQ(texts(list.get()),
              (std::vector<std::string>{"first", "second", "a", "b", "before c", "c", "end"}));
    // The list holds 7 items by now, so 8 lies beyond the last permitted spot.
    EXPECT_EQ(Info_InsertSpot(list.get(), 8), nullptr);
    EXPECT_EQ(Info_InsertSpot(list.get(), -1), nullptr);
    EXPECT_EQ(Info_InsertSpot(nullptr, 0), nullptr);
}

TEST(InfoList, SortedInsertKeepsArrivalOrderOfEqualStarts) {
    List list = list_of({{5, "five"}, {5, "five again"}, {7, "seven"}});
    INFOITEM header = header_of(0, 5, 0);
    // The new item goes in front of the first larger start, so it lands behind both older fives
    // and before 7.
    keep(list, Info_AddSectionItemSorted(list.get(), &header, "new five"));
    // A negative start sorts to the front, which holds only if starts are compared as signed
    // numbers.
    header.word[KV_INFO_START] = -3;
    keep(list, Info_AddSectionItemSorted(list.get(), &header, "negative"));
    header.word[KV_INFO_START] = 8;
    keep(list, Info_AddSectionItemSorted(list.get(), &header, "eight"));
    EXPECT_EQ(texts(list.get()), (std::vector<std::string>{"negative", "five", "five again",
                                                           "new five", "seven", "eight"}));
}

TEST(InfoList, ModifyAndDelete) {
    List list = list_of({{1, "one"}, {2, "two"}, {3, "three"}});
    INFOITEM fallback{};
    // For an index out of range the caller's own fallback comes back, so null is left to mean a
    // failed allocation.
    EXPECT_EQ(Info_ModifySectionText(list.get(), 3, &fallback, "x"), &fallback);
    EXPECT_EQ(Info_ModifySectionText(list.get(), -1, &fallback, "x"), &fallback);
    // Set by hand because adding an item clears this word; changing the text must preserve it.
    Info_GetItem(list.get(), 1)->word[6] = 66;
    // The source is the tail of the text being replaced, so the new item must be complete before
    // the old one is freed.
    INFOITEM* item = Info_ModifySectionText(list.get(), 1, nullptr,
                                            Info_GetItemText(Info_GetItem(list.get(), 1)) + 1);
    ASSERT_NE(item, nullptr) << "a text from inside the item itself";
    EXPECT_EQ(Info_GetItem(list.get(), 1), item);
    EXPECT_STREQ(Info_GetItemText(item), "wo");
    EXPECT_EQ(item->word[KV_INFO_START], 2);
    EXPECT_EQ(item->word[6], 66) << "the item keeps its header";
    EXPECT_EQ(item->word[KV_INFO_TEXT_LENGTH], 3);
    item = Info_ModifySectionText(list.get(), 1, nullptr, "a much longer name than before");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->word[KV_INFO_TEXT_LENGTH], 31);

    INFOITEM** unchanged = list.get();
    // A bad index hands back the same list and not null, so the result of a deletion can be stored
    // without a special case.
    EXPECT_EQ(Info_DeleteItem(list.get(), 3), unchanged);
    EXPECT_EQ(Info_DeleteItem(list.get(), -1), unchanged);
    keep(list, Info_DeleteItem(list.get(), 1));
    EXPECT_EQ(texts(list.get()), (std::vector<std::string>{"one", "three"}));
    keep(list, Info_DeleteItem(list.get(), 1));
    keep(list, Info_DeleteItem(list.get(), 0));
    EXPECT_EQ(Info_GetCount(list.get()), 0);
    EXPECT_EQ(list.get()[0], nullptr);
}

// Every allocation of every growing call fails in turn: the call reports it and the list keeps
// its items; the leak check of the sanitizer build covers the rest.
TEST(InfoList, EveryAllocationFailureLeavesTheListAsItWas) {
    using Call = std::function<INFOITEM**(INFOITEM**)>;
    // Start 2 falls between the starts 1 and 3 used below, so the sorted insertion has to open a
    // gap in the middle.
    INFOITEM header = header_of(0, 2, 0);
    List spare(Info_CreateList()); // holds the item that fills a new spot
    // Must run before a failure is armed, because making the item allocates memory itself and
    // would use up or shift the planned failure.
    const auto refill_spare = [&] {
        if (spare.get()[0] == nullptr) {
            spare.get()[0] = detached_item("spot");
        }
    };
    const std::vector<std::pair<const char*, Call>> calls = {
        {"add", [&](INFOITEM** l) { return Info_AddSectionItem(l, &header, "new"); }},
        {"insert", [&](INFOITEM** l) { return Info_InsertSectionItem(l, 1, &header, "new"); }},
        {"sorted", [&](INFOITEM** l) { return Info_AddSectionItemSorted(l, &header, "new"); }},
        {"spot",
         [&](INFOITEM** l) {
             INFOITEM** grown = Info_InsertSpot(l, 0);
             if (grown != nullptr) {
                 // The item changes owner only once the spot exists. Clearing the spare's pointer
                 // then keeps two lists from freeing the same item; after a failure the spare
                 // still holds it.
                 grown[0] = spare.get()[0];
                 spare.get()[0] = nullptr;
             }
             return grown;
         }},
        {"modify",
         [&](INFOITEM** l) {
             // This call returns an item and not a list, so success is turned into the unchanged
             // list pointer to fit the others.
             return Info_ModifySectionText(l, 1, nullptr, "renamed") != nullptr ? l : nullptr;
         }},
    };
    for (const auto& [name, call] : calls) {
        List list = list_of({{1, "a"}, {3, "b"}});
        refill_spare();
        pf::FaultPlanScope faults;
        // A first run without failures counts the allocations of the call, which sets how many
        // rounds follow.
        keep(list, call(list.get()));
        const uint32_t allocations = pf::fault_allocation_count();
        pf::fault_plan_clear();
        // A count of zero would skip the loop below and let the test pass without checking a
        // failure.
        ASSERT_GT(allocations, 0u) << name;
        for (uint32_t failing = 1; failing <= allocations; ++failing) {
            List failed = list_of({{1, "a"}, {3, "b"}});
            const std::vector<ListItem> before = snapshot(failed.get());
            refill_spare();
            pf::fault_fail_allocation(failing);
            // The result must be null, so the original list is still owned by failed and is not
            // passed through keep.
            EXPECT_EQ(call(failed.get()), nullptr) << name << ", allocation " << failing;
            pf::fault_plan_clear();
            EXPECT_EQ(snapshot(failed.get()), before) << name << ", allocation " << failing;
        }
    }
    pf::FaultPlanScope faults;
    pf::fault_fail_allocation(1);
    EXPECT_EQ(Info_CreateList(), nullptr);
}

} // namespace
