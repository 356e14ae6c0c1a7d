// The screen surface of the user-interface model: a record of what is drawn straight onto the
// screen, and the fixed metric of its font.
#include <mutex>
#include <string>

#include "platform/ui_model.h"
#include "platform/ui_state.h"

namespace klv::platform::ui {

namespace {

// Keeps a bounded log of drawing operations in the shared model. Fills, frames and texts go
// through one function that appends under the model's lock and first drops the oldest entry when
// KLV_DRAW_KEEP are held. Readers take the count and then fetch by index, 0 being the oldest entry
// kept; once the log is full, a new operation moves the remaining entries down by one index.
void record(DrawOp op) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    if (m.drawing.size() >= KLV_DRAW_KEEP) {
        m.drawing.pop_front();
    }
    m.drawing.push_back(std::move(op));
}

} // namespace

void draw_fill(const KLVRECT& rect, uint32_t colour) {
    record(DrawOp{KLV_DRAW_FILL, rect, colour, {}});
}

void draw_frame(const KLVRECT& rect, uint32_t colour) {
    record(DrawOp{KLV_DRAW_FRAME, rect, colour, {}});
}

KLVPOINT text_extent(std::string_view text) {
    // Multiplied in 64 bits and then held at INT32_MAX, so a very long text cannot wrap to a
    // negative width.
    const uint64_t width = uint64_t{KLV_TEXT_CHAR_WIDTH} * text.size();
    return KLVPOINT{static_cast<int32_t>(std::min<uint64_t>(width, INT32_MAX)),
                    KLV_TEXT_LINE_HEIGHT};
}

KLVRECT draw_text(int32_t x, int32_t y, std::string_view text, uint32_t colour) {
    const KLVPOINT extent = text_extent(text);
    // The far edges are summed in 64 bits: x = 2147483640 with an extent of 20 gives right =
    // 2147483647.
    const KLVRECT rect{x, y,
                       static_cast<int32_t>(std::min<int64_t>(int64_t{x} + extent.x, INT32_MAX)),
                       static_cast<int32_t>(std::min<int64_t>(int64_t{y} + extent.y, INT32_MAX))};
    record(DrawOp{KLV_DRAW_TEXT, rect, colour, std::string(text)});
    return rect;
}

uint32_t drawing_count() {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    return static_cast<uint32_t>(m.drawing.size());
}

bool drawing_op(uint32_t index, KLVDRAWOP* op, std::span<char> text) {
    // Done before the lookup, so the buffer is also written when index is out of range.
    copy_text("", text);
    Model& m = model();
    std::lock_guard lock(m.mutex);
    if (index >= m.drawing.size()) {
        return false;
    }
    const DrawOp& found = m.drawing[index];
    if (op != nullptr) {
        *op = KLVDRAWOP{found.kind, found.rect, found.colour,
                        static_cast<uint32_t>(found.text.size())};
    }
    copy_text(found.text, text);
    return true;
}

void clear_drawing() {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    m.drawing.clear();
}

} // namespace klv::platform::ui
