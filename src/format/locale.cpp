// The locale table: loading it from the settings and the regional settings, the locale
// characters, and the placeholder formats.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "format/locale_table.h"
#include "klv_locale.h"
#include "platform/profile.h"

namespace klv::format {
namespace {

// Keeps the process-wide table of separators and time formats, and rewrites placeholder formats
// with it before they are printed. load_internationals fills the table from the regional settings
// and the settings file; the other functions read it or work on text alone. Kernel formats use the
// fixed marks '#', ',' and '!', which localize_format replaces and print_localized then prints.
// The InternationalizeFmt pair makes the same replacement on plain text, with marks chosen by the
// caller.
constexpr const char* kSettingsFile = "KALVO32D.INI";
constexpr const char* kSection = "Kalvora";
constexpr int32_t kMiddleCLowest = 2;
constexpr int32_t kMiddleCHighest = 8;

LocaleTable g_locale;

// Values are read as text of at most 9 characters.
using ValueText = char[10];

char first_char_or(const char* value, char fallback) {
    return value[0] != '\0' ? value[0] : fallback;
}

char regional_char(const char* key, char fallback) {
    ValueText value{};
    // The fallback serves twice: as the lookup's default, and through first_char_or when the value
    // comes back empty.
    const char defaultText[2] = {fallback, '\0'};
    platform::regional_setting(key, defaultText, value);
    return first_char_or(value, fallback);
}

char setting_char(const char* key, char fallback) {
    ValueText value{};
    const char defaultText[2] = {fallback, '\0'};
    platform::profile_get_string(kSection, key, defaultText, value, kSettingsFile);
    return first_char_or(value, fallback);
}

// Off when the second character is 'F' or 'f' ("Off", "OFF"); on for everything else.
bool setting_switch(const char* key, const char* defaultText) {
    ValueText value{};
    platform::profile_get_string(kSection, key, defaultText, value, kSettingsFile);
    // A one-character value such as "0" has '\0' in second place and so counts as on, as does
    // "No".
    return !(value[0] != '\0' && (value[1] == 'F' || value[1] == 'f'));
}

// Appends c to out, keeping it terminated; nothing when out is full.
void put_char(std::span<char> out, size_t& at, char c) {
    // The + 1 keeps a place for the terminator.
    if (at + 1 < out.size()) {
        out[at++] = c;
        out[at] = '\0';
    }
}

// Appends c to a format, doubling a '%'.
void put_format_char(std::span<char> out, size_t& at, char c) {
    // Both characters of "%%" go in or neither does, since a lone '%' would start a conversion and
    // shift the arguments.
    const size_t needed = c == '%' ? 2 : 1;
    if (at + needed >= out.size()) {
        return;
    }
    out[at++] = c;
    if (c == '%') {
        out[at++] = '%';
    }
    out[at] = '\0';
}

// Builds "%02u<w>%02u<w>%02u<f>%0<n>u".
void build_time_format(std::span<char> out, char whole, char fraction, const char* last) {
    // Even with three '%' separators the text has 4 x 4 + 3 x 2 = 22 characters, which fits the
    // table's 32.
    size_t at = 0;
    out[0] = '\0';
    const auto put_text = [&](const char* text) {
        for (; *text != '\0'; ++text) {
            put_char(out, at, *text);
        }
    };
    put_text("%02u");
    put_format_char(out, at, whole);
    put_text("%02u");
    put_format_char(out, at, whole);
    put_text("%02u");
    put_format_char(out, at, fraction);
    put_text(last);
}

// The decimal mark is tested first and wins when two marks are equal. Each character is looked up
// once, so a '.' turned into ',' is not replaced again.
char replacement_for(char c, char decimalMark, char thousandMark, char listMark, bool useList) {
    if (c == decimalMark) {
        return g_locale.decimalChar;
    }
    if (c == thousandMark) {
        return g_locale.thousandChar;
    }
    if (useList && c == listMark) {
        return g_locale.listChar;
    }
    return c;
}

// One character replaces one character, so dst needs strlen(src) + 1 bytes and may be src itself.
// A '%' put in here is not doubled.
char* internationalize(char* dst, const char* src, char decimalMark, char thousandMark,
                       char listMark, bool useList) {
    if (dst == nullptr) {
        return nullptr;
    }
    if (src == nullptr) {
        dst[0] = '\0';
        return dst;
    }
    size_t i = 0;
    for (; src[i] != '\0'; ++i) {
        dst[i] = replacement_for(src[i], decimalMark, thousandMark, listMark, useList);
    }
    dst[i] = '\0';
    return dst;
}

} // namespace

const LocaleTable& locale_table() noexcept {
    return g_locale;
}

void load_internationals() noexcept {
    // Everything is read into a local table first and g_locale is assigned once at the end, so no
    // item of the previous load survives.
    LocaleTable table;
    table.decimalChar = regional_char("sDecimal", '.');
    table.thousandChar = regional_char("sThousand", ',');
    table.listChar = regional_char("sList", ',');
    table.smpteWholeChar = setting_char("sSMPTEWhole", ':');
    table.smpteFractionChar = setting_char("sSMPTEFraction", '.');
    table.smpteNonDropIs30 = setting_switch("SMPTENonDropIs30", "On");
    table.samplesStartAt1 = setting_switch("SamplesStartAt1", "Off");
    table.middleCOctave =
        std::clamp(platform::profile_get_int(kSection, "MiddleC", 4, kSettingsFile), kMiddleCLowest,
                   kMiddleCHighest);
    build_time_format(table.smpteFormat, table.smpteWholeChar, table.smpteFractionChar, "%02u");
    // Built only after the separators are known. Here ':' is fixed and just the decimal mark
    // follows the locale.
    build_time_format(table.timeFormat, ':', table.decimalChar, "%03u");
    g_locale = table;
}

void localize_format(std::span<char> out, const char* kernelFormat) noexcept {
    if (out.empty()) {
        return;
    }
    size_t at = 0;
    out[0] = '\0';
    // A null format gives an empty text. Marks are replaced wherever they stand, so a kernel
    // format cannot use '#' as a printf flag.
    for (const char* p = kernelFormat; p != nullptr && *p != '\0'; ++p) {
        const char c = replacement_for(*p, '#', ',', '!', true);
        // A '%' already in the kernel format starts a conversion and is copied as it is; only one
        // that came from a separator is doubled. With '%' as decimal mark, "%u#%.02u" becomes
        // "%u%%%.02u".
        if (c == '%' && *p != '%') {
            put_format_char(out, at, c);
        } else {
            put_char(out, at, c);
        }
    }
}

size_t vprint_to(std::span<char> out, const char* format, va_list args) noexcept {
    if (out.empty()) {
        return 0;
    }
    const int written = std::vsnprintf(out.data(), out.size(), format, args);
    if (written < 0) {
        out[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the full text would have; 12 characters into a span of 10 are
    // reported as the 9 stored.
    return std::min(static_cast<size_t>(written), out.size() - 1);
}

size_t print_to(std::span<char> out, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    const size_t n = vprint_to(out, format, args);
    va_end(args);
    return n;
}

size_t print_localized(std::span<char> out, const char* kernelFormat, ...) noexcept {
    // The localized format, doubled '%' included, has to stay within 95 characters, or its tail is
    // cut off.
    char format[96];
    localize_format(format, kernelFormat);
    va_list args;
    va_start(args, kernelFormat);
    const size_t n = vprint_to(out, format, args);
    va_end(args);
    return n;
}

} // namespace klv::format

extern "C" {

// Changed settings take effect only when this is called again.
KLVAPI void LoadInternationals(void) noexcept {
    klv::format::load_internationals();
}

// Only codes 0, 10, 11, 100 and 101 follow the table; the others are fixed, and an unknown code
// gives '#'.
KLVAPI char KvGetInternatChar(int32_t code) noexcept {
    const auto& table = klv::format::locale_table();
    switch (code) {
    case 0:
        return table.listChar;
    case 10:
        return table.decimalChar;
    case 11:
        return table.thousandChar;
    case 20:
        return ':';
    case 30:
        return '/';
    case 31:
    case 32:
    case 33:
    case 41:
        return ',';
    case 40:
        return '.';
    case 42:
        return '$';
    case 100:
        return table.smpteFractionChar;
    case 101:
        return table.smpteWholeChar;
    default:
        return '#';
    }
}

KLVAPI char* InternationalizeFmt(char* dst, const char* src, char decimalMark,
                                 char thousandMark) noexcept {
    // With useList false the '\0' passed as list mark is never compared.
    return klv::format::internationalize(dst, src, decimalMark, thousandMark, '\0', false);
}

KLVAPI char* InternationalizeFmtEx(char* dst, const char* src, char decimalMark, char thousandMark,
                                   char listMark) noexcept {
    return klv::format::internationalize(dst, src, decimalMark, thousandMark, listMark, true);
}

} // extern "C"
