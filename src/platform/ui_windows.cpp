// Windows of the user-interface model: creation, destruction, texts, rectangles and window words.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/ui_model.h"
#include "platform/ui_state.h"

namespace klv::platform::ui {

// Owns the single Model and implements the window calls on it. Most calls look up a handle under
// the model's mutex, do a small piece of work and return a fallback for an unknown handle.
// Creation, destruction and text changes also send messages, and they do so with the mutex
// released, because it is not recursive and a receiver may call back into these functions.
// Positions are stored relative to the parent's client area and turned into screen coordinates on
// request.
Model& model() {
    static Model instance;
    return instance;
}

namespace {

// The class name is compared without regard to case, so "EDIT" also gives an edit control. The
// result is stored at creation, and later calls test the kind instead of the name.
ControlKind kind_of_class(std::string_view className) {
    if (same_text_ignoring_case(className, "Edit")) {
        return ControlKind::edit;
    }
    if (same_text_ignoring_case(className, "ComboBox")) {
        return ControlKind::combo;
    }
    return ControlKind::plain;
}

// Coordinates are 32-bit; sums of far-out positions and sizes are held at the ends of the range.
int32_t coordinate(int64_t value) {
    // For example, a left edge of 2147483000 plus a width of 1000 is 2147484000, which is held at
    // 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Screen position of the window's top-left corner.
KLVPOINT screen_origin(Model& m, const Window& window) {
    int64_t x = window.rect.left;
    int64_t y = window.rect.top;
    // Only parents are followed. An owned window without a parent already has screen coordinates.
    const Window* parentWindow = window.parent ? find_window(m, window.parent) : nullptr;
    while (parentWindow != nullptr) {
        // A child's position counts from the parent's client area, so the parent's border is added
        // too: a child at 10 in a parent at 100 with a left inset of 4 lands at 114.
        x = coordinate(x + parentWindow->rect.left + parentWindow->insets.left);
        y = coordinate(y + parentWindow->rect.top + parentWindow->insets.top);
        parentWindow = parentWindow->parent ? find_window(m, parentWindow->parent) : nullptr;
    }
    return KLVPOINT{coordinate(x), coordinate(y)};
}

KLVRECT screen_rect_of(Model& m, const Window& window) {
    KLVPOINT origin = screen_origin(m, window);
    // Subtracted in 64 bits because the distance between two 32-bit edges may not fit in 32 bits.
    const int64_t width = int64_t{window.rect.right} - window.rect.left;
    const int64_t height = int64_t{window.rect.bottom} - window.rect.top;
    return KLVRECT{origin.x, origin.y, coordinate(origin.x + width), coordinate(origin.y + height)};
}

// The window with its children and owned windows, parents before what they hold.
std::vector<KLVHWND> window_family(Model& m, KLVHWND root) {
    std::vector<KLVHWND> family{root};
    // The list grows while it is walked, so the loop uses an index: push_back may move the
    // elements and invalidate iterators. With a root A, its child B and B's owned window C, A
    // brings in B, then B brings in C. The search for handles already listed prevents duplicates
    // and ends the walk even if links form a ring.
    for (size_t i = 0; i < family.size(); ++i) {
        for (const auto& [handle, window] : m.windows) {
            if ((window.parent == family[i] || window.owner == family[i]) &&
                std::find(family.begin(), family.end(), handle) == family.end()) {
                family.push_back(handle);
            }
        }
    }
    return family;
}

// Removes the family's windows and every reference the model keeps to them.
template <typename InFamily> void forget_family(Model& m, InFamily&& inFamily) {
    for (auto it = m.windows.begin(); it != m.windows.end();) {
        // erase returns the following iterator, so the walk goes on without touching the removed
        // node.
        it = inFamily(it->first) ? m.windows.erase(it) : std::next(it);
    }
    for (auto& [thread, queue] : m.queues) {
        // Messages that name no window stay in the queue.
        std::erase_if(queue, [&](const KLVMSG& msg) { return msg.window && inFamily(msg.window); });
    }
    for (auto& [other, window] : m.windows) {
        if (inFamily(window.lastPopup)) {
            window.lastPopup = 0;
        }
    }
    if (inFamily(m.focus)) {
        m.focus = 0;
    }
}

// Runs fn on the window under the model's lock; fallback for an unknown handle.
template <typename Fn, typename R> R with_window(KLVHWND handle, Fn&& fn, R fallback) {
    // The type of fallback sets the return type. fn runs with the mutex held, so it must not call
    // a function that locks the model again, and it should not let the Window reference escape.
    Model& m = model();
    std::lock_guard lock(m.mutex);
    Window* window = find_window(m, handle);
    return window ? static_cast<R>(fn(*window)) : fallback;
}

} // namespace

// Returns 0 for a null or empty class name, or when a given parent or owner does not exist. The
// checks and the insertion share one lock, so neither window can vanish in between.
KLVHWND create_window(const KLVWINDOWDESC& desc) {
    if (desc.className == nullptr || desc.className[0] == '\0') {
        return 0;
    }
    Model& m = model();
    KLVHWND handle = 0;
    {
        std::lock_guard lock(m.mutex);
        if ((desc.parent && !find_window(m, desc.parent)) ||
            (desc.owner && !find_window(m, desc.owner))) {
            return 0;
        }
        Window window;
        window.className = desc.className;
        window.title = desc.title ? desc.title : "";
        window.rect = desc.rect;
        window.parent = desc.parent;
        window.owner = desc.owner;
        window.id = desc.id;
        window.module = desc.module;
        // The window words start as zeros. Their number of bytes is fixed here and bounds the
        // later reads and writes.
        window.words.assign(desc.wordBytes, 0);
        window.thread = current_thread_id();
        window.kind = kind_of_class(window.className);
        handle = new_handle(m);
        m.windows.emplace(handle, std::move(window));
    }
    // Sent after the window is in the map and the lock is released, so a receiver can already use
    // the handle in other calls.
    send_message(handle, KLV_WM_CREATE, 0, 0);
    return handle;
}

// Works in three steps: list the family under the lock, notify its members without the lock, then
// remove them under the lock again. False means that the handle was unknown at the start.
bool destroy_window(KLVHWND handle) {
    Model& m = model();
    std::vector<KLVHWND> family;
    {
        std::lock_guard lock(m.mutex);
        if (!find_window(m, handle)) {
            return false;
        }
        family = window_family(m, handle);
    }
    // Every member is told before the removal below, a parent ahead of its children, so the step
    // itself leaves the records in place while messages are handled.
    for (KLVHWND member : family) {
        send_message(member, KLV_WM_DESTROY, 0, 0);
    }
    auto inFamily = [&](KLVHWND w) {
        return std::find(family.begin(), family.end(), w) != family.end();
    };
    std::vector<PendingDelivery> dropped;
    {
        std::lock_guard lock(m.mutex);
        forget_family(m, inFamily);
        // Taken under the same lock as the removal, so no other thread can see the windows gone
        // while their deliveries are still pending. They are dropped once the lock is released.
        dropped = take_deliveries(m, [&](const PendingDelivery& d) { return inFamily(d.window); });
    }
    drop_deliveries(dropped);
    return true;
}

bool is_window(KLVHWND handle) {
    return with_window(
        handle, [](Window&) { return true; }, false);
}

bool set_window_proc(KLVHWND handle, KLVWNDPROC procedure, void* context) {
    return with_window(
        handle,
        [&](Window& w) {
            w.procedure = procedure;
            w.context = context;
            return true;
        },
        false);
}

uint32_t class_name(KLVHWND handle, std::span<char> out) {
    // Written first because with_window skips the lambda for an unknown handle.
    copy_text("", out);
    return with_window(
        handle, [&](Window& w) { return copy_text(w.className, out); }, 0u);
}

uint32_t window_text(KLVHWND handle, std::span<char> out) {
    copy_text("", out);
    return with_window(
        handle, [&](Window& w) { return copy_text(w.title, out); }, 0u);
}

bool set_window_text(KLVHWND handle, const char* text) {
    // The title is not changed here: the text travels as a message, and a result of 0 is reported
    // as failure.
    return is_window(handle) && send_message(handle, KLV_WM_SETTEXT, 0, text_param(text)) != 0;
}

bool window_rect(KLVHWND handle, KLVRECT* rect) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    Window* window = find_window(m, handle);
    if (window == nullptr || rect == nullptr) {
        return false;
    }
    *rect = screen_rect_of(m, *window);
    return true;
}

bool client_screen_rect(KLVHWND handle, KLVRECT* rect) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    Window* window = find_window(m, handle);
    if (window == nullptr || rect == nullptr) {
        return false;
    }
    KLVRECT outer = screen_rect_of(m, *window);
    *rect = KLVRECT{coordinate(int64_t{outer.left} + window->insets.left),
                    coordinate(int64_t{outer.top} + window->insets.top),
                    coordinate(int64_t{outer.right} - window->insets.right),
                    coordinate(int64_t{outer.bottom} - window->insets.bottom)};
    // Insets wider than the window would put right before left. A window from 100 to 110 with
    // insets of 8 on both sides gives left 108 and right 102, so right is raised to 108 and the
    // area is empty.
    rect->right = std::max(rect->right, rect->left);
    rect->bottom = std::max(rect->bottom, rect->top);
    return true;
}

