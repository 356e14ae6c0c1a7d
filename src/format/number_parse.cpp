// Integer, floating-point and hexadecimal readers that accept the locale's separators.
#include "format/number_parse.h"

#include <cstring>

#include "format/locale_table.h"
#include "klv_locale.h"

namespace klv::format {
namespace {

// Digits with thousands separators skipped anywhere; value wraps at 32 bits.
const char* read_digits(const char* p, uint32_t& value) {
    const char thousand = locale_table().thousandChar;
    for (; *p != '\0'; ++p) {
        // Separators are dropped without checking their place, so with ',' both "1,234" and
        // "12,34" read as 1234.
        if (*p == thousand) {
            continue;
        }
        if (!is_digit(*p)) {
            break;
        }
        // Continues from the value passed in, so callers must set it to 0 first.
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    }
    // Passing trailing blanks lets callers test for a terminator to learn that the whole text was
    // a number.
    return skip_blanks(p);
}

// Small rounding bias that keeps values such as 0.1 from truncating below themselves.
constexpr double kBias = 5e-12;

} // namespace

const char* read_signed(const char* text, int32_t& value) noexcept {
    value = 0;
    if (text == nullptr) {
        // An empty text instead of null lets callers dereference the result without a check of
        // their own.
        return "";
    }
    const char* p = skip_blanks(text);
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    uint32_t magnitude = 0;
    p = read_digits(p, magnitude);
    // Negating while unsigned keeps -2147483648 free of signed overflow.
    value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    return p;
}

const char* read_unsigned(const char* text, uint32_t& value) noexcept {
    value = 0;
    if (text == nullptr) {
        return "";
    }
    return read_digits(skip_blanks(text), value);
}

char* read_double(char* text, double& value) noexcept {
    // The return type is a writable pointer, so a null text needs a writable empty string instead
    // of a literal.
    static char empty[1] = "";
    value = 0.0;
    if (text == nullptr) {
        return empty;
    }
    char* p = skip_blanks(text);
    char* end = p + std::strlen(p);
    while (end > p && is_blank(end[-1])) {
        --end;
    }
    *end = '\0';
    if (p == end) {
        return end;
    }
    const LocaleTable& locale = locale_table();
    // Only the last decimal separator counts as the point. With '.', "1.2.3" stops at its first
    // '.' and leaves value at 1.
    char* point = std::strrchr(p, locale.decimalChar);
    double sign = 1.0;
    if (*p == '-') {
        sign = -1.0;
        ++p;
    }
    bool atPoint = false;
    for (; *p != '\0'; ++p) {
        const char c = *p;
        if (p == point) {
            atPoint = true;
            ++p;
            break;
        }
        // A blank ends the number, and whatever follows it is reported as the stopping character:
        // "12 5" stops at '5'.
        if (is_blank(c)) {
            ++p;
            break;
        }
        if (c == locale.thousandChar) {
            continue;
        }
        if (!is_digit(c)) {
            // Any other character, an earlier decimal separator included, fails the read.
            return p;
        }
        value = value * 10.0 + (c - '0');
    }
    if (atPoint && is_digit(*p)) {
        double divisor = 10.0;
        for (; is_digit(*p); ++p) {
            // Fraction digits are added by place, so "2.75" is 2 + 7/10 + 5/100; thousands
            // separators are not skipped here.
            value += (*p - '0') / divisor;
            divisor *= 10.0;
        }
    }
    // The bias points away from zero and is added to a plain 0 as well. Without it 1.001 - 1 falls
    // just under 0.001, and read_time would floor it to 0 milliseconds instead of 1. Reads that
    // stopped early in the loop above return before this line.
    value = value * sign + kBias * sign;
    return skip_blanks(p);
}

const char* read_hex(const char* text, uint32_t& value) noexcept {
    value = 0;
    if (text == nullptr) {
        return "";
    }
    const char* p = skip_blanks(text);
    for (;; ++p) {
        uint32_t digit = 0;
        if (is_digit(*p)) {
            digit = static_cast<uint32_t>(*p - '0');
        } else if (*p >= 'A' && *p <= 'F') {
            digit = static_cast<uint32_t>(*p - 'A' + 10);
        } else if (*p >= 'a' && *p <= 'f') {
            digit = static_cast<uint32_t>(*p - 'a' + 10);
        } else {
            return p;
        }
        // Digits beyond the eighth push the earliest ones out of the 32 bits.
        value = (value << 4) | digit;
    }
}

} // namespace klv::format

namespace {

// Runs a reader on text, stores its value when asked and returns the character it stopped at.
template <typename Text, typename T, typename Reader>
int32_t read_into(Text* text, T* value, Reader reader) {
    // The value is stored even when the reader stopped early, so callers must look at the returned
    // character: 0 means the whole text was used.
    T result{};
    const char* stop = reader(text, result);
    if (value != nullptr) {
        *value = result;
    }
    return klv::format::stop_char(stop);
}

} // namespace

extern "C" {

KLVAPI int32_t myatoi(const char* text, int32_t* value) noexcept {
    return read_into(text, value, klv::format::read_signed);
}

KLVAPI int32_t myatol(const char* text, int32_t* value) noexcept {
    return read_into(text, value, klv::format::read_signed);
}

KLVAPI int32_t myatow(const char* text, uint32_t* value) noexcept {
    return read_into(text, value, klv::format::read_unsigned);
}

KLVAPI int32_t myatodw(const char* text, uint32_t* value) noexcept {
    return read_into(text, value, klv::format::read_unsigned);
}

// Needs writable text, because read_double cuts trailing blanks off the caller's string.
KLVAPI int32_t myatof(char* text, double* value) noexcept {
    return read_into(text, value, klv::format::read_double);
}

// Does not report where it stopped: "12G" simply gives 0x12, which is 18.
KLVAPI uint32_t xtodw(const char* text) noexcept {
    uint32_t value = 0;
    klv::format::read_hex(text, value);
    return value;
}

} // extern "C"
