// The host's calls on the user-interface model (include/klv_host.h).
#include <span>

#include "klv_host.h"
#include "platform/ui_model.h"

namespace {

namespace ui = klv::platform::ui;

// Runs fn, turning an exception (out of memory in the model's containers) into fallback.
template <typename R, typename Fn> R guarded(R fallback, Fn&& fn) noexcept {
    // The callers are noexcept functions, where an escaping exception would end the process, so
    // all exceptions stop here. The type of fallback fixes R and the result is converted to it, so
    // it must be wide enough for what fn returns. Changes fn made before throwing are not undone
    // by this function.
    try {
        return static_cast<R>(fn());
    } catch (...) {
        return fallback;
    }
}

// A null buffer becomes an empty span whatever size says, so the model is not handed a null
// pointer with a length.
std::span<char> out_span(char* out, uint32_t size) {
    return out ? std::span<char>(out, size) : std::span<char>();
}

// The C interface reports success as exactly 1 and failure as 0.
int32_t flag(bool value) {
    return value ? 1 : 0;
}

} // namespace

extern "C" {

// desc is tested before guarded because the lambda dereferences it, and catching exceptions
// doesn't help against a null pointer. The host gets 0 for a null desc and for an exception alike.
KLVAPI KLVHWND KlvHost_CreateWindow(const KLVWINDOWDESC* desc) noexcept {
    return desc ? guarded(0u, [&] { return ui::create_window(*desc); }) : 0u;
}
KLVAPI int32_t KlvHost_DestroyWindow(KLVHWND window) noexcept {
    return guarded(0, [&] { return flag(ui::destroy_window(window)); });
}
KLVAPI int32_t KlvHost_IsWindow(KLVHWND window) noexcept {
    return guarded(0, [&] { return flag(ui::is_window(window)); });
}
// send_message calls procedure with context as its first argument, after the window's built-in
// action and with the model unlocked. It copies the pair before calling, so after a change here
// the old procedure and context must stay usable until sends already under way have finished.
KLVAPI int32_t KlvHost_SetWindowProc(KLVHWND window, KLVWNDPROC procedure, void* context) noexcept {
    return guarded(0, [&] { return flag(ui::set_window_proc(window, procedure, context)); });
}
KLVAPI uint32_t KlvHost_GetClassName(KLVHWND window, char* out, uint32_t size) noexcept {
    return guarded(0u, [&] { return ui::class_name(window, out_span(out, size)); });
}
KLVAPI uint32_t KlvHost_GetWindowText(KLVHWND window, char* out, uint32_t size) noexcept {
    return guarded(0u, [&] { return ui::window_text(window, out_span(out, size)); });
}
KLVAPI int32_t KlvHost_SetWindowText(KLVHWND window, const char* text) noexcept {
    return guarded(0, [&] { return flag(ui::set_window_text(window, text)); });
}
// rect is passed on as given; this layer tests only the pointers that it dereferences itself.
KLVAPI int32_t KlvHost_GetWindowRect(KLVHWND window, KLVRECT* rect) noexcept {
    return guarded(0, [&] { return flag(ui::window_rect(window, rect)); });
}
KLVAPI int32_t KlvHost_GetClientScreenRect(KLVHWND window, KLVRECT* rect) noexcept {
    return guarded(0, [&] { return flag(ui::client_screen_rect(window, rect)); });
}
KLVAPI int32_t KlvHost_MoveWindow(KLVHWND window, int32_t x, int32_t y, int32_t width,
                                  int32_t height) noexcept {
    return guarded(0, [&] { return flag(ui::move_window(window, x, y, width, height)); });
}
// Null insets return 0 without reaching the model; they don't stand for insets of zero.
KLVAPI int32_t KlvHost_SetClientInsets(KLVHWND window, const KLVRECT* insets) noexcept {
    return insets ? guarded(0, [&] { return flag(ui::set_client_insets(window, *insets)); }) : 0;
}
KLVAPI KLVHWND KlvHost_GetParent(KLVHWND window) noexcept {
    return guarded(0u, [&] { return ui::parent(window); });
}
KLVAPI KLVHWND KlvHost_GetOwner(KLVHWND window) noexcept {
    return guarded(0u, [&] { return ui::owner(window); });
}
KLVAPI KLVHWND KlvHost_GetDlgItem(KLVHWND dialog, int32_t id) noexcept {
    return guarded(0u, [&] { return ui::dialog_item(dialog, id); });
}
// The fallback is 0, so after an exception the host sees the same value as for a control whose id
// is 0.
KLVAPI int32_t KlvHost_GetControlId(KLVHWND window) noexcept {
    return guarded(0, [&] { return ui::control_id(window); });
}
KLVAPI KLVHMODULE KlvHost_GetWindowModule(KLVHWND window) noexcept {
    return guarded(0u, [&] { return ui::window_module(window); });
}
KLVAPI int32_t KlvHost_SetLastActivePopup(KLVHWND window, KLVHWND popup) noexcept {
    return guarded(0, [&] { return flag(ui::set_last_active_popup(window, popup)); });
}
KLVAPI KLVHWND KlvHost_GetLastActivePopup(KLVHWND window) noexcept {
    return guarded(0u, [&] { return ui::last_active_popup(window); });
}
// A failed read and a stored 0 both return 0, so the host can't tell them apart by the result.
KLVAPI int32_t KlvHost_GetWindowLong(KLVHWND window, uint32_t offset) noexcept {
    return guarded(0, [&] {
        int32_t value = 0;
        return ui::get_window_long(window, offset, &value) ? value : 0;
    });
}
KLVAPI int32_t KlvHost_SetWindowLong(KLVHWND window, uint32_t offset, int32_t value) noexcept {
    return guarded(0, [&] { return flag(ui::set_window_long(window, offset, value)); });
}
// The cast matters: a bare nullptr would make R std::nullptr_t, to which the void* result can't be
// converted. Null stands for a failed read as well as for a stored null.
KLVAPI void* KlvHost_GetWindowPtr(KLVHWND window, uint32_t offset) noexcept {
    void* value = nullptr;
    return guarded(static_cast<void*>(nullptr),
                   [&] { return ui::get_window_ptr(window, offset, &value) ? value : nullptr; });
}
KLVAPI int32_t KlvHost_SetWindowPtr(KLVHWND window, uint32_t offset, void* value) noexcept {
    return guarded(0, [&] { return flag(ui::set_window_ptr(window, offset, value)); });
}
KLVAPI int32_t KlvHost_GetCheck(KLVHWND window) noexcept {
    return guarded(0, [&] { return ui::check_state(window); });
}
KLVAPI int32_t KlvHost_SetCheck(KLVHWND window, int32_t state) noexcept {
    return guarded(0, [&] { return flag(ui::set_check_state(window, state)); });
}
KLVAPI KLVHWND KlvHost_GetFocus(void) noexcept {
    return guarded(0u, [&] { return ui::focus(); });
}
KLVAPI KLVHWND KlvHost_SetFocus(KLVHWND window) noexcept {
    return guarded(0u, [&] { return ui::set_focus(window); });
}
KLVAPI int32_t KlvHost_IsRedrawOn(KLVHWND window) noexcept {
    return guarded(0, [&] { return flag(ui::redraw_on(window)); });
}
// Hooks and window procedures run inside this call, so their exceptions also end as 0. When a
// procedure throws, the built-in action has already been applied and stays. The fallback is
// intptr_t{0} because a plain 0 would make R int and could cut pointer-sized results.
KLVAPI intptr_t KlvHost_SendMessage(KLVHWND window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) noexcept {
    return guarded(intptr_t{0}, [&] { return ui::send_message(window, message, wParam, lParam); });
}
KLVAPI int32_t KlvHost_GetEditSelection(KLVHWND edit, uint32_t* start, uint32_t* end) noexcept {
    return guarded(0, [&] { return flag(ui::edit_selection(edit, start, end)); });
}
KLVAPI uint32_t KlvHost_GetComboLimit(KLVHWND combo) noexcept {
    return guarded(0u, [&] { return ui::combo_limit(combo); });
}
// The buffer size travels with out here, unlike with KLV_CB_GETLBTEXT, whose caller has to measure
// the item first.
KLVAPI uint32_t KlvHost_GetComboItem(KLVHWND combo, int32_t index, char* out,
                                     uint32_t size) noexcept {
    return guarded(0u, [&] { return ui::combo_item(combo, index, out_span(out, size)); });
}

// Differs from KlvHost_CreatePopupMenu only in the flag given to create_menu.
KLVAPI KLVHMENU KlvHost_CreateMenu(void) noexcept {
    return guarded(0u, [&] { return ui::create_menu(false); });
}
KLVAPI KLVHMENU KlvHost_CreatePopupMenu(void) noexcept {
    return guarded(0u, [&] { return ui::create_menu(true); });
}
KLVAPI int32_t KlvHost_DestroyMenu(KLVHMENU menu) noexcept {
    return guarded(0, [&] { return flag(ui::destroy_menu(menu)); });
}
KLVAPI int32_t KlvHost_IsMenu(KLVHMENU menu) noexcept {
    return guarded(0, [&] { return flag(ui::is_menu(menu)); });
}
KLVAPI int32_t KlvHost_AppendMenu(KLVHMENU menu, uint32_t flags, uint32_t idOrPopup,
                                  const char* text) noexcept {
    return guarded(0, [&] { return flag(ui::append_menu(menu, flags, idOrPopup, text)); });
}
KLVAPI int32_t KlvHost_ModifyMenu(KLVHMENU menu, uint32_t item, uint32_t flags, uint32_t idOrPopup,
                                  const char* text) noexcept {
    return guarded(0, [&] { return flag(ui::modify_menu(menu, item, flags, idOrPopup, text)); });
}
KLVAPI int32_t KlvHost_DeleteMenu(KLVHMENU menu, uint32_t item, uint32_t flags) noexcept {
    return guarded(0, [&] { return flag(ui::delete_menu(menu, item, flags)); });
}
// An exception gives KLV_MF_ERROR and not 0, because 0 is an ordinary state in Windows menu flags:
// an enabled item.
KLVAPI uint32_t KlvHost_EnableMenuItem(KLVHMENU menu, uint32_t item, uint32_t flags) noexcept {
    return guarded(KLV_MF_ERROR, [&] { return ui::enable_menu_item(menu, item, flags); });
}
KLVAPI uint32_t KlvHost_GetMenuState(KLVHMENU menu, uint32_t item, uint32_t flags) noexcept {
    return guarded(KLV_MF_ERROR, [&] { return ui::menu_state(menu, item, flags); });
}
// -1 keeps an exception apart from an empty menu, whose count is 0.
KLVAPI int32_t KlvHost_GetMenuItemCount(KLVHMENU menu) noexcept {
    return guarded(-1, [&] { return ui::menu_item_count(menu); });
}
// All bits set, so that an exception isn't taken for an item with id 0.
KLVAPI uint32_t KlvHost_GetMenuItemID(KLVHMENU menu, int32_t position) noexcept {
    return guarded(0xFFFFFFFFu, [&] { return ui::menu_item_id(menu, position); });
}
KLVAPI KLVHMENU KlvHost_GetSubMenu(KLVHMENU menu, int32_t position) noexcept {
    return guarded(0u, [&] { return ui::sub_menu(menu, position); });
}
KLVAPI uint32_t KlvHost_GetMenuString(KLVHMENU menu, uint32_t item, char* out, uint32_t size,
                                      uint32_t flags) noexcept {
    return guarded(0u, [&] { return ui::menu_string(menu, item, out_span(out, size), flags); });
}
KLVAPI int32_t KlvHost_SetWindowMenu(KLVHWND window, KLVHMENU menu) noexcept {
    return guarded(0, [&] { return flag(ui::set_window_menu(window, menu)); });
}
KLVAPI KLVHMENU KlvHost_GetWindowMenu(KLVHWND window) noexcept {
    return guarded(0u, [&] { return ui::window_menu(window); });
}

// The same id that set_hook stores when its thread argument is 0, so a host can use it to install
// a hook for this thread from another one.
KLVAPI uint32_t KlvHost_CurrentThreadId(void) noexcept {
    return ui::current_thread_id();
}
KLVAPI int32_t KlvHost_PostMessage(KLVHWND window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam) noexcept {
    return guarded(0, [&] { return flag(ui::post_message(window, message, wParam, lParam)); });
}
// Only the KLV_PM_REMOVE bit of removeFlags reaches the model; other bits are dropped here.
KLVAPI int32_t KlvHost_PeekMessage(KLVMSG* message, KLVHWND window, uint32_t first, uint32_t last,
                                   uint32_t removeFlags) noexcept {
    return guarded(0, [&] {
        return flag(ui::peek_message(message, window, first, last, removeFlags & KLV_PM_REMOVE));
    });
}
// A null message returns 0 and dispatches nothing. The test stands outside guarded because the
// lambda dereferences the pointer.
KLVAPI intptr_t KlvHost_DispatchMessage(const KLVMSG* message) noexcept {
    return message ? guarded(intptr_t{0}, [&] { return ui::dispatch_message(*message); }) : 0;
}
// 0 after an exception doesn't say how much was pumped before it.
KLVAPI uint32_t KlvHost_PumpMessages(void) noexcept {
    return guarded(0u, [&] { return ui::pump_messages(); });
}

// Runs outside guarded, so set_presenter must not throw: an exception reaching this noexcept
// boundary ends the process. The same holds for the other functions here that call the model
// directly.
KLVAPI void KlvHost_SetPresenter(KLVPRESENTER presenter, void* context) noexcept {
    ui::set_presenter(presenter, context);
}
KLVAPI int32_t KlvHost_DefaultButton(uint32_t style) noexcept {
    return ui::default_button(style);
}
// Counts just the hooks installed for the calling thread, so the same call from another thread can
// give a different number.
KLVAPI uint32_t KlvHost_CountHooks(int32_t type) noexcept {
    return guarded(0u, [&] { return ui::count_hooks(type); });
}

// A null screen changes nothing, even when desktop is given. A null desktop makes the desktop the
// same rectangle as the screen.
KLVAPI void KlvHost_SetScreen(const KLVRECT* screen, const KLVRECT* desktop) noexcept {
    if (screen != nullptr) {
        ui::set_screen(*screen, desktop ? *desktop : *screen);
    }
}
// Either pointer may be null to leave out that rectangle.
KLVAPI void KlvHost_GetScreen(KLVRECT* screen, KLVRECT* desktop) noexcept {
    if (screen != nullptr) {
        *screen = ui::screen_rect();
    }
    if (desktop != nullptr) {
        *desktop = ui::desktop_rect();
    }
}
// The position is passed on without being limited to the screen here.
KLVAPI void KlvHost_SetCursorPos(int32_t x, int32_t y) noexcept {
    ui::set_cursor_pos(KLVPOINT{x, y});
}
KLVAPI KLVPOINT KlvHost_GetCursorPos(void) noexcept {
    return ui::cursor_pos();
}

KLVAPI void KlvHost_SetViewHandler(KLVVIEWHANDLER handler, void* context) noexcept {
    ui::set_view_handler(handler, context);
}

// The view handler is removed by its own call first, so it is no longer installed while ui::reset
// runs. Neither call is guarded, so neither may throw.
KLVAPI void KlvHost_Reset(void) noexcept {
    ui::set_view_handler(nullptr, nullptr);
    ui::reset();
}

} // extern "C"