bool move_window(KLVHWND handle, int32_t x, int32_t y, int32_t width, int32_t height) {
    return with_window(
        handle,
        [&](Window& w) {
            // A negative width or height counts as 0, so right and bottom do not fall before left
            // and top. The position is taken as it stands, in the parent's client coordinates for
            // a child.
            w.rect = KLVRECT{x, y, coordinate(int64_t{x} + std::max(width, 0)),
                             coordinate(int64_t{y} + std::max(height, 0))};
            return true;
        },
        false);
}

bool set_client_insets(KLVHWND handle, const KLVRECT& insets) {
    // Negative insets are refused before the lookup, and the old ones stay in force.
    if (insets.left < 0 || insets.top < 0 || insets.right < 0 || insets.bottom < 0) {
        return false;
    }
    return with_window(
        handle,
        [&](Window& w) {
            w.insets = insets;
            return true;
        },
        false);
}

// Falls back to the owner when there is no parent, so a nonzero result does not prove that the
// window is a child; is_child tests that.
KLVHWND parent(KLVHWND handle) {
    return with_window(
        handle, [](Window& w) { return w.parent ? w.parent : w.owner; }, 0u);
}

KLVHWND owner(KLVHWND handle) {
    return with_window(
        handle, [](Window& w) { return w.owner; }, 0u);
}

