// Number writers over the locale table, on buffers of known size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace klv::format {

// Groups the integer digits of the number text in place (see PrettyNumber); capacity is the
// size of the buffer holding text. A text whose grouping would not fit stays ungrouped.
// Returns the length of the text.
size_t group_digits(char* text, size_t capacity) noexcept;
inline size_t group_digits(std::span<char> text) noexcept {
    return group_digits(text.data(), text.size());
}

// Decimal text of value, grouped when pretty and the value is 1,000 or more. Returns the length.
size_t format_unsigned(std::span<char> out, uint32_t value, bool pretty) noexcept;
// Decimal text of value with '-' when negative; returns the length including the sign.
size_t format_signed(std::span<char> out, int64_t value, bool pretty) noexcept;
// The number of characters after the first '.' of a pattern such as "####.###", at most 9.
uint32_t pattern_decimals(const char* pattern) noexcept;
// Fixed-point text with decimals (at most 9) digits after the decimal separator.
size_t format_fixed(std::span<char> out, double value, uint32_t decimals, bool pretty) noexcept;

// Saturating conversions of doubles (NaN gives 0), truncating toward zero.
uint32_t to_u32(double value) noexcept;
int32_t to_i32(double value) noexcept;
uint64_t to_u64(double value) noexcept;

} // namespace klv::format
