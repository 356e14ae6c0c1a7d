// Path syntax shared by the path and selection helpers: separators, drive and network forms, and
// a writer that never passes the end of a caller's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace klv::frame {

inline constexpr bool is_separator(char c) {
    return c == '/' || c == '\\';
}

inline bool ends_with_separator(std::string_view path) {
    return !path.empty() && is_separator(path.back());
}

// The separator a path already uses (its first), else '/'.
inline char separator_of(std::string_view path) {
    for (char c : path) {
        if (is_separator(c)) {
            return c;
        }
    }
    return '/';
}

// "X:" at the start of path.
inline bool has_drive(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') {
        return false;
    }
    const char letter = path[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

// Two separators at the start of path.
inline bool is_network_path(std::string_view path) {
    return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
}

// The root of a path: `stem` (a prefix of the path) followed by the separator `closing`.
struct PathRoot {
    std::string_view stem;
    char closing = '/';
    bool valid = false;
    [[nodiscard]] size_t length() const { return stem.size() + 1; }
};
PathRoot root_of(std::string_view path);

// Absolute, normalised form of path; relative paths are taken from currentDir. Empty when path
// is empty or cannot be qualified. May throw std::bad_alloc.
std::string qualify_path(std::string_view path, std::string_view currentDir);

// Appends text to a caller's buffer of `size` bytes: stores what fits before the terminator and
// counts the full length.
class BoundedText {
public:
    BoundedText(char* destination, uint32_t size)
        : destination_(size > 0 ? destination : nullptr), capacity_(size > 0 ? size - 1 : 0) {}

    void append(std::string_view text) {
        if (destination_ != nullptr && stored_ < capacity_) {
            const size_t room = capacity_ - stored_;
            const size_t n = text.size() < room ? text.size() : room;
            text.copy(destination_ + stored_, n);
            stored_ += n;
        }
        length_ += text.size();
    }
    void append(char c) { append(std::string_view(&c, 1)); }

    // Terminates what was stored; returns the full length.
    size_t finish() {
        if (destination_ != nullptr) {
            destination_[stored_] = '\0';
        }
        return length_;
    }

private:
    char* destination_;
    size_t capacity_;
    size_t stored_ = 0;
    size_t length_ = 0;
};

// Stores an empty text when the buffer has room for the terminator.
inline void clear_text(char* destination, uint32_t size) {
    if (destination != nullptr && size > 0) {
        destination[0] = '\0';
    }
}

} // namespace klv::frame
