// The view record of an undo: the host's eight view values of the document window.
#include <algorithm>

#include "platform/ui_model.h"
#include "undo/undo_internal.h"

// Always leaves a complete record unless values is null: the mark, then the eight view values or
// zeros.
KLVAPI void SaveView(KLVHWND window, uint32_t values[UNDO_VIEW_WORDS]) KLV_NOEXCEPT {
    if (values == nullptr) {
        return;
    }
    // RestoreView accepts the record only with this mark in word 0.
    values[0] = 1;
    std::fill(values + 1, values + UNDO_VIEW_WORDS, 0u);
    // Clearing again after a failure keeps partly written values out.
    if (!klv::platform::ui::view_values(window, false, values + 1)) {
        std::fill(values + 1, values + UNDO_VIEW_WORDS, 0u);
    }
}

KLVAPI int32_t RestoreView(KLVHWND window, const uint32_t values[UNDO_VIEW_WORDS]) KLV_NOEXCEPT {
    if (values == nullptr || values[0] != 1) {
        return 0;
    }
    // view_values takes a writable array in both directions.
    uint32_t copy[KLV_VIEW_VALUES];
    std::copy(values + 1, values + UNDO_VIEW_WORDS, copy);
    return klv::platform::ui::view_values(window, true, copy) ? 1 : 0;
}
