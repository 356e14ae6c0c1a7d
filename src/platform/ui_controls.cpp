// Sending messages, and what the model's control classes do with them.
#include <algorithm>
#include <string>

#include "platform/ui_model.h"
#include "platform/ui_state.h"

namespace klv::platform::ui {

void run_call_wnd_hooks(const CallWndRecord& record); // ui_hooks.cpp

namespace {

const char* text_of(intptr_t lParam) {
    return reinterpret_cast<const char*>(lParam);
}
char* buffer_of(intptr_t lParam) {
    return reinterpret_cast<char*>(lParam);
}
intptr_t signed_of(uintptr_t wParam) {
    return static_cast<intptr_t>(wParam);
}

// handled separates a real result of 0 from a message that was not recognised; only then does
// send_message use the window procedure's result.
struct Answer {
    bool handled;
    intptr_t result;
};

// Messages common to all kinds of window. edit_action and combo_action pass on what they don't
// know, so handled is false only when neither level knows the message. send_message holds the
// model's mutex around all three.
Answer window_action(Window& w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case KLV_WM_SETTEXT:
        w.title = lParam ? text_of(lParam) : "";
        // The old selection could lie past the end of the new text, and the replace in
        // KLV_EM_REPLACESEL throws when its start does.
        w.selStart = w.selEnd = 0;
        return {true, 1};
    case KLV_WM_GETTEXT:
        if (lParam == 0) {
            return {true, 0};
        }
        // wParam is the buffer size including the closing zero: 4 copies at most 3 characters, 0
        // writes nothing.
        return {true, static_cast<intptr_t>(
                          copy_text(w.title, std::span<char>(buffer_of(lParam), wParam)))};
    case KLV_WM_GETTEXTLENGTH:
        return {true, static_cast<intptr_t>(w.title.size())};
    case KLV_WM_SETREDRAW:
        w.redraw = wParam != 0;
        return {true, 0};
    default:
        return {false, 0};
    }
}

Answer edit_action(Window& w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    const auto length = static_cast<intptr_t>(w.title.size());
    switch (message) {
    case KLV_EM_GETSEL:
        // Start goes in the low and end in the high 16 bits: 2 and 5 give 0x00050002. Higher bits
        // of either position are dropped.
        return {true, static_cast<intptr_t>((w.selStart & 0xFFFFu) | ((w.selEnd & 0xFFFFu) << 16))};
    case KLV_EM_SETSEL: {
        intptr_t start = signed_of(wParam);
        intptr_t end = lParam;
        // The steps below establish 0 <= start <= end <= length. With 5 characters, (0, -1)
        // selects 0 to 5, a start of -1 puts the caret at 5, and (9, 2) is cut to (5, 2) and
        // swapped to 2 to 5.
        if (start < 0) {
            start = end = length;
        }
        if (end < 0 || end > length) {
            end = length;
        }
        start = std::min(start, length);
        if (start > end) {
            std::swap(start, end);
        }
        w.selStart = static_cast<uint32_t>(start);
        w.selEnd = static_cast<uint32_t>(end);
        return {true, 1};
    }
    case KLV_EM_REPLACESEL: {
        std::string inserted = lParam ? text_of(lParam) : "";
        w.title.replace(w.selStart, w.selEnd - w.selStart, inserted);
        // The caret ends up behind the new text: replacing 1 to 3 of "abcdef" by "XYZ" gives
        // "aXYZdef" with both ends at 4. A null text just deletes the selection.
        w.selStart = w.selEnd = w.selStart + static_cast<uint32_t>(inserted.size());
        return {true, 0};
    }
    default:
        return window_action(w, message, wParam, lParam);
    }
}

bool valid_index(const Window& w, intptr_t index) {
    return index >= 0 && static_cast<size_t>(index) < w.items.size();
}

Answer combo_action(Window& w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Taken before any change, so KLV_CB_ADDSTRING returns it as the index of the new last item
    // and KLV_CB_DELETESTRING returns one less as the number left.
    const auto count = static_cast<intptr_t>(w.items.size());
    const intptr_t index = signed_of(wParam);
    switch (message) {
    case KLV_CB_LIMITTEXT:
        w.limit = static_cast<uint32_t>(wParam);
        return {true, 1};
    case KLV_CB_ADDSTRING:
        if (lParam == 0) {
            return {true, KLV_CB_ERR};
        }
        w.items.emplace_back(text_of(lParam));
        return {true, count};
    case KLV_CB_DELETESTRING:
        if (!valid_index(w, index)) {
            return {true, KLV_CB_ERR};
        }
        w.items.erase(w.items.begin() + index);
        // The selection follows its item: with item 2 selected, deleting 0 moves it to 1, deleting
        // 2 leaves none, and deleting 3 changes nothing.
        if (w.selection == index) {
            w.selection = -1;
        } else if (w.selection > index) {
            --w.selection;
        }
        return {true, count - 1};
    case KLV_CB_GETCOUNT:
        return {true, count};
    case KLV_CB_GETCURSEL:
        return {true, w.selection};
    case KLV_CB_GETLBTEXT:
        if (!valid_index(w, index) || lParam == 0) {
            return {true, KLV_CB_ERR};
        }
        // The message carries no buffer size, so the caller must provide room for the
        // KLV_CB_GETLBTEXTLEN result plus one.
        w.items[static_cast<size_t>(index)].copy(buffer_of(lParam), std::string::npos);
        buffer_of(lParam)[w.items[static_cast<size_t>(index)].size()] = '\0';
        return {true, static_cast<intptr_t>(w.items[static_cast<size_t>(index)].size())};
    case KLV_CB_GETLBTEXTLEN:
        return {true, valid_index(w, index)
                          ? static_cast<intptr_t>(w.items[static_cast<size_t>(index)].size())
                          : KLV_CB_ERR};
    case KLV_CB_RESETCONTENT:
        w.items.clear();
        w.selection = -1;
        w.title.clear();
        return {true, 1};
    case KLV_CB_SETCURSEL:
        // An index such as -1 clears the selection and the text with it; the answer is KLV_CB_ERR
        // even when that was the purpose.
        if (!valid_index(w, index)) {
            w.selection = -1;
            w.title.clear();
            return {true, KLV_CB_ERR};
        }
        w.selection = static_cast<int32_t>(index);
        w.title = w.items[static_cast<size_t>(index)];
        return {true, index};
    case KLV_CB_SHOWDROPDOWN:
        w.dropped = wParam != 0;
        return {true, 1};
    case KLV_CB_GETDROPPEDSTATE:
        return {true, w.dropped ? 1 : 0};
    case KLV_CB_FINDSTRINGEXACT: {
        if (lParam == 0 || count == 0) {
            return {true, KLV_CB_ERR};
        }
        // The search begins after index and wraps, so the item at index is tried last: with 3
        // items and index 1 the order is 2, 0, 1. An invalid index such as -1 starts at 0.
        const intptr_t first = valid_index(w, index) ? index + 1 : 0;
        for (intptr_t step = 0; step < count; ++step) {
            const intptr_t i = (first + step) % count;
            if (same_text_ignoring_case(w.items[static_cast<size_t>(i)], text_of(lParam))) {
                return {true, i};
            }
        }
        return {true, KLV_CB_ERR};
    }
    default:
        return window_action(w, message, wParam, lParam);
    }
}

} // namespace

