// The process-wide locale table read by LoadInternationals, and printing through the kernel's
// placeholder formats.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>

namespace klv::format {

struct LocaleTable {
    char decimalChar = '.';
    char thousandChar = ',';
    char listChar = ',';
    char smpteWholeChar = ':';
    char smpteFractionChar = '.';
    bool smpteNonDropIs30 = true;
    bool samplesStartAt1 = false;
    int32_t middleCOctave = 4;
    // Printf formats of SMPTE time ("%02u:%02u:%02u.%02u") and of time ("%02u:%02u:%02u.%03u")
    // with the locale's separators; empty until LoadInternationals. A separator that is '%' is
    // written as "%%", so the formats always take exactly four unsigned values.
    char smpteFormat[32] = "";
    char timeFormat[32] = "";
};

// The table; its defaults hold until the first LoadInternationals.
const LocaleTable& locale_table() noexcept;
// Re-reads every item from the settings file and the regional settings.
void load_internationals() noexcept;

// Copies a kernel format to out with '#', ',' and '!' replaced by the locale's decimal,
// thousands and list separators, a replacement '%' doubled so that the result stays a format
// with the same conversions. The result is cut to fit out.
void localize_format(std::span<char> out, const char* kernelFormat) noexcept;

// vsnprintf into out (always terminated); returns the length written, cut to fit.
size_t vprint_to(std::span<char> out, const char* format, va_list args) noexcept;
// vprint_to with its arguments in the call.
size_t print_to(std::span<char> out, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));
// print_to with a kernel format localized first.
size_t print_localized(std::span<char> out, const char* kernelFormat, ...) noexcept;

} // namespace klv::format
