/*
 * Checks how text is formatted into windows, dialog items and edit controls. A window built by the
 * fixture goes to a setter, which answers the number of characters set, or 0 on failure;
 * window_text() then shows the new text or, after a failure, the old one. The Id variants take
 * their format from a module's string table, and the last test logs the messages behind lines
 * appended to an edit control.
 */
#include <string>
#include <vector>

#include "messages_fixture.h"
#include "platform/string_table.h"

namespace {

using klv::test::MessagesTest;
using klv::test::window_text;

TEST_F(MessagesTest, WindowTextSetters) {
    KLVHWND w = window("KalvoDataClass", {}, 0, 0, KLV_MODULE_KERNEL);
    EXPECT_EQ(KvSetWindowText(w, "Rate %u Hz", 44100u), 13);
    EXPECT_EQ(window_text(w), "Rate 44100 Hz");
    const char* plain = "100% sure";
    // Text holding a percent sign goes through "%s", because the second argument is itself a
    // format string.
    EXPECT_EQ(KvSetWindowText(w, "%s", plain), 9);
    EXPECT_EQ(window_text(w), "100% sure");
    const char* unformatted = "No per cent";
    EXPECT_EQ(KvSetWindowText(w, unformatted), 11);
    EXPECT_EQ(KvSetWindowText(0xBAD, "x"), 0);

    EXPECT_EQ(KvSetWindowTextId(0, w, 9999), 0); // the window's module has no string 9999
    EXPECT_EQ(window_text(w), "No per cent");
    // Module 0 stands for the window's own module, here the kernel, whose string 5006 takes the
    // device name.
    EXPECT_EQ(KvSetWindowTextId(0, w, 5006, "MIDI Out"), 56);
    EXPECT_EQ(window_text(w), "An unknown error occurred opening the 'MIDI Out' device.");

    KLVHWND host = window("KalvoMDIClass", {}, 0, 0, KLV_MODULE_PROGRAM);
    EXPECT_EQ(KvSetWindowTextId(0, host, 5006, "x"), 0); // the program module has no table
    EXPECT_EQ(window_text(host), "old");
    EXPECT_EQ(KvSetWindowTextId(KLV_MODULE_KERNEL, host, 5019), 30);
    EXPECT_EQ(window_text(host), "This file type is unsupported.");
}

TEST_F(MessagesTest, DialogItemTextSetters) {
    static const klv::platform::StringEntry hostTable[] = {{100, "Channel %d"}, {101, "Level"}};
    const KLVHMODULE hostModule = 0x5000;
    ASSERT_TRUE(klv::platform::register_string_table(hostModule, hostTable));
    KLVHWND dialog = window("#32770", {}, 0, 0, hostModule);
    KLVHWND item = window("Static", {}, dialog, 1001, hostModule);
    EXPECT_EQ(KvSetDlgItemText(dialog, 1001, "%d%%", 50), 3);
    EXPECT_EQ(window_text(item), "50%");
    EXPECT_EQ(KvSetDlgItemText(dialog, 1002, "lost"), 0);
    EXPECT_EQ(KvSetDlgItemTextId(0, dialog, 1001, 100, 2), 9);
    EXPECT_EQ(window_text(item), "Channel 2");
    EXPECT_EQ(KvSetDlgItemTextId(0, dialog, 1001, 102), 0);
    EXPECT_EQ(window_text(item), "Channel 2");
    EXPECT_EQ(KvSetDlgItemTextId(KLV_MODULE_KERNEL, dialog, 1001, 5002), 28);
    EXPECT_EQ(window_text(item), "Illegal character in number.");
    klv::platform::register_string_table(hostModule, {});
}

struct EditLog {
    std::vector<uint32_t> messages;
};

// Window procedure that records each message in the EditLog passed as context. Both selection ends
// must be -1 before text is inserted.
intptr_t log_edit(void* context, KLVHWND, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto* log = static_cast<EditLog*>(context);
    if (message == KLV_EM_SETSEL) {
        EXPECT_EQ(static_cast<intptr_t>(wParam), -1);
        EXPECT_EQ(lParam, -1);
    }
    log->messages.push_back(message);
    return 0;
}

TEST_F(MessagesTest, MEditPrintFAppendsLines) {
    KLVHWND edit = window("Edit");
    EditLog log;
    KlvHost_SetWindowProc(edit, log_edit, &log);
    EXPECT_EQ(KvMEditPrintF(edit, nullptr), 0);
    EXPECT_EQ(window_text(edit), "");
    // The line break is stored but not counted: "Peak 7" answers 6. Leading tildes are dropped and
    // suppress the break.
    EXPECT_EQ(KvMEditPrintF(edit, "Peak %d", 7), 6);
    EXPECT_EQ(KvMEditPrintF(edit, "~~%s", "no break"), 8);
    EXPECT_EQ(KvMEditPrintF(edit, "~ tail"), 5);
    EXPECT_EQ(KvMEditPrintF(edit, "end"), 3);
    EXPECT_EQ(window_text(edit), "Peak 7\r\nno break tailend\r\n");
    const std::vector<uint32_t> perLine{KLV_EM_SETSEL, KLV_EM_REPLACESEL, KLV_EM_SETSEL,
                                        KLV_EM_REPLACESEL};
    EXPECT_EQ(std::vector<uint32_t>(log.messages.begin() + 1, log.messages.begin() + 5), perLine);
    // One message comes before the first line. A line with a break takes two select-and-replace
    // pairs, a tilde line one pair, so the total is 13.
    EXPECT_EQ(log.messages.size(), 1u + 4 + 2 + 2 + 4);
    EXPECT_EQ(KvMEditPrintF(0xBAD, "x"), 0);

    KlvHost_SetWindowText(edit, "");
    const std::string longText(1500, 'y');
    // The limit applies after the tilde is removed: 1500 characters are cut to 1023.
    EXPECT_EQ(KvMEditPrintF(edit, "~%s", longText.c_str()), 1023);
    EXPECT_EQ(window_text(edit).size(), 1023u);
}

} // namespace
