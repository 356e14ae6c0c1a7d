// Number readers over the locale table. Each returns the position at which it stopped, after
// the blanks and tabs that follow it; the exported readers return the character found there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace klv::format {

// A writable copy of a typed text for the readers that edit it in place, cut to its first 79
// characters; a null text reads as empty.
struct TextCopy {
    static constexpr size_t kMaxLength = 79;
    char text[kMaxLength + 1] = "";
    explicit TextCopy(const char* from) noexcept {
        if (from != nullptr) {
            std::strncpy(text, from, kMaxLength);
        }
    }
};

inline bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline const char* skip_blanks(const char* p) {
    while (is_blank(*p)) {
        ++p;
    }
    return p;
}
inline char* skip_blanks(char* p) {
    while (is_blank(*p)) {
        ++p;
    }
    return p;
}
// The character at p as the readers report it: 0 at the end, else its unsigned byte value.
inline int32_t stop_char(const char* p) {
    return static_cast<unsigned char>(*p);
}

// Signed decimal (a '-' after the leading blanks), thousands separators skipped, wrapping.
const char* read_signed(const char* text, int32_t& value) noexcept;
// Unsigned decimal; a '-' stops the read.
const char* read_unsigned(const char* text, uint32_t& value) noexcept;
// The floating-point reader of myatof; trims trailing blanks of text in place.
char* read_double(char* text, double& value) noexcept;
// Hexadecimal digits after blanks; stops at the first other character.
const char* read_hex(const char* text, uint32_t& value) noexcept;

} // namespace klv::format
