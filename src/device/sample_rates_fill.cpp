// The sample-rate list in the host's menus and combo boxes, and the checking of typed rates.
#include <algorithm>
#include <span>

#include "device/sample_rates.h"
#include "klv_host.h"
#include "klv_locale.h"
#include "klv_rates.h"
#include "platform/ui_model.h"

namespace klv::device {

namespace {

namespace ui = platform::ui;

// Shows the sorted rate table in a menu or combo box, turns picked or typed text back into a
// number, and adds rates the table lacks. A new rate goes to the front of the custom pair, is
// written to the settings file and appears in the sorted table after a rebuild, from which the
// list is then refilled. The exported calls catch exceptions themselves, because one leaving a
// noexcept function would end the program.
constexpr uint32_t kComboTextLimit = 12;
constexpr uint32_t kTypedRateChars = 11;

// The rate as grouped text ("44,100").
struct RateText {
    // The longest 32-bit value, "4,294,967,295", takes 13 characters and a terminator.
    char text[16] = {};
    explicit RateText(uint32_t rate) { KvDWordToAscii(rate, text, 1); }
};

bool is_listed(const RateTable& t, uint32_t rate) {
    return std::find(kStandardRates.begin(), kStandardRates.end(), rate) != kStandardRates.end() ||
           std::find(t.custom.begin(), t.custom.end(), rate) != t.custom.end();
}

} // namespace

} // namespace klv::device

using namespace klv::device;
namespace ui = klv::platform::ui;

extern "C" {

// Returns the table index of the current rate, or -1 when it is not listed or an exception occurs.
// Item ids are firstId plus the same index, so a chosen id minus firstId can be passed to
// RateSortedIndexToRate.
KLVAPI int32_t FillPopupRates(KLVHMENU menu, uint32_t firstId, uint32_t currentRate) noexcept {
    try {
        const auto& sorted = rate_table().sorted;
        int32_t current = -1;
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (sorted[i] == 0) {
                continue;
            }
            ui::append_menu(menu, KLV_MF_STRING, firstId + static_cast<uint32_t>(i),
                            RateText(sorted[i]).text);
            // The first match wins: a custom rate from the settings file may repeat a standard
            // one, and then the rate appears twice.
            if (sorted[i] == currentRate && current < 0) {
                current = static_cast<int32_t>(i);
            }
        }
        return current;
    } catch (...) {
        return -1;
    }
}

KLVAPI int32_t FillRateChoices(KLVHWND comboBox, uint32_t currentRate) noexcept {
    try {
        if (!ui::is_window(comboBox)) {
            return 0;
        }
        // Redrawing stays off while the list is emptied and refilled, so the intermediate states
        // are not painted.
        ui::set_redraw(comboBox, false);
        ui::combo_reset(comboBox);
        ui::combo_limit_text(comboBox, kComboTextLimit);
        for (uint32_t rate : rate_table().sorted) {
            if (rate != 0) {
                ui::combo_add(comboBox, RateText(rate).text);
            }
        }
        ui::set_redraw(comboBox, true);
        const RateText current(currentRate);
        const int32_t found = ui::combo_find_exact(comboBox, current.text);
        // The lookup compares formatted text, so it depends on the list and the current rate both
        // going through RateText. A rate missing from the list is shown as plain text instead of a
        // selection.
        if (found != KLV_CB_ERR) {
            return ui::combo_select(comboBox, found);
        }
        return ui::set_window_text(comboBox, current.text) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

KLVAPI int32_t ConvertAndVerifyDlgRate(KLVHWND /*reserved*/, KLVHWND control, uint32_t* rate,
                                       int32_t fromList) noexcept {
    try {
        char text[64] = {};
        if (fromList) {
            ui::combo_selected_text(control, text);
        } else {
            // The extra character is for the terminator, which leaves room for 11 typed ones.
            ui::window_text(control, std::span<char>(text, kTypedRateChars + 1));
        }
        uint32_t value = 0;
        const int32_t stop = myatodw(text, &value);
        if (rate != nullptr) {
            *rate = value;
        }
        // Out-of-range rates are refused here, not clamped: 1999 fails and 2000 passes. The parsed
        // value has already been stored for the caller even when the result is 0.
        return stop == 0 && value >= kRateMin && value <= kRateMax ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

KLVAPI void CheckWeirdRate(KLVHWND comboBox, uint32_t rate) noexcept {
    try {
        RateTable& t = rate_table();
        // Clamping comes before the lookup, so asking for 96000 twice adds 60000 only once. It
        // also keeps a rate of 0 from matching an empty custom slot.
        rate = clamp_rate(rate);
        if (is_listed(t, rate)) {
            return;
        }
        // The older rate moves back before the front slot is overwritten. From {12000, 16000},
        // adding 9000 gives {9000, 12000} and 16000 drops out.
        t.custom[1] = t.custom[0];
        t.custom[0] = rate;
        // Both keys are rewritten because both slots may have changed; an empty slot is not
        // written.
        for (uint32_t slot = 1; slot <= t.custom.size(); ++slot) {
            if (t.custom[slot - 1] != 0) {
                rates_write_custom(slot, t.custom[slot - 1]);
            }
        }
        // The rebuild has to precede the refill, since FillRateChoices reads only the sorted
        // array.
        rates_rebuild();
        if (comboBox != 0) {
            FillRateChoices(comboBox, rate);
        }
    } catch (...) {
        // the settings file could not be written; the table holds the new rate
    }
}

} // extern "C"
