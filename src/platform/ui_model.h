// The headless user-interface model: windows, controls, menus, message queues, hooks, message boxes
// and sounds. The host reaches the same model through include/klv_host.h.
//
// Every function may be called from any thread; the model's lock is never held while a window
// procedure, a hook or the presenter runs, so those may call back into the model.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "klv_base.h"
#include "klv_host.h"
#include "platform/text.h"

namespace klv::platform::ui {

// Windows.
KLVHWND create_window(const KLVWINDOWDESC& desc);
bool destroy_window(KLVHWND window);
bool is_window(KLVHWND window);
bool set_window_proc(KLVHWND window, KLVWNDPROC procedure, void* context);
// Copy at most out.size() - 1 characters, zero-terminated; return the length copied.
uint32_t class_name(KLVHWND window, std::span<char> out);
uint32_t window_text(KLVHWND window, std::span<char> out);
bool set_window_text(KLVHWND window, const char* text);
// Screen coordinates.
bool window_rect(KLVHWND window, KLVRECT* rect);
bool client_screen_rect(KLVHWND window, KLVRECT* rect);
// Parent client coordinates for a child window, screen coordinates otherwise.
bool move_window(KLVHWND window, int32_t x, int32_t y, int32_t width, int32_t height);
bool set_client_insets(KLVHWND window, const KLVRECT& insets);
// The parent, or for a top-level window its owner.
KLVHWND parent(KLVHWND window);
KLVHWND owner(KLVHWND window);
bool is_child(KLVHWND window);
KLVHWND dialog_item(KLVHWND dialog, int32_t id);
int32_t control_id(KLVHWND window);
KLVHMODULE window_module(KLVHWND window);
bool set_last_active_popup(KLVHWND window, KLVHWND popup);
KLVHWND last_active_popup(KLVHWND window);
bool get_window_long(KLVHWND window, uint32_t offset, int32_t* value);
bool set_window_long(KLVHWND window, uint32_t offset, int32_t value);
bool get_window_ptr(KLVHWND window, uint32_t offset, void** value);
bool set_window_ptr(KLVHWND window, uint32_t offset, void* value);
int32_t check_state(KLVHWND window);
bool set_check_state(KLVHWND window, int32_t state);
KLVHWND focus();
KLVHWND set_focus(KLVHWND window);
bool redraw_on(KLVHWND window);
bool edit_selection(KLVHWND edit, uint32_t* start, uint32_t* end);
uint32_t combo_limit(KLVHWND combo);
uint32_t combo_item(KLVHWND combo, int32_t index, std::span<char> out);
bool set_window_menu(KLVHWND window, KLVHMENU menu);
KLVHMENU window_menu(KLVHWND window);

// Sends a message on the calling thread: the thread's call-window-procedure hooks see it first,
// then the control class acts on it, then the window procedure runs.
intptr_t send_message(KLVHWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);

inline intptr_t text_param(const char* text) {
    return reinterpret_cast<intptr_t>(text);
}
inline void set_redraw(KLVHWND window, bool on) {
    send_message(window, KLV_WM_SETREDRAW, on ? 1u : 0u, 0);
}
inline void edit_set_selection(KLVHWND edit, int32_t start, int32_t end) {
    send_message(edit, KLV_EM_SETSEL, static_cast<uintptr_t>(static_cast<intptr_t>(start)), end);
}
inline void edit_replace_selection(KLVHWND edit, const char* text) {
    send_message(edit, KLV_EM_REPLACESEL, 0, text_param(text));
}
inline void combo_reset(KLVHWND combo) {
    send_message(combo, KLV_CB_RESETCONTENT, 0, 0);
}
inline void combo_limit_text(KLVHWND combo, uint32_t limit) {
    send_message(combo, KLV_CB_LIMITTEXT, limit, 0);
}
inline int32_t combo_add(KLVHWND combo, const char* text) {
    return static_cast<int32_t>(send_message(combo, KLV_CB_ADDSTRING, 0, text_param(text)));
}
inline int32_t combo_find_exact(KLVHWND combo, const char* text) {
    return static_cast<int32_t>(send_message(
        combo, KLV_CB_FINDSTRINGEXACT, static_cast<uintptr_t>(intptr_t{-1}), text_param(text)));
}
inline int32_t combo_select(KLVHWND combo, int32_t index) {
    return static_cast<int32_t>(send_message(
        combo, KLV_CB_SETCURSEL, static_cast<uintptr_t>(static_cast<intptr_t>(index)), 0));
}
inline int32_t combo_selection(KLVHWND combo) {
    return static_cast<int32_t>(send_message(combo, KLV_CB_GETCURSEL, 0, 0));
}
// The selected item's text (at most out.size() - 1 characters); its length, 0 when none.
uint32_t combo_selected_text(KLVHWND combo, std::span<char> out);

// Menus. Items are referred to by command (searching pop-ups) or, with KLV_MF_BYPOSITION in
// flags, by position.
KLVHMENU create_menu(bool popup);
bool destroy_menu(KLVHMENU menu);
bool is_menu(KLVHMENU menu);
bool append_menu(KLVHMENU menu, uint32_t flags, uint32_t idOrPopup, const char* text);
bool modify_menu(KLVHMENU menu, uint32_t item, uint32_t flags, uint32_t idOrPopup,
                 const char* text);
bool delete_menu(KLVHMENU menu, uint32_t item, uint32_t flags);
uint32_t enable_menu_item(KLVHMENU menu, uint32_t item, uint32_t flags);
uint32_t menu_state(KLVHMENU menu, uint32_t item, uint32_t flags);
int32_t menu_item_count(KLVHMENU menu);
uint32_t menu_item_id(KLVHMENU menu, int32_t position);
KLVHMENU sub_menu(KLVHMENU menu, int32_t position);
uint32_t menu_string(KLVHMENU menu, uint32_t item, std::span<char> out, uint32_t flags);

// Message queues, one per thread.
uint32_t current_thread_id();
bool post_message(KLVHWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool peek_message(KLVMSG* message, KLVHWND window, uint32_t first, uint32_t last, bool remove);
intptr_t dispatch_message(const KLVMSG& message);
uint32_t pump_messages();

// Hooks. A call-window-procedure hook receives code 0, wParam 0 and lParam pointing to a
// CallWndRecord; it passes the message on with call_next_hook.
inline constexpr int32_t kCallWndProcHook = 4;
struct CallWndRecord {
    intptr_t lParam;
    uintptr_t wParam;
    uint32_t message;
    KLVHWND window;
};
using HookProc = intptr_t (*)(int32_t code, uintptr_t wParam, intptr_t lParam);
// Installs a hook for a thread of the model (0 = the calling thread); returns its handle, 0 on
// failure. Newer hooks run first.
KLVHANDLE set_hook(int32_t type, HookProc procedure, KLVHMODULE module, uint32_t thread);
bool unhook(KLVHANDLE hook);
// Calls the hook after `hook` in its chain; 0 at the end of the chain or for an unknown hook.
intptr_t call_next_hook(KLVHANDLE hook, int32_t code, uintptr_t wParam, intptr_t lParam);
uint32_t count_hooks(int32_t type);

// Presentation: message boxes, the speaker and named sounds go to the presenter.
// The box is a window of class "#32770" titled with the caption, owned by owner, that exists while
// the presenter answers.
int32_t message_box(KLVHWND owner, const char* text, const char* caption, uint32_t style);
int32_t beep(uint32_t frequency, uint32_t duration);
int32_t play_sound(const char* name, uint32_t flags);
void set_presenter(KLVPRESENTER presenter, void* context);
int32_t default_button(uint32_t style);

// Screen, desktop work area and cursor.
KLVRECT screen_rect();
KLVRECT desktop_rect();
void set_screen(const KLVRECT& screen, const KLVRECT& desktop);
KLVPOINT cursor_pos();
void set_cursor_pos(KLVPOINT point);
// The cursor's shape (the system's cursor numbers); set_cursor returns the previous one.
inline constexpr uint32_t kCursorArrow = 32512;
inline constexpr uint32_t kCursorWait = 32514;
uint32_t set_cursor(uint32_t shape);
uint32_t cursor_shape();

void reset();

// The host's view handler: fills (restore false) or takes back the eight view values of a
// window. False without handler or when it does not know the window.
void set_view_handler(KLVVIEWHANDLER handler, void* context);
bool view_values(KLVHWND window, bool restore, uint32_t values[KLV_VIEW_VALUES]);

using platform::same_text_ignoring_case;

} // namespace klv::platform::ui