// Runs the hooks, applies the built-in action, then calls the window procedure. Hooks and
// procedure run with the mutex released, because they may call functions here that lock it. An
// unknown window gives 0 without running a hook.
intptr_t send_message(KLVHWND handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Model& m = model();
    {
        std::lock_guard lock(m.mutex);
        if (!find_window(m, handle)) {
            return 0;
        }
    }
    run_call_wnd_hooks(CallWndRecord{lParam, wParam, message, handle});
    Answer answer{false, 0};
    KLVWNDPROC procedure = nullptr;
    void* context = nullptr;
    {
        // The window is looked up again because a hook may have destroyed it while the mutex was
        // free.
        std::lock_guard lock(m.mutex);
        Window* w = find_window(m, handle);
        if (w == nullptr) {
            return 0;
        }
        switch (w->kind) {
        case ControlKind::edit:
            answer = edit_action(*w, message, wParam, lParam);
            break;
        case ControlKind::combo:
            answer = combo_action(*w, message, wParam, lParam);
            break;
        case ControlKind::plain:
            answer = window_action(*w, message, wParam, lParam);
            break;
        }
        procedure = w->procedure;
        context = w->context;
    }
    if (procedure != nullptr) {
        intptr_t result = procedure(context, handle, message, wParam, lParam);
        if (!answer.handled) {
            answer.result = result;
        }
    }
    return answer.result;
}

} // namespace klv::platform::ui
