// Every kind of edit recorded the way a host records it, undone and redone: the document's
// samples, format and lists come back bit-exactly each time.
#include "undo_edits.h"

namespace klv::test {
namespace {

// Each case gets a fresh document, so no history carries over from one kind of edit to the next.
TEST(UndoEdits, EveryKindIsUndoneAndRedoneBitExactly) {
    for (const EditCase& c : edit_cases()) {
        SCOPED_TRACE(c.name);
        UndoDocument d(kEditFrames, c.channels);
        const Snapshot before = d.snapshot();
        record_and_edit(d, c);
        const Snapshot after = d.snapshot();
        // An edit that changed nothing would let every later comparison pass without proving
        // anything.
        ASSERT_NE(after, before);
        EXPECT_EQ(d.item_text(UNDO_MENU_UNDO), std::string("&Undo ") + c.name + "\bCtrl+Z");
        // The second round undoes an edit that was itself redone, so it also checks what the redo
        // left for the next undo.
        for (int round = 0; round < 2; ++round) {
            uint32_t flags = 0;
            ASSERT_EQ(KvUndoExecute(&d.pcm, 0, &flags, nullptr, nullptr), 0);
            EXPECT_TRUE(d.snapshot() == before);
            EXPECT_EQ(d.item_text(UNDO_MENU_REDO),
                      std::string("Re&do ") + c.name + "\bCtrl+Shift+Z");
            ASSERT_EQ(KvUndoExecute(&d.pcm, 1, &flags, nullptr, nullptr), 0);
            EXPECT_TRUE(d.snapshot() == after);
        }
    }
}

TEST(UndoEdits, SeveralLevelsComeBackInOrder) {
    UndoDocument d(kEditFrames, 2);
    // These are Paste, Cut, Fade Out and Add Region, a mix of longer, shorter, equal-length and
    // list-only edits, all made for two channels like the document.
    const std::vector<const EditCase*> chosen = {&edit_cases()[1], &edit_cases()[5],
                                                 &edit_cases()[8], &edit_cases()[13]};
    // states[0] is the unedited document and states[i] the one after i edits, so undoing edit i
    // must give states[i - 1].
    std::vector<Snapshot> states{d.snapshot()};
    for (const EditCase* c : chosen) {
        record_and_edit(d, *c);
        states.push_back(d.snapshot());
    }
    for (size_t i = chosen.size(); i > 0; --i) {
        ASSERT_EQ(KvUndoExecute(&d.pcm, 0, nullptr, nullptr, nullptr), 0);
        EXPECT_TRUE(d.snapshot() == states[i - 1]) << i;
    }
    // All four levels are used up, so a fifth undo must fail; the redo loop ends the same way.
    EXPECT_EQ(KvUndoExecute(&d.pcm, 0, nullptr, nullptr, nullptr), KVUNDO_FAILED);
    for (size_t i = 1; i <= chosen.size(); ++i) {
        ASSERT_EQ(KvUndoExecute(&d.pcm, 1, nullptr, nullptr, nullptr), 0);
        EXPECT_TRUE(d.snapshot() == states[i]) << i;
    }
    EXPECT_EQ(KvUndoExecute(&d.pcm, 1, nullptr, nullptr, nullptr), KVUNDO_FAILED);
}

} // namespace
} // namespace klv::test
