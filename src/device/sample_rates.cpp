// The sample-rate table: standard and custom rates, kept sorted, custom rates in the settings file.
#include "device/sample_rates.h"

#include <algorithm>
#include <cstdio>

#include "frame/settings.h"
#include "klv_rates.h"
#include "platform/profile.h"

namespace klv::device {

namespace {

using frame::kSectionKalvora;
using frame::kSettingsFile;
// Merges the fixed standard rates with up to two custom rates into one table of eight slots,
// shared by its users through a single static instance. At start-up the custom rates are read from
// the settings file, then the sorted array is rebuilt from both sets. Empty slots hold 0 and stay
// behind the rates, so a position in the sorted array can shift whenever a custom rate is added.
constexpr size_t kSlots = 8;

void custom_key(uint32_t slot, char (&key)[16]) {
    std::snprintf(key, sizeof key, "CustomRate%u", slot);
}

// The custom rate of a key: 0 when the key is missing or empty, not a plain number, or zero.
uint32_t read_custom(uint32_t slot) {
    char key[16];
    custom_key(slot, key);
    // Ten characters hold at most nine digits and the terminator, so the largest value is
    // 999999999, which fits 32 bits.
    char text[10];
    const uint32_t length =
        platform::profile_get_string(kSectionKalvora, key, "", text, kSettingsFile);
    if (length == 0) {
        return 0;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return 0;
        }
        value = value * 10 + static_cast<uint32_t>(text[i] - '0'); // 9 digits cannot overflow
    }
    // Zero marks an empty slot and must not be clamped up to 2000. Other values are pulled into
    // range: "500" gives 2000, "96000" gives 60000.
    return value == 0 ? 0 : clamp_rate(value);
}

} // namespace

void rates_write_custom(uint32_t slot, uint32_t rate) {
    char key[16];
    custom_key(slot, key);
    char text[16];
    std::snprintf(text, sizeof text, "%u", rate);
    platform::profile_write_string(kSectionKalvora, key, text, kSettingsFile);
}

RateTable& rate_table() {
    static RateTable table;
    return table;
}

void rates_rebuild() {
    RateTable& t = rate_table();
    std::copy(kStandardRates.begin(), kStandardRates.end(), t.sorted.begin());
    std::copy(t.custom.begin(), t.custom.end(), t.sorted.begin() + kStandardRates.size());
    size_t used = kSlots;
    // Trailing zeros are left out of the sort, which would otherwise move them to the front. With
    // custom rates {16000, 0}, seven entries are sorted, 16000 lands at index 2 and the zero stays
    // at index 7.
    while (used > 0 && t.sorted[used - 1] == 0) {
        --used;
    }
    std::sort(t.sorted.begin(), t.sorted.begin() + static_cast<std::ptrdiff_t>(used));
}

void rates_initialize() {
    RateTable& t = rate_table();
    t.custom = {};
    for (uint32_t slot = 1; slot <= t.custom.size(); ++slot) {
        const uint32_t rate = read_custom(slot);
        // Stopping at the first unusable key keeps custom slot 0 filled before slot 1, which the
        // trimming in rates_rebuild relies on.
        if (rate == 0) {
            break;
        }
        t.custom[slot - 1] = rate;
    }
    rates_rebuild();
}

} // namespace klv::device

using namespace klv::device;

extern "C" {

KLVAPI uint32_t RateSortedIndexToRate(int32_t index) noexcept {
    const auto& sorted = rate_table().sorted;
    // A bad index reads entry 4, which is 44100 when there are no custom rates. A valid index of
    // an empty slot returns 0.
    if (index < 0 || static_cast<size_t>(index) >= sorted.size()) {
        index = 4;
    }
    return sorted[static_cast<size_t>(index)];
}

KLVAPI int32_t RateGetMaxIndex(void) noexcept {
    return KLV_RATE_SLOTS;
}

} // extern "C"
