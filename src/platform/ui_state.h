// The records of the user-interface model, shared by the ui_*.cpp files only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "klv_host.h"
#include "platform/text.h"

namespace klv::platform::ui {

// Holds the whole user-interface state in one Model guarded by one mutex. Windows, menus and
// message queues sit in maps, and records refer to one another by handle, with 0 for none. The
// inline helpers take no lock themselves: the caller holds the mutex while calling them and for as
// long as it uses a returned pointer, since another thread could otherwise erase the record.
enum class ControlKind { plain, edit, combo };

struct Window {
    std::string className;
    std::string title;
    KLVRECT rect{};   // parent client coordinates for a child, screen coordinates otherwise
    KLVRECT insets{}; // borders around the client area
    KLVHWND parent = 0;
    KLVHWND owner = 0;
    int32_t id = 0;
    KLVHMODULE module = 0;
    // Raw bytes addressed by byte offset; the size is set at creation.
    std::vector<uint8_t> words;
    int32_t check = 0;
    bool redraw = true;
    KLVWNDPROC procedure = nullptr;
    void* context = nullptr;
    uint32_t thread = 0;
    KLVHWND lastPopup = 0;
    KLVHMENU menu = 0;
    ControlKind kind = ControlKind::plain;
    // Edit controls: the selection, start <= end <= title.size().
    uint32_t selStart = 0;
    uint32_t selEnd = 0;
    // Combo boxes.
    std::vector<std::string> items;
    // -1 means that no item is selected.
    int32_t selection = -1;
    uint32_t limit = 0;
    bool dropped = false;
};

struct MenuItem {
    uint32_t flags = 0;
    uint32_t id = 0;
    KLVHMENU popup = 0;
    std::string text;
};

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
};

struct Hook {
    KLVHANDLE handle = 0;
    int32_t type = 0;
    intptr_t (*procedure)(int32_t, uintptr_t, intptr_t) = nullptr;
    KLVHMODULE module = 0;
    uint32_t thread = 0;
};

struct Model {
    std::mutex mutex;
    // Ordered by handle, and handles count upwards, so a walk meets windows in order of creation.
    // Child and sibling lookups depend on this.
    std::map<KLVHANDLE, Window> windows;
    std::map<KLVHANDLE, Menu> menus;
    std::map<uint32_t, std::deque<KLVMSG>> queues;
    std::vector<Hook> hooks; // newest last
    // Starts above 0, which stands for no handle.
    KLVHANDLE nextHandle = 0x10000;
    KLVHWND focus = 0;
    KLVRECT screen{0, 0, 1024, 768};
    KLVRECT desktop{0, 0, 1024, 768};
    KLVPOINT cursor{0, 0};
    uint32_t cursorShape = 32512; // the arrow
    KLVPRESENTER presenter = nullptr;
    void* presenterContext = nullptr;
};

Model& model();

inline KLVHANDLE new_handle(Model& m) {
    return m.nextHandle++;
}

inline Window* find_window(Model& m, KLVHWND handle) {
    auto it = m.windows.find(handle);
    return it == m.windows.end() ? nullptr : &it->second;
}

inline Menu* find_menu(Model& m, KLVHMENU handle) {
    auto it = m.menus.find(handle);
    return it == m.menus.end() ? nullptr : &it->second;
}

} // namespace klv::platform::ui
