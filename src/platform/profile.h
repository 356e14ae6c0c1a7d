// Private-profile settings files ("INI" files) and the system's regional settings.
//
// A file name without a directory ("KALVO32D.INI", "WIN.INI") is looked up in the settings
// directory; any other name is used as a path. Section and key names match regardless of case.
// Writes change only their own line, keep comments and order, and replace the file atomically.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace klv::platform {

// Copies the value of key in section into out (zero-terminated, cut to fit) and returns its
// length; the default (null = "") when the key is missing. A null key lists the section's keys,
// a null section lists the sections, each name zero-terminated and the list ending with one more
// zero. Values are trimmed of surrounding blanks; a value in matching quotes loses them.
uint32_t profile_get_string(const char* section, const char* key, const char* defaultValue,
                            std::span<char> out, const char* file);
// The value read as a decimal integer (optional sign, then the leading digits; 0 when the value
// does not begin with a number), or defaultValue when the key is missing or its value empty.
int32_t profile_get_int(const char* section, const char* key, int32_t defaultValue,
                        const char* file);
// Sets key in section to value, adding the section and key when missing. A null value removes the
// key; a null key removes the whole section. Returns false when the file cannot be written.
bool profile_write_string(const char* section, const char* key, const char* value,
                          const char* file);

// The full path of a settings file name as profile_get_string resolves it.
std::string profile_path(const char* file);

// A value of the system's regional settings (the old "intl" section): from WIN.INI in the settings
// directory when that file exists, else derived from the process's locale for the keys it knows
// (sDecimal, sThousand, sList, iCountry, ...); else defaultValue. Returns the length copied.
uint32_t regional_setting(const char* key, const char* defaultValue, std::span<char> out);

} // namespace klv::platform
