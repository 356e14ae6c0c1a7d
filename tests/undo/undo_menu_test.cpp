// The Edit menu's Undo, Redo and Repeat items and the range descriptions.
#include <cstring>

#include "klv_position.h"
#include "undo_fixture.h"

namespace klv::test {
namespace {

// Commits one undo that holds a replace of 20 values, which is 10 stereo frames. A failed ASSERT
// leaves just this helper, so the failure is recorded but the calling test goes on.
void commit_named(UndoDocument& d, const char* name) {
    ASSERT_EQ(d.op(1), 0);
    ASSERT_EQ(d.op(2, 0, 20), 0);
    ASSERT_EQ(KvSetUndoText(&d.pcm, name), 0);
    ASSERT_EQ(KvUndoEndOldStyleUndo(&d.pcm), 0);
}

// The update is called once, while no undo exists yet. After that the commit, the undo and the
// redo each bring the items up to date themselves.
TEST(UndoMenu, ItemsFollowTheHistories) {
    UndoDocument d(100, 2, false);
    KvUndoUpdateMenuText(&d.pcm);
    EXPECT_EQ(d.item_text(UNDO_MENU_UNDO), "Can't &Undo\bCtrl+Z");
    EXPECT_TRUE(d.item_grey(UNDO_MENU_UNDO));
    commit_named(d, "Cut");
    EXPECT_EQ(d.item_text(UNDO_MENU_UNDO), "&Undo Cut\bCtrl+Z");
    EXPECT_FALSE(d.item_grey(UNDO_MENU_UNDO));
    EXPECT_EQ(d.item_text(UNDO_MENU_REDO), "Can't Re&do\bCtrl+Shift+Z");
    EXPECT_TRUE(d.item_grey(UNDO_MENU_REDO));
    EXPECT_STREQ(d.state().undoText, "Cut");
    // A second argument of 0 undoes and 1 redoes. The single entry moves from one history to the
    // other and takes its name along, so the item it leaves goes grey.
    ASSERT_EQ(KvUndoExecute(&d.pcm, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(d.item_text(UNDO_MENU_UNDO), "Can't &Undo\bCtrl+Z");
    EXPECT_TRUE(d.item_grey(UNDO_MENU_UNDO));
    EXPECT_EQ(d.item_text(UNDO_MENU_REDO), "Re&do Cut\bCtrl+Shift+Z");
    EXPECT_FALSE(d.item_grey(UNDO_MENU_REDO));
    EXPECT_STREQ(d.state().redoText, "Cut");
    ASSERT_EQ(KvUndoExecute(&d.pcm, 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(d.item_text(UNDO_MENU_UNDO), "&Undo Cut\bCtrl+Z");
    EXPECT_EQ(d.item_text(UNDO_MENU_REDO), "Can't Re&do\bCtrl+Shift+Z");
}

TEST(UndoMenu, LongNamesAndMissingMenusChangeNothing) {
    UndoDocument d(100, 2, false);
    commit_named(d, "Fade");
    const std::string longName(40, 'x');
    // Naming returns 0 even for 40 characters, as the helper asserts, but the item and undoText
    // keep the earlier name. The 39 characters below are the longest name that gets through.
    commit_named(d, longName.c_str());
    EXPECT_EQ(d.item_text(UNDO_MENU_UNDO), "&Undo Fade\bCtrl+Z");
    EXPECT_STREQ(d.state().undoText, "Fade");
    commit_named(d, std::string(39, 'y').c_str());
    EXPECT_EQ(d.item_text(UNDO_MENU_UNDO), "&Undo " + std::string(39, 'y') + "\bCtrl+Z");

    UndoDocument plain(100, 2, false, false);
    // This Edit menu has the Undo command but no Redo or Repeat item. The commit still succeeds,
    // yet the item's text and undoText stay as they were, and setting the repeat text fails.
    KLVHMENU bar = KlvHost_CreateMenu();
    KLVHMENU edit = KlvHost_CreatePopupMenu();
    KlvHost_AppendMenu(edit, KLV_MF_STRING, UNDO_MENU_UNDO, "Undo");
    KlvHost_AppendMenu(bar, KLV_MF_POPUP, edit, "Edit");
    KlvHost_SetWindowMenu(plain.frame, bar);
    commit_named(plain, "Cut");
    char text[64] = "";
    KlvHost_GetMenuString(edit, UNDO_MENU_UNDO, text, sizeof text, KLV_MF_BYCOMMAND);
    EXPECT_STREQ(text, "Undo");
    EXPECT_STREQ(plain.state().undoText, "");
    EXPECT_EQ(KvUndoSetRepeatMenuText(&plain.pcm, "Fade", 1, 1), KVUNDO_FAILED);
    KlvHost_DestroyMenu(bar);
}

// Setting the text enables the item at once, even with a first value of 0. The next menu update
// looks at repeatA and greys the item when that is 0, whatever repeatB holds. A null name clears
// repeatA although 3 was passed.
TEST(UndoMenu, RepeatItemIsAvailableOnlyWithItsFirstValue) {
    UndoDocument d(100, 2, false);
    ASSERT_EQ(KvUndoSetRepeatMenuText(&d.pcm, "Fade", 0, 5), 0);
    EXPECT_EQ(d.item_text(UNDO_MENU_REPEAT), "&Repeat Fade\bCtrl+Y");
    EXPECT_FALSE(d.item_grey(UNDO_MENU_REPEAT));
    EXPECT_EQ(d.pcm.repeatB, 5u);
    KvUndoUpdateMenuText(&d.pcm);
    EXPECT_EQ(d.item_text(UNDO_MENU_REPEAT), "Can't &Repeat\bCtrl+Y");
    EXPECT_TRUE(d.item_grey(UNDO_MENU_REPEAT));
    ASSERT_EQ(KvUndoSetRepeatMenuText(&d.pcm, "Normalize", 3, 0), 0);
    KvUndoUpdateMenuText(&d.pcm);
    EXPECT_EQ(d.item_text(UNDO_MENU_REPEAT), "&Repeat Normalize\bCtrl+Y");
    EXPECT_FALSE(d.item_grey(UNDO_MENU_REPEAT));
    ASSERT_EQ(KvUndoSetRepeatMenuText(&d.pcm, nullptr, 3, 3), 0);
    EXPECT_EQ(d.item_text(UNDO_MENU_REPEAT), "Can't &Repeat\bCtrl+Y");
    EXPECT_EQ(d.pcm.repeatA, 0u);
    EXPECT_EQ(KvUndoSetRepeatMenuText(&d.pcm, std::string(32, 'r').c_str(), 1, 1), KVUNDO_FAILED);
}

TEST(UndoMenu, DescriptionsNameTheRange) {
    UndoDocument d(1000, 2, false);
    // Expected texts come from the kernel's own formatter, so the cases check which positions are
    // named and not how a position is written.
    const auto position = [&](uint32_t p, int32_t end) {
        char text[KV_POSITION_TEXT_MAX];
        KvFormatStatusStringEx(&d.pcm, text, p, -1, 0, end);
        return std::string(text);
    };
    // The last frame is start + length - 1, so 100 and 50 end at 149, and length 0 ends at 99,
    // before its start. Length -1 names the start alone. The last case needs unsigned arithmetic:
    // 2147483647 + 2147483647 - 1 is 0xFFFFFFFD.
    struct Case {
        int32_t start, length;
        std::string expected;
    } const cases[] = {
        {100, 50, "Cut " + position(100, 0) + " - " + position(149, 1)},
        {100, 0, "Cut " + position(100, 0) + " - " + position(99, 1)},
        {100, -1, "Cut " + position(100, 0)},
        {INT32_MAX, INT32_MAX, "Cut " + position(INT32_MAX, 0) + " - " + position(0xFFFFFFFDu, 1)},
    };
    for (const Case& c : cases) {
        char text[kDescriptionBytes];
        EXPECT_EQ(KvUndoMakeDescription(&d.pcm, text, "Cut", c.start, c.length),
                  static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(std::string(text), c.expected);
    }
    // Value 200 and count 100 are 100 and 50 in stereo frames, so naming the undo gives the range
    // 100 to 149.
    ASSERT_EQ(d.op(1), 0);
    ASSERT_EQ(d.op(2, 200, 100), 0);
    ASSERT_EQ(KvSetUndoText(&d.pcm, "Gain"), 0);
    ASSERT_EQ(KvUndoEndOldStyleUndo(&d.pcm), 0);
    UNDOHEADER header{};
    ASSERT_EQ(KvUndoEnum(&d.pcm, 1, 0, &header), 0);
    EXPECT_EQ(std::string(header.description),
              "Gain " + position(100, 0) + " - " + position(149, 1));
    EXPECT_EQ(header.flags &
                  (UNDOF_SINGLE_RANGE | UNDOF_PLAYABLE | UNDOF_REDO_PLAYABLE | UNDOF_OLDSTYLE),
              UNDOF_SINGLE_RANGE | UNDOF_PLAYABLE | UNDOF_REDO_PLAYABLE | UNDOF_OLDSTYLE);
}

} // namespace
} // namespace klv::test