bool is_child(KLVHWND handle) {
    return with_window(
        handle, [](Window& w) { return w.parent != 0; }, false);
}

// Looks at direct children, not deeper ones. If several share an id, the one with the lowest
// handle is returned.
KLVHWND dialog_item(KLVHWND dialog, int32_t id) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    if (!find_window(m, dialog)) {
        return 0;
    }
    for (const auto& [handle, window] : m.windows) {
        if (window.parent == dialog && window.id == id) {
            return handle;
        }
    }
    return 0;
}

int32_t control_id(KLVHWND handle) {
    return with_window(
        handle, [](Window& w) { return w.id; }, 0);
}

KLVHMODULE window_module(KLVHWND handle) {
    return with_window(
        handle, [](Window& w) { return w.module; }, 0u);
}

// A popup of 0 clears the entry. Destroying the popup later resets it to 0 as well, so no stale
// handle remains.
bool set_last_active_popup(KLVHWND handle, KLVHWND popup) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    Window* window = find_window(m, handle);
    if (window == nullptr || (popup && !find_window(m, popup))) {
        return false;
    }
    window->lastPopup = popup;
    return true;
}

// With no popup recorded, the window's own handle is the answer.
KLVHWND last_active_popup(KLVHWND handle) {
    return with_window(
        handle, [&](Window& w) { return w.lastPopup ? w.lastPopup : handle; }, 0u);
}

namespace {

template <typename T> bool read_word(KLVHWND handle, uint32_t offset, T* value) {
    return with_window(
        handle,
        [&](Window& w) {
            // The end of the value is computed in 64 bits, so a huge offset cannot wrap past the
            // test. With 8 bytes of words, a 4-byte value fits at offset 4 (4 + 4 = 8) but not at
            // 5.
            if (value == nullptr || uint64_t{offset} + sizeof(T) > w.words.size()) {
                return false;
            }
            // Copied bytewise because the offset need not be aligned for T.
            std::memcpy(value, w.words.data() + offset, sizeof(T));
            return true;
        },
        false);
}

template <typename T> bool write_word(KLVHWND handle, uint32_t offset, T value) {
    return with_window(
        handle,
        [&](Window& w) {
            // Same bound as in read_word; a refused write leaves the words unchanged.
            if (uint64_t{offset} + sizeof(T) > w.words.size()) {
                return false;
            }
            std::memcpy(w.words.data() + offset, &value, sizeof(T));
            return true;
        },
        false);
}

} // namespace

