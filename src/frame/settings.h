// The kernel's settings file KALVO32D.INI: its sections and the reading of switches.
// Every read goes to the file; nothing is cached.
#pragma once

#include <cstdint>

namespace klv::frame {

inline constexpr const char* kSettingsFile = "KALVO32D.INI";
inline constexpr const char* kSectionPreferences = "Preferences";
inline constexpr const char* kSectionKalvora = "Kalvora";
inline constexpr const char* kSectionMetrics = "Metrics";

// A switch of the settings file: off exactly when the value's second character is 'f' or 'F'
// ("Off", "OFF", "of"), on otherwise ("On", "Yes", "1", "O"). A missing key reads as the default.
bool settings_read_switch(const char* section, const char* key, bool defaultOn,
                          const char* file = kSettingsFile);

// An integer of the settings file (leading digits with an optional sign), or defaultValue.
int32_t settings_read_int(const char* section, const char* key, int32_t defaultValue,
                          const char* file = kSettingsFile);

} // namespace klv::frame
