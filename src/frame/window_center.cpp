// Window placement relative to a reference window, the cursor or a point.
#include <algorithm>

#include "klv_window.h"
#include "platform/ui_model.h"

namespace ui = klv::platform::ui;

extern "C" {

KLVAPI int32_t WndCenter(KLVHWND window, KLVHWND reference, const KLVPOINT* point,
                         uint32_t flags) noexcept {
    try {
        KLVRECT own{};
        if (!ui::window_rect(window, &own)) {
            return 0;
        }
        const bool byParent = (flags & KLV_WC_PARENT) != 0;
        if (byParent) {
            reference = ui::parent(window);
        }
        const KLVRECT screen = ui::screen_rect();
        KLVRECT area = screen;
        if (reference != 0) {
            const bool found = (flags & KLV_WC_CLIENT) ? ui::client_screen_rect(reference, &area)
                                                       : ui::window_rect(reference, &area);
            if (!found) {
                area = screen;
                reference = 0;
            }
        }
        const int32_t w = own.right - own.left;
        const int32_t h = own.bottom - own.top;
        int32_t x = 0;
        int32_t y = 0;
        const uint32_t mode = flags & 15u;
        if (mode == KLV_WC_UPPER_THIRD) {
            x = (area.right - w + area.left) / 2;
            y = (area.bottom - area.top) / 3 - h / 3 + area.top;
        } else if (mode == KLV_WC_CURSOR || (mode == KLV_WC_POINT && point != nullptr)) {
            const KLVPOINT at = mode == KLV_WC_CURSOR ? ui::cursor_pos() : *point;
            x = at.x - w / 2;
            y = at.y - h / 2;
        } else {
            x = (area.right - w + area.left) / 2;
            y = (area.top - h + area.bottom) / 2;
        }
        if (byParent && reference != 0 && ui::is_child(window)) {
            x -= area.left;
            y -= area.top;
        }
        x = std::max(0, std::min(x, screen.right - screen.left - w));
        y = std::max(0, std::min(y, screen.bottom - screen.top - h));
        return ui::move_window(window, x, y, w, h) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
