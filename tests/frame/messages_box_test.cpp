/*
 * Tests message boxes and beeps through the events that the fixture's presenter records in shown,
 * with answer as the user's reply. A request for a box has its owner resolved, is offered to the
 * optional message hook, and reaches the presenter if there is no hook or the hook returns -1. A
 * separate centring hook moves the box over its owner while it is being shown, and must be gone
 * afterwards, even if showing fails. Texts come from the caller, from a format or from numbered
 * strings.
 */
#include <new>
#include <string>

#include "messages_fixture.h"

namespace {

using klv::test::MessagesTest;

const char* const kLowMemory =
    "The system is low on memory. Reduce the number of running applications and try again.";

// Serves as the context of log_hook: it holds the reply to give and keeps what the last call was
// handed. The caption stays a bare pointer so that null can be told from the initial "unset"; it
// must not be read once the caller's string is gone.
struct HookLog {
    int32_t answer = -1;
    int calls = 0;
    KLVHWND owner = 0;
    const char* caption = "unset";
    std::string text;
    uint32_t style = 0;
};

int32_t log_hook(void* context, KLVHWND owner, const char* text, const char* caption,
                 uint32_t style) {
    auto* log = static_cast<HookLog*>(context);
    ++log->calls;
    log->owner = owner;
    log->caption = caption;
    log->text = text ? text : "";
    log->style = style;
    // -1 lets the box appear, while another value such as KLV_IDNO becomes the result of the call
    // and no box is shown.
    return log->answer;
}

TEST_F(MessagesTest, HookInterceptsOrLetsTheBoxAppear) {
    HookLog log;
    EXPECT_EQ(KvMsgBoxSetHook(log_hook, &log), 1);
    log.answer = KLV_IDNO;
    EXPECT_EQ(KvMessageBox(KLV_NO_OWNER, "Save?", nullptr, KLV_MB_YESNO), KLV_IDNO);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(log.caption, nullptr); // the hook sees the caller's caption
    EXPECT_EQ(log.style, uint32_t{KLV_MB_YESNO});

    log.answer = -1;
    answer = KLV_IDYES;
    EXPECT_EQ(KvMessageBox(KLV_NO_OWNER, "Save?", nullptr, KLV_MB_YESNO), KLV_IDYES);
    ASSERT_EQ(shown.size(), 1u);
    // The default caption takes the place of null after the hook has been asked, since the hook
    // itself was given null.
    EXPECT_EQ(shown[0].caption, "Kalvora");
    EXPECT_EQ(shown[0].text, "Save?");

    // A null function removes the hook even when a context comes with it, so the number of calls
    // stays at 2.
    KvMsgBoxSetHook(nullptr, &log);
    KvMessageBox(KLV_NO_OWNER, "x", "Mine", 0);
    EXPECT_EQ(log.calls, 2);
    EXPECT_EQ(shown.back().caption, "Mine");
}

// Owner 0 stands for the main window set with KvMsgBoxSetWindow, or for its last active popup once
// there is one. KLV_NO_OWNER gives no owner even when a main window is set, and an explicit window
// is used as it is. The hook answers 1, so the owners are checked without showing a box.
TEST_F(MessagesTest, OwnerResolution) {
    HookLog log;
    KvMsgBoxSetHook(log_hook, &log);
    log.answer = 1;
    // Existing is not enough to become an owner: the first call below still resolves to 0.
    KLVHWND other = window("Other");
    KvMessageBox(0, "t", nullptr, 0);
    EXPECT_EQ(log.owner, 0u); // no main window
    KLVHWND main = window("KalvoMDIClass");
    KvMsgBoxSetWindow(main);
    KvMessageBox(0, "t", nullptr, 0);
    EXPECT_EQ(log.owner, main);
    KLVHWND popup = window("Popup");
    KlvHost_SetLastActivePopup(main, popup);
    KvMessageBox(0, "t", nullptr, 0);
    EXPECT_EQ(log.owner, popup);
    KvMessageBox(KLV_NO_OWNER, "t", nullptr, 0);
    EXPECT_EQ(log.owner, 0u);
    KvMessageBox(other, "t", nullptr, 0);
    EXPECT_EQ(log.owner, other);
}

TEST_F(MessagesTest, BoxIsCentredOnItsOwnersUpperThirdExceptLowMemoryBoxes) {
    KLVHWND owner = window("KalvoMDIClass", {100, 90, 700, 690});
    KvMessageBox(owner, "Centred", nullptr, KLV_MB_OK);
    ASSERT_EQ(shown.size(), 1u);
    const KLVRECT box = shown[0].boxRect;
    const int32_t w = box.right - box.left;
    const int32_t h = box.bottom - box.top;
    // The owner is 600 wide and 600 high. A box 200 wide would get the left edge (700 - 200 + 100)
    // / 2 = 300, which centres it on 400. With a height of 150 its top would be 200 - 50 + 90 =
    // 240, leaving a third of the spare 450 above it.
    EXPECT_EQ(box.left, (700 - w + 100) / 2);
    EXPECT_EQ(box.top, 600 / 3 - h / 3 + 90);
    EXPECT_EQ(KlvHost_CountHooks(4), 0u);

    // 0x1010 is the style of the low-memory boxes. Such a box stays where the host puts it, even
    // though an owner is given.
    KvMessageBox(owner, "Centred", nullptr, 0x1010);
    const KLVRECT plain = shown[1].boxRect;
    EXPECT_EQ(plain.left, (1024 - w) / 2); // where the model puts a box: mid-screen
    EXPECT_EQ(plain.top, (768 - h) / 2);
    EXPECT_EQ(KlvHost_CountHooks(4), 0u);
}

// Text without a percent sign is shown as it stands. With one it goes through the formatting,
// which turns %% into a single percent sign even when there are no arguments.
TEST_F(MessagesTest, KvMsgBoxFormatsOnlyWithAPercentSign) {
    const char* doubled = "100%% done";
    const char* plain = "50 per cent";
    KvMsgBox(KLV_NO_OWNER, 0, doubled);
    KvMsgBox(KLV_NO_OWNER, 0, plain);
    KvMsgBox(KLV_NO_OWNER, KLV_MB_OKCANCEL, "%d files in %s", 3, "temp");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "100% done");
    EXPECT_EQ(shown[1].text, "50 per cent");
    EXPECT_EQ(shown[2].text, "3 files in temp");
    EXPECT_EQ(shown[2].style, uint32_t{KLV_MB_OKCANCEL});
    EXPECT_EQ(shown[2].caption, "Kalvora");