bool get_window_long(KLVHWND handle, uint32_t offset, int32_t* value) {
    return read_word(handle, offset, value);
}
bool set_window_long(KLVHWND handle, uint32_t offset, int32_t value) {
    return write_word(handle, offset, value);
}
// Reads sizeof(void*) bytes from the same storage as the 32-bit calls. With 8-byte pointers, a
// pointer at offset 0 shares bytes with the 32-bit value at offset 4.
bool get_window_ptr(KLVHWND handle, uint32_t offset, void** value) {
    return read_word(handle, offset, value);
}
bool set_window_ptr(KLVHWND handle, uint32_t offset, void* value) {
    return write_word(handle, offset, value);
}

int32_t check_state(KLVHWND handle) {
    return with_window(
        handle, [](Window& w) { return w.check; }, 0);
}

bool set_check_state(KLVHWND handle, int32_t state) {
    return with_window(
        handle,
        [&](Window& w) {
            // States outside 0 to 2 are held at the nearer end: 7 becomes 2 and -1 becomes 0.
            w.check = std::clamp(state, 0, 2);
            return true;
        },
        false);
}

KLVHWND focus() {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    return m.focus;
}

// Returns the window that had the focus before. A result of 0 can mean either that there was none
// or that the handle is unknown; 0 as the argument clears the focus.
KLVHWND set_focus(KLVHWND handle) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    if (handle && !find_window(m, handle)) {
        return 0;
    }
    return std::exchange(m.focus, handle);
}

bool redraw_on(KLVHWND handle) {
    return with_window(
        handle, [](Window& w) { return w.redraw; }, false);
}

// Either output may be null. For a window that is not an edit control, both are left untouched.
bool edit_selection(KLVHWND handle, uint32_t* start, uint32_t* end) {
    return with_window(
        handle,
        [&](Window& w) {
            if (w.kind != ControlKind::edit) {
                return false;
            }
            if (start) {
                *start = w.selStart;
            }
            if (end) {
                *end = w.selEnd;
            }
            return true;
        },
        false);
}

uint32_t combo_limit(KLVHWND handle) {
    return with_window(
        handle, [](Window& w) { return w.limit; }, 0u);
}

uint32_t combo_item(KLVHWND handle, int32_t index, std::span<char> out) {
    copy_text("", out);
    return with_window(
        handle,
        [&](Window& w) {
            // The sign is tested before the cast, which would turn a negative index into a huge
            // one.
            if (index < 0 || static_cast<size_t>(index) >= w.items.size()) {
                return 0u;
            }
            return copy_text(w.items[static_cast<size_t>(index)], out);
        },
        0u);
}

uint32_t combo_selected_text(KLVHWND handle, std::span<char> out) {
    copy_text("", out);
    return with_window(
        handle,
        [&](Window& w) {
            // The selection is checked against the list at the time of the call, so having none
            // (-1) or one past the end gives 0.
            if (w.kind != ControlKind::combo || w.selection < 0 ||
                static_cast<size_t>(w.selection) >= w.items.size()) {
                return 0u;
            }
            return copy_text(w.items[static_cast<size_t>(w.selection)], out);
        },
        0u);
}

// A menu of 0 detaches the current one. The window and the menu are checked under the same lock as
// the store.
bool set_window_menu(KLVHWND handle, KLVHMENU menu) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    Window* window = find_window(m, handle);
    if (window == nullptr || (menu && !find_menu(m, menu))) {
        return false;
    }
    window->menu = menu;
    return true;
}

KLVHMENU window_menu(KLVHWND handle) {
    return with_window(
        handle, [](Window& w) { return w.menu; }, 0u);
}

// Returns the child with the lowest handle, the starting point for next_sibling. With children
// 0x10001 and 0x10003, the walk gives these two and then 0.
KLVHWND first_child(KLVHWND handle) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    if (!find_window(m, handle)) {
        return 0;
    }
    for (const auto& [other, window] : m.windows) {
        if (window.parent == handle) {
            return other;
        }
    }
    return 0;
}

KLVHWND next_sibling(KLVHWND handle) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    auto it = m.windows.find(handle);
    if (it == m.windows.end()) {
        return 0;
    }
    // For a window without a parent this is 0, so its siblings are the other windows without a
    // parent, owned ones included.
    const KLVHWND parentHandle = it->second.parent;
    for (++it; it != m.windows.end(); ++it) {
        if (it->second.parent == parentHandle) {
            return it->first;
        }
    }
    return 0;
}

// Uses up a number without creating a record, so the handle does not coincide with that of a
// window created here.
KLVHANDLE reserve_handle() {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    return new_handle(m);
}

} // namespace klv::platform::ui
