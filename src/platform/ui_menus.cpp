// Menus of the user-interface model: menu bars and pop-ups with text items, separators and
// attached pop-ups, reached by command or by position.
#include <utility>

#include "platform/ui_model.h"
#include "platform/ui_state.h"

namespace klv::platform::ui {

namespace {

// Keeps each menu as an ordered vector of items in the shared model, and lets callers build,
// search, change and destroy menus. The public functions lock the model's mutex and then use
// helpers in the unnamed namespace, which expect the lock to be held already. A lookup yields a
// menu pointer and an index, usable only until that menu's items change, so neither is kept beyond
// one call. An attached pop-up belongs to its item: replacing or deleting the item destroys the
// pop-up and, down to a depth limit, those nested in it.
constexpr uint32_t kStoredFlags =
    KLV_MF_GRAYED | KLV_MF_DISABLED | KLV_MF_CHECKED | KLV_MF_POPUP | KLV_MF_SEPARATOR;
// enable_menu_item replaces and reports these two bits as one group; the other stored bits, such
// as the check mark, stay as they are.
constexpr uint32_t kEnableBits = KLV_MF_GRAYED | KLV_MF_DISABLED;

// A default-made reference has a null menu and tests false; item() may be called only on one that
// tests true.
struct ItemRef {
    Menu* menu = nullptr;
    size_t index = 0;
    explicit operator bool() const { return menu != nullptr; }
    MenuItem& item() const { return menu->items[index]; }
};

// Searches depth first in item order, so a match inside an earlier pop-up wins over a later direct
// one. Pop-up items are entered but never match themselves, and separators are skipped because
// their id of 0 would otherwise answer to command 0.
ItemRef find_by_command(Model& m, Menu& menu, uint32_t command, int depth) {
    for (size_t i = 0; i < menu.items.size(); ++i) {
        MenuItem& item = menu.items[i];
        if (item.flags & KLV_MF_POPUP) {
            Menu* popup = find_menu(m, item.popup);
            // make_item refuses only a menu attached directly to itself, so a longer ring of
            // pop-ups is possible; the depth limit ends the recursion there.
            if (popup != nullptr && depth < 16) {
                if (ItemRef found = find_by_command(m, *popup, command, depth + 1)) {
                    return found;
                }
            }
        } else if (!(item.flags & KLV_MF_SEPARATOR) && item.id == command) {
            return ItemRef{&menu, i};
        }
    }
    return {};
}

ItemRef find_item(Model& m, KLVHMENU handle, uint32_t item, uint32_t flags) {
    Menu* menu = find_menu(m, handle);
    if (menu == nullptr) {
        return {};
    }
    if (flags & KLV_MF_BYPOSITION) {
        return item < menu->items.size() ? ItemRef{menu, item} : ItemRef{};
    }
    return find_by_command(m, *menu, item, 0);
}

// The item at position; none for a negative position.
ItemRef find_at(Model& m, KLVHMENU handle, int32_t position) {
    if (position < 0) {
        return {};
    }
    return find_item(m, handle, static_cast<uint32_t>(position), KLV_MF_BYPOSITION);
}

// Describes an item; false when a pop-up is named that is not a menu or is the menu itself.
bool make_item(Model& m, KLVHMENU owner, uint32_t flags, uint32_t idOrPopup, const char* text,
               MenuItem* item) {
    // The mask drops lookup bits such as KLV_MF_BYPOSITION, so modify_menu can pass one flags
    // value both to find the item and to describe its replacement.
    item->flags = flags & kStoredFlags;
    item->id = 0;
    item->popup = 0;
    item->text = (text && !(flags & KLV_MF_SEPARATOR)) ? text : "";
    if (flags & KLV_MF_POPUP) {
        // On failure the item is left partly filled, so callers build into a local and touch the
        // menu only after success.
        if (idOrPopup == owner || !find_menu(m, idOrPopup)) {
            return false;
        }
        item->popup = idOrPopup;
    } else if (!(flags & KLV_MF_SEPARATOR)) {
        item->id = idOrPopup;
    }
    return true;
}

// Takes no lock itself; the caller must hold m.mutex. An unknown handle is ignored, which covers a
// pop-up that was already destroyed on its own.
void destroy_menu_locked(Model& m, KLVHMENU handle, int depth) {
    auto it = m.menus.find(handle);
    if (it == m.menus.end()) {
        return;
    }
    // The items are moved out and the entry erased before the recursion, because nested calls
    // erase from the same map. In a ring of pop-ups, a second visit to this handle finds no entry
    // and returns.
    std::vector<MenuItem> items = std::move(it->second.items);
    m.menus.erase(it);
    for (const MenuItem& item : items) {
        if ((item.flags & KLV_MF_POPUP) && depth < 16) {
            destroy_menu_locked(m, item.popup, depth + 1);
        }
    }
    // Windows hold menus by handle, so each one showing this menu is reset to 0 rather than
    // keeping a dead handle.
    for (auto& [window, record] : m.windows) {
        if (record.menu == handle) {
            record.menu = 0;
        }
    }
}

} // namespace

KLVHMENU create_menu(bool popup) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    KLVHMENU handle = new_handle(m);
    m.menus[handle].popup = popup;
    return handle;
}