    const std::string longText(2000, 'x');
    KvMsgBox(KLV_NO_OWNER, 0, "%s", longText.c_str());
    // Formatted text is cut at 1023 characters, so the 2000 given here lose their end.
    EXPECT_EQ(shown[3].text.size(), 1023u);
}

TEST_F(MessagesTest, KvMsgBoxIdLoadsItsFormat) {
    answer = KLV_IDCANCEL;
    EXPECT_EQ(KvMsgBoxId(0, KLV_NO_OWNER, KLV_MB_OKCANCEL, 5009, "a.wav"), KLV_IDCANCEL);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The file a.wav could not be opened.\n\nMake sure that you have "
                             "access to the specified file.");
    // An id without a string gives 0 and shows no box, so the presenter's answer plays no part.
    EXPECT_EQ(KvMsgBoxId(0, KLV_NO_OWNER, 0, 9999), 0);
    EXPECT_EQ(KvMsgBoxId(0, KLV_NO_OWNER, 0, 5010), 0); // a gap in the numbering
    EXPECT_EQ(shown.size(), 1u);
}

// The string with the given number comes first, then a blank line and the general advice; number 0
// leaves the advice alone. Module 0 and KLV_MODULE_KERNEL both lead to the kernel's own strings.
// The KLV_IDOK results are the fixture's default answer.
TEST_F(MessagesTest, ShowLowMemoryTexts) {
    EXPECT_EQ(ShowLowMemory(0, 5024), KLV_IDOK);
    EXPECT_EQ(ShowLowMemory(0, 0), KLV_IDOK);
    EXPECT_EQ(ShowLowMemory(KLV_MODULE_KERNEL, 5090), KLV_IDOK);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text,
              std::string("Couldn't allocate memory for the play buffer.\n\n") + kLowMemory);
    EXPECT_EQ(shown[1].text, kLowMemory);
    EXPECT_EQ(shown[2].text,
              std::string("Couldn't allocate memory necessary for back cacheing.\n\n") +
                  kLowMemory);
    for (const auto& e : shown) {
        EXPECT_EQ(e.style, 0x1010u);
        EXPECT_EQ(e.caption, "Kalvora");
    }
}

