// The debug panel: text lines written straight onto the screen, in a rectangle of their own.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "frame/debug_panel.h"
#include "klv_settings.h"
#include "klv_window.h"
#include "platform/ui_model.h"

namespace {

namespace ui = klv::platform::ui;

// Draws debug text directly on the screen inside a small framed panel. The first call to
// KlvKrn_KvDebugString places and paints the panel, and later calls write at the cursor that the
// previous one left. Area and cursor live in g_panel between calls; debug_panel_reset empties it,
// which makes the next call place the panel again.
constexpr uint32_t kMetricLeft = 1096;
constexpr uint32_t kMetricTop = 1097;
constexpr uint32_t kMetricWidth = 1098;
constexpr uint32_t kMetricHeight = 1099;
constexpr int32_t kMinWidth = 10;
constexpr int32_t kMinHeight = 28;
constexpr int32_t kBandRightGap = 80;
constexpr int32_t kBandHeight = 70;

// The panel's inner rectangle (inside its frame) and the text cursor.
struct DebugPanel {
    KLVRECT area{};
    KLVPOINT cursor{};
};

DebugPanel g_panel;

int32_t clamp32(int64_t value) {
    // Callers add coordinates in 64 bits and clamp here, so extreme metrics cannot overflow a
    // 32-bit sum.
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

KLVRECT intersect(const KLVRECT& a, const KLVRECT& b) {
    KLVRECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    // Rectangles that do not overlap give an all-zero result instead of one with its edges
    // crossed.
    return r.left < r.right && r.top < r.bottom ? r : KLVRECT{};
}

// The panel's outer rectangle: the metrics' rectangle on the desktop, or, when that leaves too
// little, a band along the desktop's bottom.
KLVRECT panel_rect() {
    const KLVRECT desktop = ui::desktop_rect();
    const int32_t left = KvGetMetric(kMetricLeft);
    const int32_t top = KvGetMetric(kMetricTop);
    const int32_t width = KvGetMetric(kMetricWidth);
    const int32_t height = KvGetMetric(kMetricHeight);
    KLVRECT rect = intersect(
        KLVRECT{left, top, clamp32(int64_t{left} + width), clamp32(int64_t{top} + height)},
        desktop);
    // On a desktop of 1920 by 1080 with all metrics zero, the band runs from 1 to 1840 across and
    // from 1010 to 1080 down. A width or height metric that is large enough by itself is still
    // used.
    if (rect.right - rect.left < kMinWidth || rect.bottom - rect.top < kMinHeight) {
        rect.left = clamp32(int64_t{desktop.left} + 1);
        rect.right = width > kMinWidth ? clamp32(int64_t{rect.left} + width)
                                       : clamp32(int64_t{desktop.right} - kBandRightGap);
        rect.bottom = desktop.bottom;
        rect.top = height >= kMinHeight ? clamp32(int64_t{rect.bottom} - height)
                                        : clamp32(int64_t{rect.bottom} - kBandHeight);
    }
    return rect;
}

void set_up(DebugPanel& panel) {
    const KLVRECT rect = panel_rect();
    ui::draw_fill(rect, KLV_COLOUR_LIGHTGREY);
    ui::draw_frame(rect, KLV_COLOUR_BLACK);
    // One unit on each side is left out so that text does not start on the frame.
    panel.area = KLVRECT{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    panel.cursor = KLVPOINT{panel.area.left, panel.area.top};
}

void write(DebugPanel& panel, std::string_view text, bool newLine) {
    const KLVPOINT extent = ui::text_extent(text);
    KLVPOINT& cursor = panel.cursor;
    const KLVRECT box{cursor.x, cursor.y, clamp32(int64_t{cursor.x} + extent.x),
                      clamp32(int64_t{cursor.y} + extent.y)};
    ui::draw_fill(box, KLV_COLOUR_WHITE);
    ui::draw_text(cursor.x, cursor.y, text, KLV_COLOUR_BLACK);
    if (newLine) {
        cursor = KLVPOINT{panel.area.left, box.bottom};
    } else {
        cursor.x = box.right;
    }
    const KLVRECT& area = panel.area;
    // Besides a cursor outside the area, this catches a next line of the same height that would
    // not fit. With the area from 11 to 60 and text 16 high, lines start at 11, 27 and 43; 59 + 16
    // passes 60, so writing returns to 11.
    if (cursor.x >= area.right || cursor.y >= area.bottom ||
        int64_t{cursor.y} + extent.y > area.bottom) {
        cursor = KLVPOINT{area.left, area.top};
    }
    // Clearing the strip ahead of the cursor separates the newest text from older lines still
    // standing below it. Near the bottom, with two line heights or less remaining, nothing is
    // cleared.
    if (int64_t{area.bottom} - cursor.y > 2 * int64_t{extent.y}) {
        ui::draw_fill(
            KLVRECT{cursor.x, cursor.y, area.right, clamp32(int64_t{cursor.y} + extent.y)},
            KLV_COLOUR_LIGHTGREY);
    }
}

} // namespace

namespace klv::frame {

void debug_panel_reset() {
    g_panel = DebugPanel{};
}

} // namespace klv::frame

extern "C" {

KLVAPI void KlvKrn_KvDebugString(const char* text, int32_t newLine) noexcept {
    try {
        // A width of zero marks a panel not yet set up, which is the state at start and after a
        // reset.
        if (g_panel.area.right - g_panel.area.left <= 0) {
            set_up(g_panel);
        }
        write(g_panel, text != nullptr ? std::string_view(text) : std::string_view(), newLine != 0);
    } catch (...) {
    }
}

} // extern "C"