bool destroy_menu(KLVHMENU handle) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    if (!find_menu(m, handle)) {
        return false;
    }
    destroy_menu_locked(m, handle, 0);
    return true;
}

bool is_menu(KLVHMENU handle) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    return find_menu(m, handle) != nullptr;
}

bool append_menu(KLVHMENU handle, uint32_t flags, uint32_t idOrPopup, const char* text) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    Menu* menu = find_menu(m, handle);
    MenuItem item;
    if (menu == nullptr || !make_item(m, handle, flags, idOrPopup, text, &item)) {
        return false;
    }
    menu->items.push_back(std::move(item));
    return true;
}

bool modify_menu(KLVHMENU handle, uint32_t item, uint32_t flags, uint32_t idOrPopup,
                 const char* text) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    ItemRef ref = find_item(m, handle, item, flags);
    MenuItem replacement;
    if (!ref || !make_item(m, handle, flags, idOrPopup, text, &replacement)) {
        return false;
    }
    // The new item is in place before the old pop-up goes. If both name the same pop-up, as when
    // only the text changes, it must survive, hence the comparison below.
    const MenuItem old = std::exchange(ref.item(), std::move(replacement));
    if ((old.flags & KLV_MF_POPUP) && old.popup != ref.item().popup) {
        destroy_menu_locked(m, old.popup, 0);
    }
    return true;
}

bool delete_menu(KLVHMENU handle, uint32_t item, uint32_t flags) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    ItemRef ref = find_item(m, handle, item, flags);
    if (!ref) {
        return false;
    }
    // A copy, since erasing invalidates the reference. The item is erased before its pop-up is
    // destroyed, because that step may remove further menus, and ref.menu must still be valid for
    // the erase.
    const MenuItem old = ref.item();
    ref.menu->items.erase(ref.menu->items.begin() + static_cast<std::ptrdiff_t>(ref.index));
    if (old.flags & KLV_MF_POPUP) {
        destroy_menu_locked(m, old.popup, 0);
    }
    return true;
}

uint32_t enable_menu_item(KLVHMENU handle, uint32_t item, uint32_t flags) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    ItemRef ref = find_item(m, handle, item, flags);
    if (!ref) {
        return KLV_MF_ERROR;
    }
    const uint32_t previous = ref.item().flags & kEnableBits;
    // Both bits are cleared before the requested ones are set, so passing neither enables the
    // item. The result is the former state of these two bits only.
    ref.item().flags = (ref.item().flags & ~kEnableBits) | (flags & kEnableBits);
    return previous;
}

uint32_t menu_state(KLVHMENU handle, uint32_t item, uint32_t flags) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    ItemRef ref = find_item(m, handle, item, flags);
    return ref ? ref.item().flags : KLV_MF_ERROR;
}

int32_t menu_item_count(KLVHMENU handle) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    Menu* menu = find_menu(m, handle);
    // An existing menu without items gives 0, which keeps it distinct from -1 for an unknown
    // handle.
    return menu ? static_cast<int32_t>(menu->items.size()) : -1;
}

uint32_t menu_item_id(KLVHMENU handle, int32_t position) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    ItemRef ref = find_at(m, handle, position);
    if (!ref || (ref.item().flags & KLV_MF_POPUP)) {
        return 0xFFFFFFFFu;
    }
    // A separator yields 0 here, the id make_item leaves it with.
    return ref.item().id;
}

KLVHMENU sub_menu(KLVHMENU handle, int32_t position) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    ItemRef ref = find_at(m, handle, position);
    return ref ? ref.item().popup : 0;
}

uint32_t menu_string(KLVHMENU handle, uint32_t item, std::span<char> out, uint32_t flags) {
    // Runs before the lookup, so out is overwritten even when no item is found and the result is
    // 0.
    copy_text("", out);
    Model& m = model();
    std::lock_guard lock(m.mutex);
    ItemRef ref = find_item(m, handle, item, flags);
    return ref ? copy_text(ref.item().text, out) : 0;
}

} // namespace klv::platform::ui
