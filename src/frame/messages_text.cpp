// Formatted texts of windows, dialog items and multi-line edit controls.
#include "frame/messages_state.h"
#include "klv_messages.h"
#include "platform/string_table.h"
#include "platform/ui_model.h"

namespace klv::frame {

namespace {

namespace ui = platform::ui;

// Sets the window's text from format (formatted when it holds a '%'); the length set, 0 when the
// window does not exist.
int32_t set_text(KLVHWND window, const char* format, va_list args) {
    // Checked before formatting, so a failed call leaves the shared buffer untouched. The
    // dialog-item calls rely on this test, as they pass on the handle from ui::dialog_item without
    // looking at it.
    if (window == 0 || !ui::is_window(window)) {
        return 0;
    }
    const std::string_view text = expand_text(format, args);
    // The size is that of the expanded text, not of the format. An empty text also gives 0, so 0
    // alone does not tell a failure from a cleared window.
    return ui::set_window_text(window, text.data()) ? static_cast<int32_t>(text.size()) : 0;
}

// The "Id" forms: module 0 is the module that owns the window.
int32_t set_text_id(KLVHMODULE module, KLVHWND window, KLVHWND moduleOwner, uint32_t stringId,
                    va_list args) {
    if (module == 0) {
        // moduleOwner is separate from window for the sake of dialog items: KvSetDlgItemTextId
        // passes the dialog, so the string comes from the dialog's module and not from that of the
        // control's class.
        module = ui::window_module(moduleOwner);
    }
    MessageState& s = message_state();
    // load_message is not used here because it would turn module 0 into the kernel. The string
    // lands in loaded and is expanded into formatted, so the format is not overwritten while it is
    // being read.
    if (platform::load_string(module, stringId, s.loaded) == 0) {
        return 0;
    }
    return set_text(window, s.loaded, args);
}

} // namespace

} // namespace klv::frame

using namespace klv::frame;
namespace ui = klv::platform::ui;

extern "C" {

KLVAPI int32_t KvSetWindowText(KLVHWND window, const char* format, ...) noexcept {
    // The function is noexcept, so an exception that got out would end the process; it becomes the
    // result 0 instead.
    try {
        va_list args;
        va_start(args, format);
        const int32_t length = set_text(window, format, args);
        va_end(args);
        return length;
    } catch (...) {
        return 0;
    }
}

KLVAPI int32_t KvSetWindowTextId(KLVHMODULE module, KLVHWND window, uint32_t stringId,
                                 ...) noexcept {
    try {
        va_list args;
        va_start(args, stringId);
        const int32_t length = set_text_id(module, window, window, stringId, args);
        va_end(args);
        return length;
    } catch (...) {
        return 0;
    }
}

KLVAPI int32_t KvSetDlgItemText(KLVHWND dialog, int32_t itemId, const char* format, ...) noexcept {
    try {
        va_list args;
        va_start(args, format);
        const int32_t length = set_text(ui::dialog_item(dialog, itemId), format, args);
        va_end(args);
        return length;
    } catch (...) {
        return 0;
    }
}

KLVAPI int32_t KvSetDlgItemTextId(KLVHMODULE module, KLVHWND dialog, int32_t itemId,
                                  uint32_t stringId, ...) noexcept {
    try {
        va_list args;
        va_start(args, stringId);
        const int32_t length =
            set_text_id(module, ui::dialog_item(dialog, itemId), dialog, stringId, args);
        va_end(args);
        return length;
    } catch (...) {
        return 0;
    }
}

KLVAPI int32_t KvMEditPrintF(KLVHWND edit, const char* format, ...) noexcept {
    try {
        if (edit == 0 || !ui::is_window(edit)) {
            return 0;
        }
        // A null format empties the whole control, while any other format adds to what is there.
        if (format == nullptr) {
            ui::set_window_text(edit, "");
            return 0;
        }
        bool tilde = false;
        // Every leading tilde is dropped and one is enough to suppress the line end: "~~abc" adds
        // "abc" with no line break. A tilde further on is ordinary text.
        while (*format == '~') {
            ++format;
            tilde = true;
        }
        MessageState& s = message_state();
        va_list args;
        va_start(args, format);
        // Formatted even without a '%', unlike set_text, so the text to insert is in the shared
        // buffer in every case and is cut to its size.
        const uint32_t length = format_text(s.formatted, format, args);
        va_end(args);
        // A start of -1 tells a Windows edit control to drop the selection, so the replacement
        // inserts text and does not overwrite what the user had marked.
        ui::edit_set_selection(edit, -1, -1);
        ui::edit_replace_selection(edit, s.formatted);
        if (!tilde) {
            ui::edit_set_selection(edit, -1, -1);
            ui::edit_replace_selection(edit, "\r\n");
        }
        // Counts neither the tildes nor the added line end: "~Take %d" with 3 returns 6.
        return static_cast<int32_t>(length);
    } catch (...) {
        return 0;
    }
}

} // extern "C"
