// Dialog helpers: moving and sizing controls, radio groups, closing a dropped-down combo box and
// hit-testing a control.
#include <algorithm>

#include "frame/settings.h"
#include "klv_window.h"
#include "platform/ui_model.h"

namespace {

namespace ui = klv::platform::ui;

int32_t clamped(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The control's rectangle in its dialog's client coordinates; false when there is no such
// control.
bool control_rect(KLVHWND dialog, int32_t controlId, KLVHWND* control, KLVRECT* rect) {
    *control = ui::dialog_item(dialog, controlId);
    KLVRECT client{};
    if (*control == 0 || !ui::window_rect(*control, rect) ||
        !ui::client_screen_rect(dialog, &client)) {
        return false;
    }
    *rect = KLVRECT{
        clamped(int64_t{rect->left} - client.left), clamped(int64_t{rect->top} - client.top),
        clamped(int64_t{rect->right} - client.left), clamped(int64_t{rect->bottom} - client.top)};
    return true;
}

struct Placement {
    int32_t x, y, width, height;
};

// Moves and sizes control controlId of dialog where place puts it, given its rectangle in the
// dialog's client coordinates and its client area. 1, or 0 when there is no such control.
template <typename Place> int32_t place_control(KLVHWND dialog, int32_t controlId, Place&& place) {
    try {
        KLVHWND control = 0;
        KLVRECT rect{};
        KLVRECT client{};
        if (!control_rect(dialog, controlId, &control, &rect) ||
            !ui::client_screen_rect(control, &client)) {
            return 0;
        }
        const Placement to = place(rect, client);
        return ui::move_window(control, to.x, to.y, to.width, to.height) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// The first nine characters of the window's class name are name, whatever their case (so a
// longer class name never matches a name of eight characters or less).
bool class_is(KLVHWND window, const char* name) {
    char className[10];
    ui::class_name(window, className);
    return ui::same_text_ignoring_case(className, name);
}

} // namespace

extern "C" {

KLVAPI int32_t DlgDeltaControlMove(KLVHWND dialog, int32_t controlId, int32_t dx,
                                   int32_t dy) noexcept {
    return place_control(dialog, controlId, [&](const KLVRECT& rect, const KLVRECT&) {
        return Placement{clamped(int64_t{rect.left} + dx), clamped(int64_t{rect.top} + dy),
                         clamped(int64_t{rect.right} - rect.left),
                         clamped(int64_t{rect.bottom} - rect.top)};
    });
}

KLVAPI int32_t DlgDeltaControlSize(KLVHWND dialog, int32_t controlId, int32_t dw,
                                   int32_t dh) noexcept {
    return place_control(dialog, controlId, [&](const KLVRECT& rect, const KLVRECT& client) {
        return Placement{rect.left, rect.top, clamped(int64_t{client.right} - client.left + dw),
                         clamped(int64_t{client.bottom} - client.top + dh)};
    });
}

KLVAPI int32_t DlgWhichRadioButton(KLVHWND dialog, int32_t firstId, int32_t lastId,
                                   int32_t fallback) noexcept {
    try {
        for (int64_t id = firstId; id <= lastId; ++id) {
            const KLVHWND button = ui::dialog_item(dialog, static_cast<int32_t>(id));
            if (button != 0 && ui::check_state(button) == 1) {
                return static_cast<int32_t>(id);
            }
        }
        return fallback;
    } catch (...) {
        return fallback;
    }
}

KLVAPI int32_t DlgUndropComboBox(KLVHWND) noexcept {
    try {
        KLVHWND combo = ui::focus();
        if (combo != 0 && class_is(combo, "Edit")) {
            combo = ui::parent(combo);
        }
        if (combo == 0 || !class_is(combo, "ComboBox") ||
            ui::send_message(combo, KLV_CB_GETDROPPEDSTATE, 0, 0) == 0) {
            return 0;
        }
        ui::send_message(combo, KLV_CB_SHOWDROPDOWN, 0, 0);
        return 1;
    } catch (...) {
        return 0;
    }
}

KLVAPI int32_t CheckMouseInControl(KLVHWND dialog, int32_t controlId, int32_t x, int32_t y,
                                   int32_t clientCoordinates) noexcept {
    try {
        const KLVHWND control = ui::dialog_item(dialog, controlId);
        KLVRECT rect{};
        if (control == 0 || !ui::window_rect(control, &rect)) {
            return 0;
        }
        int64_t px = x;
        int64_t py = y;
        if (clientCoordinates != 0) {
            KLVRECT client{};
            if (!ui::client_screen_rect(dialog, &client)) {
                return 0;
            }
            px += client.left;
            py += client.top;
        }
        return px >= rect.left && px < rect.right && py >= rect.top && py < rect.bottom ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

KLVAPI int32_t UseNewShellFileUI(void) noexcept {
    // This platform counts as a system of major version 4 or later, where the default is 1.
    try {
        return klv::frame::settings_read_int(klv::frame::kSectionKalvora, "NewShellFileOpen", 1);
    } catch (...) {
        return 1;
    }
}

} // extern "C"