TEST_F(MessagesTest, BeepStyles) {
    struct Case {
        int32_t style;
        int32_t type;
        uint32_t kind; // 0: silent
        const char* sound;
    };
    // Style 0 plays a named sound chosen by type, and the types 0 and 9, which have no name of
    // their own, fall back to SystemDefault. With type 4, style 2 sounds a plain tone and the
    // styles 1 and 3 stay silent.
    const Case cases[] = {
        {0, 1, KLV_EVENT_SOUND, "SystemExclamation"},
        {0, 2, KLV_EVENT_SOUND, "SystemAsterisk"},
        {0, 3, KLV_EVENT_SOUND, "SystemQuestion"},
        {0, 4, KLV_EVENT_SOUND, "Kalvora_DoneProcessing"},
        {0, 0, KLV_EVENT_SOUND, "SystemDefault"},
        {0, 9, KLV_EVENT_SOUND, "SystemDefault"},
        {2, 4, KLV_EVENT_BEEP, ""},
        {1, 4, 0, ""},
        {3, 4, 0, ""},
    };
    // 7 differs from the 1 returned for silence, so the result shows whether the presenter was
    // reached.
    answer = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " type " << c.type);
        shown.clear();
        klv::frame::kernel_state().beepStyle = c.style;
        EXPECT_EQ(KvBeep(c.type), c.kind ? 7 : 1);
        if (c.kind == 0) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, c.kind);
        if (c.kind == KLV_EVENT_SOUND) {
            EXPECT_EQ(shown[0].text, c.sound);
            EXPECT_EQ(shown[0].style, 1u); // asynchronous
        } else {
            EXPECT_EQ(shown[0].frequency, 60u);
            EXPECT_EQ(shown[0].duration, 250u);
        }
    }
}

} // namespace

namespace {

// The hook recognises the box by its caption. One of 100 characters does not match, so that box
// stays in mid-screen at (1024 - w) / 2, while the short caption matches and its box moves to (400
// - w) / 2. The hook must be gone in both cases, matched or not.
TEST_F(MessagesTest, CentringWaitsForTheBoxCaptionAndIsAlwaysRemoved) {
    KLVHWND owner = window("KalvoMDIClass", {0, 0, 400, 300});
    const std::string longCaption(100, 'c'); // longer than the 80 characters compared
    KvMessageBox(owner, "t", longCaption.c_str(), 0);
    KvMessageBox(owner, "t", "Short", 0);
    ASSERT_EQ(shown.size(), 2u);
    const KLVRECT uncentred = shown[0].boxRect;
    const KLVRECT centred = shown[1].boxRect;
    const int32_t w = centred.right - centred.left;
    EXPECT_EQ(uncentred.left, (1024 - w) / 2);
    EXPECT_EQ(centred.left, (400 - w) / 2);
    EXPECT_EQ(KlvHost_CountHooks(4), 0u);
}

} // namespace

namespace {

// Plays a host that runs out of memory while showing a box.
int32_t failing_presenter(void*, const KLVHOSTEVENT*) {
    throw std::bad_alloc();
}

TEST_F(MessagesTest, ABoxThatFailsToShowLeavesNoCentringHookBehind) {
    KLVHWND owner = window("KalvoMDIClass", {0, 0, 400, 300});
    const std::string caption(100, 'c'); // never matched, so the hook waits for the whole box
    KlvHost_SetPresenter(failing_presenter, nullptr);
    // The exception must not leave KvMessageBox; the caller sees it as the result 0.
    EXPECT_EQ(KvMessageBox(owner, "t", caption.c_str(), 0), 0);
    EXPECT_EQ(KlvHost_CountHooks(4), 0u);
    // The stored handle must be cleared together with the hook, or the state would go on naming a
    // hook that is gone.
    EXPECT_EQ(klv::frame::message_state().centringHook, 0u);

    // The next box gets a centring hook of its own again.
    KlvHost_SetPresenter(record, this);
    KvMessageBox(owner, "t", "Short", 0);
    ASSERT_EQ(shown.size(), 1u);
    const KLVRECT box = shown[0].boxRect;
    EXPECT_EQ(box.left, (400 - (box.right - box.left)) / 2);
    EXPECT_EQ(KlvHost_CountHooks(4), 0u);
}

} // namespace
