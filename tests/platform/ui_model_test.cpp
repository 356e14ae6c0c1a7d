/*
 * Checks the in-memory model behind the host's user interface: windows, menus, controls, message
 * queues, hooks and message boxes. The KlvHost_ calls and the ui functions work on one shared
 * state, so a change made through one set is often read back through the other, and the fixture
 * resets that state before and after each test. Callbacks report through a context pointer, except
 * the hooks, which have none and use globals. Two tests use a second thread to show that queues
 * and hooks belong to a thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host_windows.h"
#include "klv_host.h"
#include "platform/ui_model.h"

namespace {

namespace ui = klv::platform::ui;
using klv::test::window_text;

class UiModel : public ::testing::Test {
protected:
    void SetUp() override { KlvHost_Reset(); }
    void TearDown() override { KlvHost_Reset(); }

    // Returns 0 if the window is refused, so a test that depends on the window checks the handle
    // itself. The fixed module 7 is read back in the first test.
    static KLVHWND make(const char* cls, KLVHWND parent = 0, int32_t id = 0, KLVRECT rect = {},
                        uint32_t words = 0) {
        KLVWINDOWDESC desc{};
        desc.className = cls;
        desc.title = "title";
        desc.rect = rect;
        desc.parent = parent;
        desc.id = id;
        desc.module = 7;
        desc.wordBytes = words;
        return KlvHost_CreateWindow(&desc);
    }
    static std::string item_text(KLVHMENU m, uint32_t item, uint32_t flags) {
        char buffer[64];
        KlvHost_GetMenuString(m, item, buffer, sizeof buffer, flags);
        return buffer;
    }
};

TEST_F(UiModel, WindowsKeepTheirPropertiesAndChildrenFollowParents) {
    KLVHWND dialog = make("KalvoDlg", 0, 0, {100, 50, 400, 350});
    // The insets are the widths of the frame at the left, top, right and bottom. Children are
    // placed inside them, not at the window's corner.
    KLVRECT insets{3, 20, 3, 3};
    ASSERT_TRUE(KlvHost_SetClientInsets(dialog, &insets));
    KLVHWND button = make("Button", dialog, 101, {10, 10, 60, 30}, 8);
    ASSERT_NE(button, 0u);
    EXPECT_EQ(KlvHost_GetDlgItem(dialog, 101), button);
    EXPECT_EQ(KlvHost_GetDlgItem(dialog, 102), 0u);
    EXPECT_EQ(KlvHost_GetParent(button), dialog);
    EXPECT_EQ(KlvHost_GetWindowModule(button), 7u);

    KLVRECT rect{};
    ASSERT_TRUE(KlvHost_GetWindowRect(button, &rect));
    // A child's rectangle is relative to its parent's client area: left is 100 + 3 + 10 = 113, top
    // is 50 + 20 + 10 = 80, and right is 100 + 3 + 60 = 163.
    EXPECT_EQ(rect.left, 113);
    EXPECT_EQ(rect.top, 80);
    EXPECT_EQ(rect.right, 163);
    KlvHost_MoveWindow(dialog, 0, 0, 300, 300);
    KlvHost_GetWindowRect(button, &rect);
    // The child stores no screen position of its own, so moving the parent to 0 moves it to 0 + 3
    // + 10 = 13.
    EXPECT_EQ(rect.left, 13);
    KlvHost_GetClientScreenRect(dialog, &rect);
    EXPECT_EQ(rect.top, 20);
    // The bottom inset is taken off the window's height: 300 - 3 = 297.
    EXPECT_EQ(rect.bottom, 297);

    int dummy = 0;
    // The button was made with 8 extra bytes. A 32-bit value at offset 4 uses the last four of
    // them, while offset 5 would reach one byte past the end.
    EXPECT_TRUE(KlvHost_SetWindowLong(button, 4, -9));
    EXPECT_FALSE(KlvHost_SetWindowLong(button, 5, 1));
    EXPECT_EQ(KlvHost_GetWindowLong(button, 4), -9);
    // With 8-byte pointers this covers the value at offset 4 as well, so that value has to be read
    // back first.
    EXPECT_TRUE(KlvHost_SetWindowPtr(button, 0, &dummy));
    EXPECT_EQ(KlvHost_GetWindowPtr(button, 0), &dummy);
    EXPECT_TRUE(KlvHost_SetCheck(button, 1));
    EXPECT_EQ(KlvHost_GetCheck(button), 1);

    KLVWINDOWDESC owned{};
    owned.className = "Popup";
    owned.owner = dialog;
    KLVHWND popup = KlvHost_CreateWindow(&owned);
    EXPECT_EQ(KlvHost_GetParent(popup), dialog); // a top-level window reports its owner
    // A window with no popup recorded reports itself.
    EXPECT_EQ(KlvHost_GetLastActivePopup(dialog), dialog);
    KlvHost_SetLastActivePopup(dialog, popup);
    EXPECT_EQ(KlvHost_GetLastActivePopup(dialog), popup);

    KlvHost_SetFocus(button);
    // Destroying the dialog takes along its child and the popup it owns, and the focus held by the
    // child falls back to none.
    EXPECT_TRUE(KlvHost_DestroyWindow(dialog));
    EXPECT_FALSE(KlvHost_IsWindow(button));
    EXPECT_FALSE(KlvHost_IsWindow(popup));
    EXPECT_EQ(KlvHost_GetFocus(), 0u);

    KLVWINDOWDESC bad{};
    // Three refusals follow: a description without a class name, one whose parent has been
    // destroyed, and a null description.
    EXPECT_EQ(KlvHost_CreateWindow(&bad), 0u);
    bad.className = "X";
    bad.parent = dialog;
    EXPECT_EQ(KlvHost_CreateWindow(&bad), 0u);
    EXPECT_EQ(KlvHost_CreateWindow(nullptr), 0u);
}

TEST_F(UiModel, MenusByCommandAndPosition) {
    KLVHMENU bar = KlvHost_CreateMenu();
    KLVHMENU edit = KlvHost_CreatePopupMenu();
    ASSERT_TRUE(KlvHost_AppendMenu(edit, KLV_MF_STRING, 10, "&Undo"));
    ASSERT_TRUE(KlvHost_AppendMenu(edit, KLV_MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(KlvHost_AppendMenu(edit, KLV_MF_STRING | KLV_MF_GRAYED, 11, "&Redo"));
    ASSERT_TRUE(KlvHost_AppendMenu(bar, KLV_MF_POPUP, edit, "&Edit"));
    // A menu cannot hold itself; a search that goes down into pop-ups would otherwise come back to
    // the same menu.
    EXPECT_FALSE(KlvHost_AppendMenu(bar, KLV_MF_POPUP, bar, "self"));

    EXPECT_EQ(KlvHost_GetMenuItemCount(edit), 3);
    EXPECT_EQ(KlvHost_GetSubMenu(bar, 0), edit);
    EXPECT_EQ(KlvHost_GetMenuItemID(edit, 2), 11u);
    // An item that opens a pop-up has no command number, and this value says so.
    EXPECT_EQ(KlvHost_GetMenuItemID(bar, 0), 0xFFFFFFFFu);
    EXPECT_EQ(item_text(bar, 11, KLV_MF_BYCOMMAND), "&Redo"); // found inside the pop-up
    EXPECT_EQ(item_text(bar, 0, KLV_MF_BYPOSITION), "&Edit");

    // The result is the state before the change, so enabling a grayed item returns GRAYED and
    // graying an enabled one returns 0.
    EXPECT_EQ(KlvHost_EnableMenuItem(bar, 11, KLV_MF_ENABLED), KLV_MF_GRAYED);
    EXPECT_EQ(KlvHost_GetMenuState(edit, 11, 0), 0u);
    // Position 0 is the item with command 10, whose new state is then read by command.
    EXPECT_EQ(KlvHost_EnableMenuItem(edit, 0, KLV_MF_BYPOSITION | KLV_MF_GRAYED), 0u);
    EXPECT_EQ(KlvHost_GetMenuState(edit, 10, 0), KLV_MF_GRAYED);
    EXPECT_EQ(KlvHost_EnableMenuItem(edit, 99, 0), KLV_MF_ERROR);

    // The change is made through the bar but reaches the item in the pop-up. It replaces the
    // number along with the text, so 10 is no longer found and a second change by 10 fails.
    ASSERT_TRUE(KlvHost_ModifyMenu(bar, 10, KLV_MF_STRING, 12, "&Undo Paste"));
    EXPECT_EQ(item_text(edit, 12, 0), "&Undo Paste");
    EXPECT_EQ(item_text(edit, 10, 0), "");
    EXPECT_FALSE(KlvHost_ModifyMenu(edit, 10, 0, 1, "x"));

    // Position 1 is the separator, which has no useful command number to delete it by.
    EXPECT_TRUE(KlvHost_DeleteMenu(edit, 1, KLV_MF_BYPOSITION));
    EXPECT_EQ(KlvHost_GetMenuItemCount(edit), 2);
    EXPECT_TRUE(KlvHost_DestroyMenu(bar));
    EXPECT_FALSE(KlvHost_IsMenu(edit)); // destroyed with its bar
}

TEST_F(UiModel, ComboBoxAndEditControls) {
    KLVHWND combo = make("combobox");
    ui::set_redraw(combo, false);
    EXPECT_FALSE(KlvHost_IsRedrawOn(combo));
    ui::combo_reset(combo);
    EXPECT_EQ(window_text(combo), "");
    ui::combo_limit_text(combo, 12);
    // Adding returns the index of the new entry, counted from 0.
    EXPECT_EQ(ui::combo_add(combo, "8,000"), 0);
    EXPECT_EQ(ui::combo_add(combo, "44,100"), 1);
    ui::set_redraw(combo, true);
    EXPECT_EQ(KlvHost_GetComboLimit(combo), 12u);
    EXPECT_EQ(ui::combo_find_exact(combo, "44,100"), 1);
    // The whole text has to match; the beginning of an entry is not enough.
    EXPECT_EQ(ui::combo_find_exact(combo, "44,1"), KLV_CB_ERR);
    EXPECT_EQ(ui::combo_select(combo, 1), 1);
    EXPECT_EQ(window_text(combo), "44,100");
    char buffer[8];
    EXPECT_EQ(ui::combo_selected_text(combo, buffer), 6u);
    // An index past the end does more than fail: it also clears the selection made before, so the
    // selected text is empty afterwards.
    EXPECT_EQ(ui::combo_select(combo, 5), KLV_CB_ERR);
    EXPECT_EQ(ui::combo_selection(combo), -1);
    EXPECT_EQ(ui::combo_selected_text(combo, buffer), 0u);

    KLVHWND edit = make("Edit");
    KlvHost_SetWindowText(edit, "one");
    // With -1 for both ends the caret goes to the end of the text, so the replacement is appended.
    ui::edit_set_selection(edit, -1, -1);
    ui::edit_replace_selection(edit, "\r\ntwo");
    EXPECT_EQ(window_text(edit), "one\r\ntwo");
    ui::edit_set_selection(edit, 0, 3);
    // Characters 0 to 3, the word "one", are replaced, and the caret ends up behind the inserted
    // "1", at position 1 with nothing selected.
    ui::edit_replace_selection(edit, "1");
    EXPECT_EQ(window_text(edit), "1\r\ntwo");
    // The odd starting values make sure that the 1s checked below were written by the call.
    uint32_t start = 9, end = 9;
    EXPECT_TRUE(KlvHost_GetEditSelection(edit, &start, &end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 1u);
    EXPECT_FALSE(KlvHost_GetEditSelection(combo, &start, &end));
}

struct Received {
    std::vector<uint32_t> messages;
};

intptr_t record_message(void* context, KLVHWND, uint32_t message, uintptr_t, intptr_t) {
    static_cast<Received*>(context)->messages.push_back(message);
    // A fixed value that the dispatch check can recognise as coming from this procedure.
    return 5;
}

TEST_F(UiModel, QueuesBelongToTheWindowsThread) {
    KLVHWND window = make("Main");
    Received received;
    KlvHost_SetWindowProc(window, record_message, &received);
    // Both messages are posted from another thread but land in the queue of the thread that
    // created the window.
    std::thread poster([&] {
        EXPECT_TRUE(KlvHost_PostMessage(window, KLV_WM_USER + 1, 1, 2));
        EXPECT_TRUE(KlvHost_PostMessage(window, KLV_WM_USER + 2, 3, 4));
        KLVMSG none{};
        EXPECT_FALSE(KlvHost_PeekMessage(&none, 0, 0, 0, KLV_PM_NOREMOVE)); // not its queue
    });
    // Joining first means that both messages are queued before this thread looks for them.
    poster.join();
    EXPECT_FALSE(KlvHost_PostMessage(0xDEAD, 1, 0, 0));

    KLVMSG msg{};
    // The range holds a single message number, so the second message is taken out ahead of the
    // older first one.
    ASSERT_TRUE(KlvHost_PeekMessage(&msg, window, KLV_WM_USER + 2, KLV_WM_USER + 2, KLV_PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(msg.lParam, 4);
    // The message is gone after the removal. This failed look must also leave msg alone, because
    // it is dispatched next.
    EXPECT_FALSE(KlvHost_PeekMessage(&msg, window, KLV_WM_USER + 2, KLV_WM_USER + 2, 0));
    EXPECT_EQ(KlvHost_DispatchMessage(&msg), 5);
    received.messages.clear();
    // Only the message skipped by the filter is left, so one is handled now and none on the next
    // call.
    EXPECT_EQ(KlvHost_PumpMessages(), 1u);
    EXPECT_EQ(received.messages, std::vector<uint32_t>{KLV_WM_USER + 1});
    EXPECT_EQ(KlvHost_PumpMessages(), 0u);
}

// Hook functions get no context pointer, so the order list and the handles are globals. The list
// must be set before a hook can run.
std::vector<int>* gHookOrder = nullptr;
KLVHANDLE gFirst = 0;
KLVHANDLE gSecond = 0;

intptr_t first_hook(int32_t code, uintptr_t w, intptr_t l) {
    gHookOrder->push_back(1);
    // Passing its own handle tells the chain where to go on; without this call the older hooks
    // would not run.
    return ui::call_next_hook(gFirst, code, w, l);
}
intptr_t second_hook(int32_t code, uintptr_t w, intptr_t l) {
    const auto* record = reinterpret_cast<const ui::CallWndRecord*>(l);
    // A text change is logged as 20 and other messages as 2, so the order list shows which message
    // ran the chain.
    gHookOrder->push_back(record->message == KLV_WM_SETTEXT ? 20 : 2);
    return ui::call_next_hook(gSecond, code, w, l);
}

TEST_F(UiModel, HookChainsRunNewestFirstOnTheirThread) {
    std::vector<int> order;
    gHookOrder = &order;
    gFirst = ui::set_hook(ui::kCallWndProcHook, first_hook, 1, 0);
    gSecond = ui::set_hook(ui::kCallWndProcHook, second_hook, 1, 0);
    EXPECT_EQ(KlvHost_CountHooks(4), 2u);
    KLVHWND window = make("Main");
    KlvHost_SetWindowText(window, "x");
    // Creating the window runs the chain once (2, 1) and setting its text runs it again (20, 1).
    // The newest hook comes first and passes on to the older one.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 20, 1}));
    std::thread([&] { EXPECT_EQ(KlvHost_CountHooks(4), 0u); }).join();
    // Both hooks are removed before order leaves scope, since gHookOrder points to it.
    EXPECT_TRUE(ui::unhook(gSecond));
    EXPECT_FALSE(ui::unhook(gSecond));
    EXPECT_EQ(KlvHost_CountHooks(4), 1u);
    EXPECT_TRUE(ui::unhook(gFirst));
}

struct Shown {
    KLVHOSTEVENT event{};
    std::string className, title, text;
    // What the presenter returns: the chosen button for a message box, the result for a sound.
    int32_t answer = 0;
};

int32_t record_event(void* context, const KLVHOSTEVENT* event) {
    auto* shown = static_cast<Shown*>(context);
    shown->event = *event;
    // The copied event holds only a pointer to its text, so the words are kept in a string that
    // stays valid after the callback.
    shown->text = event->text ? event->text : "";
    char buffer[64];
    // The box window exists only while the presenter runs, so its class and title have to be read
    // here.
    KlvHost_GetClassName(event->box, buffer, sizeof buffer);
    shown->className = buffer;
    KlvHost_GetWindowText(event->box, buffer, sizeof buffer);
    shown->title = buffer;
    return shown->answer;
}

TEST_F(UiModel, MessageBoxesAndSoundsGoToThePresenter) {
    EXPECT_EQ(KlvHost_DefaultButton(KLV_MB_OK), KLV_IDOK);
    EXPECT_EQ(KlvHost_DefaultButton(KLV_MB_YESNOCANCEL | KLV_MB_DEFBUTTON2), KLV_IDNO);
    // A box with two buttons has no third one, so the first is the default again.
    EXPECT_EQ(KlvHost_DefaultButton(KLV_MB_YESNO | KLV_MB_DEFBUTTON3), KLV_IDYES);
    EXPECT_EQ(KlvHost_DefaultButton(KLV_MB_RETRYCANCEL), KLV_IDRETRY);
    testing::internal::CaptureStderr();
    // With no presenter set, the box is written to stderr and answered with its default button,
    // here the second of OK and Cancel.
    EXPECT_EQ(ui::message_box(0, "Text", "Caption", KLV_MB_OKCANCEL | KLV_MB_DEFBUTTON2),
              KLV_IDCANCEL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Caption: Text"), std::string::npos);

    KLVHWND owner = make("Main");
    Shown shown;
    shown.answer = KLV_IDRETRY;
    KlvHost_SetPresenter(record_event, &shown);
    EXPECT_EQ(ui::message_box(owner, "Disk full", "Kalvora", KLV_MB_RETRYCANCEL), KLV_IDRETRY);
    EXPECT_EQ(shown.event.kind, uint32_t{KLV_EVENT_MESSAGEBOX});
    EXPECT_EQ(shown.event.owner, owner);
    EXPECT_EQ(shown.className, "#32770");
    EXPECT_EQ(shown.title, "Kalvora");
    EXPECT_EQ(shown.text, "Disk full");
    EXPECT_FALSE(KlvHost_IsWindow(shown.event.box)); // gone once answered

    shown.answer = 1;
    EXPECT_EQ(ui::beep(60, 250), 1);
    EXPECT_EQ(shown.event.kind, uint32_t{KLV_EVENT_BEEP});
    EXPECT_EQ(shown.event.frequency, 60u);
    EXPECT_EQ(shown.event.duration, 250u);
    EXPECT_EQ(ui::play_sound("SystemAsterisk", 1), 1);
    // For a sound, the event's text carries the sound's name.
    EXPECT_EQ(shown.text, "SystemAsterisk");
    // Takes away the pointer to the local shown and brings back the default presenter.
    KlvHost_SetPresenter(nullptr, nullptr);
    EXPECT_EQ(ui::beep(60, 250), 0); // the default presenter has no speaker
}

} // namespace
