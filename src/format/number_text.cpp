// Integer and fixed-point text with optional thousands grouping.
#include "format/number_text.h"

#include <cmath>
#include <cstring>

#include "format/locale_table.h"
#include "format/number_parse.h"
#include "klv_locale.h"

namespace klv::format {
namespace {

// Turns integers and doubles into decimal text, with optional thousands grouping and a decimal
// separator from the locale table. The writers build their text in a local array, group it there,
// and copy it out cut to the target's size and terminated. Doubles pass through the saturating
// conversions, so their text stays within the 32-bit whole part. The exported functions wrap a
// bare caller pointer in a span of a fixed maximum size, which the caller's buffer must really
// have.
constexpr uint32_t kMaxDecimals = 9;
constexpr uint32_t kPowersOfTen[kMaxDecimals + 1] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u};

// Writes the digits of value at out (no terminator); returns their count.
size_t put_digits(char* out, uint64_t value) {
    // The largest 64-bit value has 20 digits.
    char reversed[20];
    size_t n = 0;
    // The body runs at least once, so that 0 gives the digit "0".
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i) {
        out[i] = reversed[n - 1 - i];
    }
    return n;
}

// Copies a short text to out, cut to fit, terminated.
size_t copy_out(std::span<char> out, const char* text, size_t length) {
    if (out.empty()) {
        return 0;
    }
    // One place is kept for the terminator; subtracting from the size is fine because an empty
    // span has already returned.
    const size_t n = length < out.size() - 1 ? length : out.size() - 1;
    std::memcpy(out.data(), text, n);
    out[n] = '\0';
    return n;
}

} // namespace

uint32_t pattern_decimals(const char* pattern) noexcept {
    if (pattern == nullptr) {
        return 0;
    }
    // The pattern uses '.' whatever the locale's decimal separator is.
    const char* point = std::strchr(pattern, '.');
    if (point == nullptr) {
        return 0;
    }
    const size_t count = std::strlen(point + 1);
    return count > kMaxDecimals ? kMaxDecimals : static_cast<uint32_t>(count);
}

size_t group_digits(char* text, size_t capacity) noexcept {
    if (text == nullptr || capacity == 0) {
        return 0;
    }
    size_t length = strnlen(text, capacity);
    if (length == capacity) {
        return 0; // not terminated inside the buffer: leave it alone
    }
    while (length > 0 && is_blank(text[length - 1])) {
        text[--length] = '\0';
    }
    // A blank or empty text becomes "0", provided that the digit and its terminator fit.
    if (length == 0) {
        if (capacity < 2) {
            return 0;
        }
        text[0] = '0';
        text[1] = '\0';
        return 1;
    }
    const LocaleTable& locale = locale_table();
    size_t start = 0;
    // Leading blanks and zeros stay in the text but do not count toward the groups: with ',',
    // "0001234" becomes "0001,234".
    while (start < length && (is_blank(text[start]) || text[start] == '0')) {
        ++start;
    }
    if (start < length && text[start] == '-') {
        ++start;
    }
    size_t digitsEnd = start;
    while (digitsEnd < length && is_digit(text[digitsEnd])) {
        ++digitsEnd;
    }
    const size_t digits = digitsEnd - start;
    if (digits < 4) {
        return length;
    }
    // Taking 1 off first avoids a separator in front of the number: 6 digits need 1 separator and
    // 7 need 2.
    const size_t separators = (digits - 1) / 3;
    // The sum must stay below capacity, because the terminator moves along with the tail.
    if (length + separators >= capacity) {
        return length;
    }
    // Move the tail, then fill the digits from the right with a separator after every three.
    std::memmove(text + digitsEnd + separators, text + digitsEnd, length - digitsEnd + 1);
    size_t from = digitsEnd;
    size_t to = digitsEnd + separators;
    size_t inGroup = 0;
    // Working from the right is what makes this possible in place: the write position stays at or
    // ahead of the read position, so no unread digit is overwritten. "1234567" turns into
    // "1,234,567" with ',' as separator.
    while (from > start) {
        if (inGroup == 3) {
            text[--to] = locale.thousandChar;
            inGroup = 0;
        }
        text[--to] = text[--from];
        ++inGroup;
    }
    return length + separators;
}

size_t format_unsigned(std::span<char> out, uint32_t value, bool pretty) noexcept {
    char text[KV_DWORD_TEXT_MAX];
    const size_t n = put_digits(text, value);
    text[n] = '\0';
    const size_t length = pretty ? group_digits(text) : n;
    return copy_out(out, text, length);
}

size_t format_signed(std::span<char> out, int64_t value, bool pretty) noexcept {
    char text[32];
    size_t n = 0;
    // Negating as unsigned also covers the lowest 64-bit value, whose magnitude has no signed
    // form.
    const uint64_t magnitude =
        value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (value < 0) {
        text[n++] = '-';
    }
    n += put_digits(text + n, magnitude);
    text[n] = '\0';
    const size_t length = pretty ? group_digits(text) : n;
    return copy_out(out, text, length);
}

