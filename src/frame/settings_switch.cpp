// Switches and integers of the settings file.
#include <array>

#include "frame/settings.h"
#include "platform/profile.h"

namespace klv::frame {

bool settings_read_switch(const char* section, const char* key, bool defaultOn, const char* file) {
    std::array<char, 10> value{}; // a switch is at most 9 characters
    platform::profile_get_string(section, key, defaultOn ? "On" : "Off", value, file);
    return value[1] != 'f' && value[1] != 'F';
}

int32_t settings_read_int(const char* section, const char* key, int32_t defaultValue,
                          const char* file) {
    return platform::profile_get_int(section, key, defaultValue, file);
}

} // namespace klv::frame
