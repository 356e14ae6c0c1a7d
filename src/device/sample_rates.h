// The sorted sample-rate table with its two custom rates.
#pragma once

#include <array>
#include <cstdint>

namespace klv::device {

inline constexpr std::array<uint32_t, 6> kStandardRates{8000, 11025, 22050, 32000, 44100, 48000};
inline constexpr uint32_t kRateMin = 2000;
inline constexpr uint32_t kRateMax = 60000;

struct RateTable {
    std::array<uint32_t, 2> custom{}; // slot 0 is "CustomRate1", the most recent
    std::array<uint32_t, 8> sorted{8000, 11025, 22050, 32000, 44100, 48000, 0, 0};
};

RateTable& rate_table();
// Clears the custom rates, reads them from the settings file and rebuilds the sorted table
// (KlvKrnInitialize).
void rates_initialize();
void rates_rebuild();
// Writes custom rate slot (1 or 2) to the settings file.
void rates_write_custom(uint32_t slot, uint32_t rate);
inline uint32_t clamp_rate(uint32_t rate) {
    return rate < kRateMin ? kRateMin : rate > kRateMax ? kRateMax : rate;
}

} // namespace klv::device
