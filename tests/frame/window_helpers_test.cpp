/*
 * Checks the window and dialog helpers against a simulated window host. Tests build small window
 * trees, call a helper and read back rectangles, focus effects or handles through the host
 * functions. Child rectangles are given in the parent's client coordinates but read back in screen
 * coordinates, so many expected numbers include the parent's position and insets. Settings come
 * from a private directory, and the host is reset around each test so that no window carries over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "klv_host.h"
#include "klv_window.h"
#include "settings_fixture.h"

namespace {

// Adds a clean window host to the settings directory. The directory is set up first and released
// last, so the host is reset while it is still in force.
class WindowHelpers : public klv::test::SettingsFile {
protected:
    void SetUp() override {
        SettingsFile::SetUp();
        KlvHost_Reset();
    }
    void TearDown() override {
        KlvHost_Reset();
        SettingsFile::TearDown();
    }

    // Fills a zeroed description, so fields not named here stay 0. A rectangle is relative to the
    // parent's client area, or to the screen when parent is 0.
    static KLVHWND make(const char* cls, KLVHWND parent, int32_t id, KLVRECT rect,
                        KLVHWND owner = 0, uint32_t words = 0) {
        KLVWINDOWDESC desc{};
        desc.className = cls;
        desc.rect = rect;
        desc.parent = parent;
        desc.owner = owner;
        desc.id = id;
        desc.wordBytes = words;
        return KlvHost_CreateWindow(&desc);
    }
    // A dialog at (100, 50) whose client area starts 3 right and 20 down of its corner.
    static KLVHWND make_dialog() {
        const KLVHWND dialog = make("#32770", 0, 0, {100, 50, 500, 350});
        const KLVRECT insets{3, 20, 3, 3};
        KlvHost_SetClientInsets(dialog, &insets);
        return dialog;
    }
    static KLVRECT rect_of(KLVHWND window) {
        KLVRECT rect{};
        KlvHost_GetWindowRect(window, &rect);
        return rect;
    }
};

void expect_rect(const KLVRECT& actual, const KLVRECT& expected) {
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

TEST_F(WindowHelpers, ControlsMoveAndResizeInTheDialogsClientCoordinates) {
    const KLVHWND dialog = make_dialog();
    const KLVHWND edit = make("Edit", dialog, 101, {10, 10, 110, 40});
    const KLVRECT border{2, 2, 2, 2};
    KlvHost_SetClientInsets(edit, &border);

    EXPECT_EQ(DlgDeltaControlMove(dialog, 101, 5, -3), 1);
    // The client area starts at (103, 70), so the control begins at (113, 80). Moving by 5 and -3
    // gives (118, 77), and the size stays 100 x 30.
    expect_rect(rect_of(edit), {118, 77, 218, 107});
    // The new size is the control's client size (96 x 26) plus the change.
    EXPECT_EQ(DlgDeltaControlSize(dialog, 101, 10, 4), 1);
    // 96 + 10 and 26 + 4 give 106 x 30, applied as the outer size.
    expect_rect(rect_of(edit), {118, 77, 224, 107});
    EXPECT_EQ(DlgDeltaControlSize(dialog, 101, -200, 0), 1);
    // The client width is now 102, and 102 - 200 is held at 0. The height change is 0, yet the
    // control shrinks from 30 to 26, because its client height becomes the new outer height.
    expect_rect(rect_of(edit), {118, 77, 118, 103});

    // Far-out moves and sizes are held at the ends of the coordinate range, the rectangle in order.
    struct Far {
        const char* what;
        int32_t (*call)(KLVHWND, int32_t, int32_t, int32_t);
        int32_t dx, dy;
    };
    // Extreme changes must not overflow the coordinate arithmetic, which could put the right edge
    // left of the left one.
    const Far far[] = {
        {"moved right", DlgDeltaControlMove, INT32_MAX, 0},
        {"moved left", DlgDeltaControlMove, INT32_MIN, INT32_MIN},
        {"grown", DlgDeltaControlSize, INT32_MAX, INT32_MAX},
    };
    for (const Far& f : far) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(f.call(dialog, 101, f.dx, f.dy), 1);
        const KLVRECT rect = rect_of(edit);
        EXPECT_LE(rect.left, rect.right);
        EXPECT_LE(rect.top, rect.bottom);
        // Puts the control back to its starting place, so each case begins from the same
        // rectangle.
        KlvHost_MoveWindow(edit, 10, 10, 100, 30);
    }

    EXPECT_EQ(DlgDeltaControlMove(dialog, 999, 1, 1), 0);
    EXPECT_EQ(DlgDeltaControlSize(dialog, 999, 1, 1), 0);
    EXPECT_EQ(DlgDeltaControlMove(0, 101, 1, 1), 0);
}

TEST_F(WindowHelpers, RadioGroupAnswersItsFirstCheckedButton) {
    const KLVHWND dialog = make_dialog();
    for (int32_t id = 100; id <= 102; ++id) {
        make("Button", dialog, id, {});
    }
    struct Case {
        const char* what;
        int32_t checked[2]; // 0 = none
        int32_t first, last;
        int32_t expected;
    };
    // The answer is the lowest checked id in the range, or the caller's default, here -5. Ids
    // without a control are passed over, and a range that runs backwards is empty.
    const Case cases[] = {
        {"none checked", {0, 0}, 100, 102, -5},
        {"the middle one", {101, 0}, 100, 102, 101},
        {"the first of two", {102, 100}, 100, 102, 100},
        {"checked outside the range", {102, 0}, 100, 101, -5},
        {"ids beyond the controls", {101, 0}, 101, 300, 101},
        {"last below first", {101, 0}, 102, 100, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The buttons are shared by the cases, so earlier checks are cleared first.
        for (int32_t id = 100; id <= 102; ++id) {
            KlvHost_SetCheck(KlvHost_GetDlgItem(dialog, id), 0);
        }
        for (int32_t id : c.checked) {
            if (id != 0) {
                KlvHost_SetCheck(KlvHost_GetDlgItem(dialog, id), 1);
            }
        }
        EXPECT_EQ(DlgWhichRadioButton(dialog, c.first, c.last, -5), c.expected);
    }
}

TEST_F(WindowHelpers, UndropClosesTheFocusedComboBoxList) {
    const KLVHWND dialog = make_dialog();
    const KLVHWND combo = make("ComboBox", dialog, 200, {0, 0, 100, 20});
    const KLVHWND inner = make("EDIT", combo, 1001, {0, 0, 80, 20});
    const KLVHWND lone = make("Edit", dialog, 201, {});
    const KLVHWND lookalike = make("ComboBoxEx32", dialog, 202, {});
    struct Case {
        const char* what;
        KLVHWND focus;
        bool dropped;
        int32_t expected;
    };
    // Focus may sit on the combo box itself or on the edit field inside it. Class names match in
    // full and without regard to case: "EDIT" counts, but "ComboBoxEx32" is not taken for a
    // "ComboBox".
    const Case cases[] = {
        {"dropped combo box", combo, true, 1},
        {"edit field of a dropped combo box", inner, true, 1},
        {"combo box not dropped", combo, false, 0},
        {"edit field outside a combo box", lone, true, 0},
        {"longer class name", lookalike, true, 0},
        {"no focus", 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KlvHost_SendMessage(combo, KLV_CB_SHOWDROPDOWN, c.dropped ? 1 : 0, 0);
        KlvHost_SetFocus(c.focus);
        EXPECT_EQ(DlgUndropComboBox(0), c.expected);
        // The list stays open in just those cases where it was dropped and the helper answered 0.
        EXPECT_EQ(KlvHost_SendMessage(combo, KLV_CB_GETDROPPEDSTATE, 0, 0),
                  c.dropped && c.expected == 0 ? 1 : 0);
    }
}

TEST_F(WindowHelpers, MouseHitTestUsesTheControlsWindowRectangle) {
    const KLVHWND dialog = make_dialog();
    make("Button", dialog, 300, {10, 10, 60, 30}); // screen 113,80 .. 163,100
    struct Case {
        int32_t x, y, client;
        int32_t inside;
    };
    // Left and top edges are inside, right and bottom edges are outside, so 162 hits and 163
    // misses. With client set, the point is shifted by (103, 70) first: 59 becomes 162 and hits,
    // 60 becomes 163 and misses.
    const Case cases[] = {
        {113, 80, 0, 1}, {162, 99, 0, 1}, {163, 90, 0, 0}, {120, 100, 0, 0}, {112, 90, 0, 0},
        {10, 10, 1, 1},  {59, 19, 1, 1},  {60, 19, 1, 0},  {113, 80, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " client " << c.client);
        EXPECT_EQ(CheckMouseInControl(dialog, 300, c.x, c.y, c.client) != 0, c.inside != 0);
    }
    EXPECT_EQ(CheckMouseInControl(dialog, 301, 120, 90, 0), 0);
}

TEST_F(WindowHelpers, CentringModesStayOnTheScreen) {
    const KLVHWND owner = make("KalvoMDIClass", 0, 0, {100, 100, 700, 400});
    struct Case {
        const char* what;
        uint32_t flags;
        KLVPOINT point;
        KLVRECT expected;
    };
    // The owner's centre is (400, 250), so a 100 x 50 box starts at (350, 225). The upper-third
    // mode leaves 84 of the 250 spare rows above the box. A result beyond the 1024 x 768 screen is
    // shifted back whole: a box around x = 1000 would end at 1050 and moves left by 26. The
    // extreme points also require arithmetic that cannot overflow.
    const Case cases[] = {
        {"centred", KLV_WC_CENTER, {}, {350, 225, 450, 275}},
        {"upper third", KLV_WC_UPPER_THIRD, {}, {350, 184, 450, 234}},
        {"on the cursor", KLV_WC_CURSOR, {}, {250, 275, 350, 325}},
        {"on a point near the right edge", KLV_WC_POINT, {1000, 200}, {924, 175, 1024, 225}},
        {"on a point above the top", KLV_WC_POINT, {500, 5}, {450, 0, 550, 50}},
        {"on a point at the far corner", KLV_WC_POINT, {INT32_MIN, INT32_MIN}, {0, 0, 100, 50}},
        {"on a point at the near corner",
         KLV_WC_POINT,
         {INT32_MAX, INT32_MAX},
         {924, 718, 1024, 768}},
    };
    KlvHost_SetCursorPos(300, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KLVHWND box = make("#32770", 0, 0, {0, 0, 100, 50}, owner);
        // No reference window is passed, so the box is placed against its owner.
        EXPECT_EQ(WndCenter(box, 0, &c.point, c.flags | KLV_WC_PARENT), 1);
        expect_rect(rect_of(box), c.expected);
        KlvHost_DestroyWindow(box);
    }
    // A child window is placed in its parent's client coordinates.
    const KLVHWND child = make("KalvoRuler", owner, 5, {0, 0, 200, 100});
    EXPECT_EQ(WndCenter(child, 0, nullptr, KLV_WC_PARENT | KLV_WC_CLIENT), 1);
    // The spare space is 400 x 200, half of it gives client position (200, 100), and the parent's
    // corner at (100, 100) is added on screen.
    expect_rect(rect_of(child), {300, 200, 500, 300});
    EXPECT_EQ(WndCenter(0x4242, 0, nullptr, 0), 0);
}

TEST_F(WindowHelpers, NewShellFileDialogIsOnUnlessSwitchedOff) {
    EXPECT_EQ(UseNewShellFileUI(), 1);
    write_ini("[Kalvora]\nNewShellFileOpen=0\n");
    // A stored 0 means off for this setting, unlike settings_read_switch, which takes "0" as on.
    EXPECT_EQ(UseNewShellFileUI(), 0);
}

TEST_F(WindowHelpers, ClassNamesAreCopiedLikeAFixedField) {
    struct Case {
        uint32_t index;
        uint32_t length;
        uint32_t expected;
        const char* text;
    };
    // A length of 4 yields "Vert" with no terminator, since the name fills the field. The answer
    // is the number of characters copied, and an index past the last name copies nothing.
    const Case cases[] = {
        {0, 64, 13, "KalvoMDIClass"},    {4, 4, 4, "Vert"}, {4, 9, 9, "VertRuler"},
        {10, 64, 15, "KvAnotatePopWnd"}, {1, 0, 0, ""},     {11, 64, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // One byte more than the largest length, so buffer[c.length] can be checked in each case.
        char buffer[65];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(Kalvo_GetClassName(c.index, buffer, c.length), c.expected);
        // Compares by length, because a filled field has no terminator to stop at.
        EXPECT_EQ(std::string(buffer, std::strlen(c.text)), c.text);
        EXPECT_EQ(buffer[c.length], '#') << "nothing written past length";
    }
    EXPECT_EQ(Kalvo_GetClassName(0, nullptr, 10), 0u);
}

TEST_F(WindowHelpers, DocumentWindowsAreWalkedSkippingOwnedOnes) {
    const KLVHWND frame = make("KalvoMDIClass", 0, 0, {0, 0, 800, 600});
    const KLVHWND client = make("MDICLIENT", frame, 1, {0, 0, 800, 600});
    const KLVHWND title = make("IconTitle", client, 0, {}, frame); // owned: skipped
    const KLVHWND first = make("ZnMDIChildData", client, 0, {});
    const KLVHWND owned = make("IconTitle", client, 0, {}, first);
    const KLVHWND second = make("ZnMDIChildData", client, 0, {});
    (void)title;
    (void)owned;
    // The client window's handle is the third word; the other words hold different values, so
    // reading the wrong one would fail.
    const uint32_t frameRecord[4] = {0xAAAA, 0xBBBB, client, 0xCCCC};

    // A last argument of 1 starts from the record's client window, and 0 continues after the given
    // window. Continuing needs no record, as the call with nullptr further down shows.
    EXPECT_EQ(Kalvo_EnumChildWindows(frameRecord, 0, 1), first);
    EXPECT_EQ(Kalvo_EnumChildWindows(frameRecord, first, 0), second);
    EXPECT_EQ(Kalvo_EnumChildWindows(frameRecord, second, 0), 0u);
    EXPECT_EQ(Kalvo_EnumChildWindows(nullptr, first, 0), second);
    EXPECT_EQ(Kalvo_EnumChildWindows(nullptr, 0, 1), 0u);
}

TEST_F(WindowHelpers, PcmOfADocumentWindowComesFromItsViewRecord) {
    PCM pcm{};
    // Stands in for a view record: the address of the PCM is copied in at KLV_VIEW_PCM_OFFSET. The
    // lookup goes from the document window to its view control by id, then to the record held at
    // offset 0 of the control's window data, then to this pointer.
    alignas(void*) uint8_t view[200] = {};
    PCM* address = &pcm;
    std::memcpy(view + KLV_VIEW_PCM_OFFSET, &address, sizeof address);

    const KLVHWND document = make("ZnMDIChildData", 0, 0, {});
    // The 16 extra bytes give the control room for the record pointer set next.
    const KLVHWND control = make("KalvoDataClass", document, KLV_DOCUMENT_VIEW_ID, {}, 0, 16);
    KlvHost_SetWindowPtr(control, 0, view);
    EXPECT_EQ(Kalvo_PcmFromChild(document), &pcm);

    const KLVHWND other = make("KalvoDataClass", 0, 0, {});
    const KLVHWND otherControl = make("KalvoDataClass", other, KLV_DOCUMENT_VIEW_ID, {}, 0, 16);
    // Uses the same valid record, so the document's class name alone causes the null answer.
    KlvHost_SetWindowPtr(otherControl, 0, view);
    EXPECT_EQ(Kalvo_PcmFromChild(other), nullptr) << "not a document window";
    const KLVHWND empty = make("ZnMDIChildData", 0, 0, {});
    make("KalvoDataClass", empty, KLV_DOCUMENT_VIEW_ID, {}, 0, 16);
    EXPECT_EQ(Kalvo_PcmFromChild(empty), nullptr) << "no view record";
    EXPECT_EQ(Kalvo_PcmFromChild(make("ZnMDIChildData", 0, 0, {})), nullptr) << "no view control";
    EXPECT_EQ(Kalvo_PcmFromChild(0), nullptr);
}

} // namespace