size_t format_fixed(std::span<char> out, double value, uint32_t decimals, bool pretty) noexcept {
    if (decimals > kMaxDecimals) {
        decimals = kMaxDecimals;
    }
    const uint32_t scale = kPowersOfTen[decimals];
    // The reciprocal is taken in single precision, which decides how ties fall. For 2 decimals
    // half is slightly under 0.005, so 0.125 becomes 0.1299999 and prints 12 hundredths, not 13.
    // Computing it in double can change the printed text.
    const double half = 0.5 * static_cast<double>(1.0f / static_cast<float>(scale));
    const double rounded = std::isnan(value) ? 0.0 : std::fabs(value) + half;
    const uint32_t whole = to_u32(rounded);
    double fraction = (rounded - whole) * scale;
    uint32_t frac = to_u32(fraction);
    // Reached when whole was saturated and the remainder is 1 or more: 5e9 with 2 decimals prints
    // 4294967295 and 99 hundredths.
    if (frac >= scale) {
        frac = scale - 1;
    }
    char text[KV_FLOAT_TEXT_MAX + 8];
    size_t n = 0;
    // A negative value that rounds to zero loses its sign, so -0.001 with 2 decimals prints as
    // plain zero.
    if (value < 0 && (whole != 0 || frac != 0)) {
        text[n++] = '-';
    }
    n += format_unsigned(std::span<char>(text + n, sizeof text - n), whole, pretty);
    if (decimals > 0) {
        const size_t at = n;
        // Adding scale puts a 1 in front that preserves leading zeros, and the next line replaces
        // that 1 with the decimal separator: 5 hundredths are written as "105" and become ".05".
        n += put_digits(text + n, static_cast<uint64_t>(frac) + scale);
        text[at] = locale_table().decimalChar;
    }
    text[n] = '\0';
    return copy_out(out, text, n);
}

uint32_t to_u32(double value) noexcept {
    // Written as a negated comparison so that NaN also ends up here.
    if (!(value > 0.0)) {
        return 0;
    }
    // The limit is tested before the cast, since converting a double outside the target's range is
    // undefined behaviour.
    if (value >= 4294967295.0) {
        return 4294967295u;
    }
    return static_cast<uint32_t>(value);
}

int32_t to_i32(double value) noexcept {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return 2147483647;
    }
    if (value <= -2147483648.0) {
        // Spelled as a subtraction because 2147483648 does not fit an int, so the negated literal
        // would have a wider type.
        return -2147483647 - 1;
    }
    return static_cast<int32_t>(value);
}

uint64_t to_u64(double value) noexcept {
    if (!(value > 0.0)) {
        return 0;
    }
    // This is the largest double below 2^64; it and everything above it give the maximum.
    if (value >= 18446744073709549568.0) {
        return UINT64_MAX;
    }
    return static_cast<uint64_t>(value);
}

} // namespace klv::format

namespace {

// The exported writers trust the caller's buffer to hold their documented longest text.
template <size_t N> std::span<char> caller_buffer(char* buffer) {
    return std::span<char>(buffer, N);
}

} // namespace

extern "C" {

KLVAPI int32_t KvLongToAscii(int32_t value, char* buffer, int32_t pretty) noexcept {
    if (buffer == nullptr) {
        return 0;
    }
    const size_t n =
        klv::format::format_signed(caller_buffer<KV_LONG_TEXT_MAX>(buffer), value, pretty != 0);
    // The returned count leaves out the minus sign: -1234 ungrouped writes five characters and
    // returns 4.
    return static_cast<int32_t>(value < 0 ? n - 1 : n);
}

KLVAPI int32_t KvDWordToAscii(uint32_t value, char* buffer, int32_t pretty) noexcept {
    if (buffer == nullptr) {
        return 0;
    }
    return static_cast<int32_t>(
        klv::format::format_unsigned(caller_buffer<KV_DWORD_TEXT_MAX>(buffer), value, pretty != 0));
}

KLVAPI int32_t FormatFloatPretty(char* buffer, double value, const char* pattern,
                                 int32_t pretty) noexcept {
    if (buffer == nullptr) {
        return 0;
    }
    klv::format::format_fixed(caller_buffer<KV_FLOAT_TEXT_MAX>(buffer), value,
                              klv::format::pattern_decimals(pattern), pretty != 0);
    // Returns 0 on success as well as for a null buffer, so the result says nothing about the
    // text's length.
    return 0;
}

KLVAPI int32_t FormatFloat(char* buffer, double value, const char* pattern) noexcept {
    return FormatFloatPretty(buffer, value, pattern, 0);
}

KLVAPI int32_t PrettyNumber(char* text) noexcept {
    if (text == nullptr) {
        return 0;
    }
    // The caller's buffer holds the grouped text: room for the length plus one separator per
    // three characters suffices.
    const size_t length = std::strlen(text);
    // The 2 extra places cover the terminator and the case where an empty text grows to "0".
    return static_cast<int32_t>(klv::format::group_digits(text, length + length / 3 + 2));
}

// Cuts the text at its first decimal separator and returns the new end, where a caller can go on
// writing; without a separator that is the existing end.
KLVAPI char* TruncatePostDecimal(char* text) noexcept {
    if (text == nullptr) {
        return nullptr;
    }
    char* point = std::strchr(text, klv::format::locale_table().decimalChar);
    if (point == nullptr) {
        return text + std::strlen(text);
    }
    *point = '\0';
    return point;
}

} // extern "C"
