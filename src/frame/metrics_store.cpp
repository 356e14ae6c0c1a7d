// The numbered metric store of section "Metrics": fourteen named metrics and decimal keys from
// 100 up; 14..99 are reserved and neither read nor written.
#include <array>
#include <cstdio>
#include <optional>

#include "frame/settings.h"
#include "klv_locale.h"
#include "klv_settings.h"
#include "platform/profile.h"

namespace {

struct NamedMetric {
    const char* name;
    int32_t defaultValue;
};

// The position in this table is the metric's public index, so entries must not be reordered: index
// 12 is MeterPeakHoldMillisec with default 700. A new entry at the end would take index 14 out of
// the reserved range.
constexpr std::array<NamedMetric, 14> kNamedMetrics{{
    {"FaderSlowBeginSize", 6},
    {"FaderSlowReleaseSize", 8},
    {"FaderSlowBeginTime", 30},
    {"FaderSlowReleaseTime", 10},
    {"TrackbarSlowBeginSize", 6},
    {"TrackbarSlowReleaseSize", 8},
    {"TrackbarSlowBeginTime", 30},
    {"TrackbarSlowReleaseTime", 10},
    {"SpinnerSlowBeginSize", 6},
    {"SpinnerSlowReleaseSize", 8},
    {"SpinnerSlowBeginTime", 30},
    {"SpinnerSlowReleaseTime", 10},
    {"MeterPeakHoldMillisec", 700},
    {"PlayMeterMaxRefresh", 50},
}};

constexpr uint32_t kFirstNumberedMetric = 100;

// Holds either a pointer to a name in the static table or its own digits. name() chooses at each
// call; a stored pointer into number would dangle once the key is copied or moved into the
// optional.
struct MetricKey {
    const char* named = nullptr;
    std::array<char, 16> number{}; // the decimal key of a numbered metric
    // Stays 0 for numbered metrics, which is what KvGetMetric then returns for one that was not
    // set.
    int32_t tableDefault = 0;

    [[nodiscard]] const char* name() const { return named != nullptr ? named : number.data(); }
};

// The key of a metric, or nothing for the reserved indexes.
std::optional<MetricKey> metric_key(uint32_t index) {
    MetricKey key;
    if (index < kNamedMetrics.size()) {
        key.named = kNamedMetrics[index].name;
        key.tableDefault = kNamedMetrics[index].defaultValue;
        return key;
    }
    if (index < kFirstNumberedMetric) {
        return std::nullopt;
    }
    // The index is printed as a signed number, so 4294967295 uses the key "-1". The longest
    // result, a sign and ten digits, fits with its zero.
    std::snprintf(key.number.data(), key.number.size(), "%d", static_cast<int32_t>(index));
    return key;
}

// The metric's value, or value when the key is missing or empty.
int32_t read_metric(const MetricKey& key, int32_t value) {
    std::array<char, 20> text{};
    // value comes in as the fallback and goes to the parser only when there is text to read.
    if (klv::platform::profile_get_string(klv::frame::kSectionMetrics, key.name(), "", text,
                                          klv::frame::kSettingsFile) != 0) {
        myatol(text.data(), &value);
    }
    return value;
}

} // namespace

extern "C" {

KLVAPI int32_t KvGetMetric(uint32_t index) noexcept {
    const auto key = metric_key(index);
    // A reserved index gives 0, which the caller cannot tell from a stored 0.
    return key ? read_metric(*key, key->tableDefault) : 0;
}

KLVAPI int32_t KvGetMetricEx(uint32_t index, int32_t minimum, int32_t maximum,
                             int32_t defaultValue) noexcept {
    const auto key = metric_key(index);
    if (!key) {
        return 0;
    }
    // The caller's default replaces the table's, even for a named metric: index 12 with default
    // 500 and no stored key reads as 500, not 700.
    const int32_t value = read_metric(*key, defaultValue);
    // The limits also apply to the default: with 0..100 and a default of 500, a missing key
    // returns 100. The minimum is tested first and so wins if the limits are crossed.
    if (minimum > value) {
        return minimum;
    }
    return value < maximum ? value : maximum;
}

KLVAPI int32_t KvSetMetric(uint32_t index, int32_t value) noexcept {
    const auto key = metric_key(index);
    if (!key) {
        return 0;
    }
    std::array<char, 16> text{};
    // The value is stored as given; limits are applied only on reading, by KvGetMetricEx.
    std::snprintf(text.data(), text.size(), "%d", value);
    return klv::platform::profile_write_string(klv::frame::kSectionMetrics, key->name(),
                                               text.data(), klv::frame::kSettingsFile)
               ? 1
               : 0;
}

} // extern "C"
