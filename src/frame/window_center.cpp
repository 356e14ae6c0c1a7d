// Window placement relative to a reference window, the cursor or a point.
#include <algorithm>
#include <cstdint>

#include "klv_window.h"
#include "platform/ui_model.h"

namespace ui = klv::platform::ui;

extern "C" {

// Moves the window without changing its size. Returns 1 when it was moved, 0 when its rectangle
// cannot be read or the move fails.
KLVAPI int32_t WndCenter(KLVHWND window, KLVHWND reference, const KLVPOINT* point,
                         uint32_t flags) noexcept {
    try {
        KLVRECT own{};
        if (!ui::window_rect(window, &own)) {
            return 0;
        }
        const bool byParent = (flags & KLV_WC_PARENT) != 0;
        // The parent replaces whatever reference the caller passed.
        if (byParent) {
            reference = ui::parent(window);
        }
        const KLVRECT screen = ui::screen_rect();
        KLVRECT area = screen;
        if (reference != 0) {
            const bool found = (flags & KLV_WC_CLIENT) ? ui::client_screen_rect(reference, &area)
                                                       : ui::window_rect(reference, &area);
            if (!found) {
                // Falls back to the whole screen; clearing reference also keeps the parent's
                // offset from being subtracted below.
                area = screen;
                reference = 0;
            }
        }
        // In 64 bits: a point or rectangle near the ends of the 32-bit range must not wrap.
        const int64_t w = int64_t{own.right} - own.left;
        const int64_t h = int64_t{own.bottom} - own.top;
        const int64_t left = area.left;
        const int64_t top = area.top;
        const int64_t right = area.right;
        const int64_t bottom = area.bottom;
        int64_t x = 0;
        int64_t y = 0;
        const uint32_t mode = flags & 15u;
        if (mode == KLV_WC_UPPER_THIRD) {
            x = (right - w + left) / 2;
            // Puts a third of the free height above the window: an area from 0 to 900 and a height
            // of 300 give 300 - 100 + 0 = 200, with 400 left below.
            y = (bottom - top) / 3 - h / 3 + top;
        } else if (mode == KLV_WC_CURSOR || (mode == KLV_WC_POINT && point != nullptr)) {
            const KLVPOINT at = mode == KLV_WC_CURSOR ? ui::cursor_pos() : *point;
            x = at.x - w / 2;
            y = at.y - h / 2;
        } else {
            // Also reached by KLV_WC_POINT without a point. An area from 100 to 500 and a width of
            // 200 give (500 - 200 + 100) / 2 = 200, so 100 stays free on each side.
            x = (right - w + left) / 2;
            y = (top - h + bottom) / 2;
        }
        // A child window is placed relative to its parent, so the screen position loses the
        // parent's origin.
        if (byParent && reference != 0 && ui::is_child(window)) {
            x -= left;
            y -= top;
        }
        // The lower bound is applied last, so a window larger than the screen starts at 0 instead
        // of at a negative position.
        x = std::max<int64_t>(0, std::min<int64_t>(x, int64_t{screen.right} - screen.left - w));
        y = std::max<int64_t>(0, std::min<int64_t>(y, int64_t{screen.bottom} - screen.top - h));
        return ui::move_window(window, static_cast<int32_t>(x), static_cast<int32_t>(y),
                               static_cast<int32_t>(w), static_cast<int32_t>(h))
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
