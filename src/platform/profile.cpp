/*
 * Reads and changes INI-style settings files of "[section]" headers and "key=value" lines. Every
 * call reads the whole file into lines, finds the section and key without regard to case, and a
 * change edits those lines and writes the whole file back, so comments and unrelated lines
 * survive. Nothing is cached or locked between calls: two writers at once can lose one of the
 * changes. regional_setting builds on the same reading, with the C locale as a fallback.
 */
#include "platform/profile.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/text.h"

namespace klv::platform {
namespace {

using Lines = std::vector<std::string>;

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The name of a section header line "[name]", or nothing for other lines.
std::optional<std::string_view> section_name(std::string_view line) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') {
        return std::nullopt;
    }
    const size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // Text after the bracket is ignored: "[ a ] x" gives "a". "[]" gives an empty name, which
    // still counts as a header.
    return trim(line.substr(1, close - 1));
}

bool is_comment(std::string_view line) {
    line = trim(line);
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// The key of a "key=value" line, or nothing.
std::optional<std::string_view> key_name(std::string_view line) {
    // A line such as "[a]=1" is a header, not a key.
    if (is_comment(line) || section_name(line)) {
        return std::nullopt;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return trim(line.substr(0, equals));
}

// Expects a line that key_name accepted, so there is a '='. The first one splits: "a=b=c" gives
// "b=c". One pair of matching quotes is removed after trimming, so quotes can protect blanks at
// the ends of a value.
std::string_view value_of(std::string_view line) {
    std::string_view value = trim(line.substr(line.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

struct ProfileFile {
    Lines lines;
    bool crlf = false;
};

// A file that cannot be opened gives no lines, the same as an empty one; that lets a write create
// a new file.
ProfileFile read_profile(const std::string& path) {
    ProfileFile profile;
    File file(file_open(path.c_str(), kRead));
    if (!file) {
        return profile;
    }
    std::string text;
    std::byte chunk[8192];
    for (;;) {
        const int64_t n = file_read(file.get(), chunk);
        if (n <= 0) {
            break;
        }
        text.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
    }
    // A single CRLF anywhere makes write_profile end every line that way.
    profile.crlf = text.find("\r\n") != std::string::npos;
    size_t start = 0;
    // "a\nb" and "a\nb\n" both give two lines: a final newline adds no empty one.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        profile.lines.push_back(std::move(line));
        start = end + 1;
    }
    return profile;
}

// Writes the whole file under a temporary name beside it, then renames it over the old one, so
// that a failure at any point leaves the old file as it was.
bool write_profile(const std::string& path, const ProfileFile& profile) {
    std::string text;
    const char* newline = profile.crlf ? "\r\n" : "\n";
    for (const std::string& line : profile.lines) {
        text += line;
        text += newline;
    }
    const size_t slash = path.find_last_of('/');
    // A slash at position 0 means the file sits in the root, which needs no creating.
    if (slash != std::string::npos && slash > 0) {
        make_directories(path.substr(0, slash));
    }
    const std::string temporary = path + ".klvnew";
    File file(file_create(temporary.c_str()));
    if (!file) {
        return false;
    }
    const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    const bool written = file_write(file.get(), bytes) == static_cast<int64_t>(bytes.size());
    // Closes the file before it is renamed.
    file.reset();
    if (!written || !file_rename(temporary.c_str(), path.c_str())) {
        file_delete(temporary.c_str());
        return false;
    }
    return true;
}

struct SectionRange {
    size_t header; // index of the header line
    size_t end;    // one past the section's last line
};

// The first section of that name wins; a later one with the same name is not looked at. The range
// runs to the next header or the end of the file.
std::optional<SectionRange> find_section(const Lines& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = section_name(lines[i]);
        if (name && same_text_ignoring_case(*name, section)) {
            size_t end = i + 1;
            while (end < lines.size() && !section_name(lines[end])) {
                ++end;
            }
            return SectionRange{i, end};
        }
    }
    return std::nullopt;
}

// Searches one section only, and the first of several equal keys wins.
std::optional<size_t> find_key(const Lines& lines, const SectionRange& range,
                               std::string_view key) {
    for (size_t i = range.header + 1; i < range.end; ++i) {
        const auto name = key_name(lines[i]);
        if (name && same_text_ignoring_case(*name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

// Copies names, each zero-terminated, with one more zero at the end; names that do not fit whole
// are cut. Returns the characters stored, the final zero not counted.
uint32_t copy_name_list(const std::vector<std::string_view>& names, std::span<char> out) {
    if (out.size() < 2) {
        if (!out.empty()) {
            out[0] = '\0';
        }
        return 0;
    }
    size_t at = 0;
    for (std::string_view name : names) {
        const size_t room = out.size() - 1 - at; // keep the last byte for the list's end
        // A name needs at least one character and its zero. With 6 bytes, "ab" and "cde" are
        // stored as "ab", zero, "c", zero, zero, and the result is 5.
        if (room <= 1) {
            break;
        }
        const size_t n = std::min(name.size(), room - 1);
        std::memcpy(out.data() + at, name.data(), n);
        at += n;
        out[at++] = '\0';
    }
    out[at] = '\0';
    return static_cast<uint32_t>(at);
}

} // namespace

// A name with a slash or backslash is taken as a path and returned as it is. A bare name is
// appended to settings_dir() with no separator added. Null or empty gives an empty path.
std::string profile_path(const char* file) {
    if (file == nullptr || *file == '\0') {
        return {};
    }
    if (std::strchr(file, '/') != nullptr || std::strchr(file, '\\') != nullptr) {
        return file;
    }
    return settings_dir() + file;
}

// A null section lists all section names and a null key lists the section's keys, both in file
// order with repeats kept. Otherwise the value is copied, or the trimmed default if the section or
// key is missing. A key present with an empty value yields the empty text, not the default.
uint32_t profile_get_string(const char* section, const char* key, const char* defaultValue,
                            std::span<char> out, const char* file) {
    const ProfileFile profile = read_profile(profile_path(file));
    const Lines& lines = profile.lines;
    if (section == nullptr) {
        // These views point into profile.lines, which must outlive the copy below.
        std::vector<std::string_view> names;
        for (const std::string& line : lines) {
            if (const auto name = section_name(line)) {
                names.push_back(*name);
            }
        }
        return copy_name_list(names, out);
    }
    const auto range = find_section(lines, section);
    if (key == nullptr) {
        std::vector<std::string_view> names;
        if (range) {
            for (size_t i = range->header + 1; i < range->end; ++i) {
                if (const auto name = key_name(lines[i])) {
                    names.push_back(*name);
                }
            }
        }
        return copy_name_list(names, out);
    }
    if (range) {
        if (const auto line = find_key(lines, *range, key)) {
            return copy_text(value_of(lines[*line]), out);
        }
    }
    return copy_text(trim(defaultValue != nullptr ? defaultValue : ""), out);
}

// Reads an optional sign and the digits after it, and stops at the first other character: "12abc"
// gives 12, and "abc" gives 0, not the default.
int32_t profile_get_int(const char* section, const char* key, int32_t defaultValue,
                        const char* file) {
    if (section == nullptr || key == nullptr) {
        return defaultValue;
    }
    char value[64];
    if (profile_get_string(section, key, "", value, file) == 0) {
        return defaultValue; // missing, or present with an empty value
    }
    const char* at = value;
    bool negative = false;
    if (*at == '-' || *at == '+') {
        negative = *at == '-';
        ++at;
    }
    int64_t number = 0;
    while (*at >= '0' && *at <= '9') {
        number = number * 10 + (*at - '0');
        // Capping at each step keeps any number of digits from overflowing. The cap is one above
        // INT32_MAX so that "-2147483648" survives; the clamp below brings "2147483648" to
        // 2147483647.
        if (number > 0x80000000LL) {
            number = 0x80000000LL;
        }
        ++at;
    }
    if (negative) {
        number = -number;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));
}

// Sets a key, or removes it when value is null, or removes the whole section when key is null.
// Removing a key that is not there succeeds without touching the file. False means there was no
// section or path, or the write failed.
bool profile_write_string(const char* section, const char* key, const char* value,
                          const char* file) {
    if (section == nullptr) {
        return false;
    }
    const std::string path = profile_path(file);
    if (path.empty()) {
        return false;
    }
    ProfileFile profile = read_profile(path);
    Lines& lines = profile.lines;
    const auto range = find_section(lines, section);
    // Erases the header and all lines up to the next header, comments included. The file is
    // written even if the section was not found.
    if (key == nullptr) {
        if (range) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                        lines.begin() + static_cast<std::ptrdiff_t>(range->end));
        }
        return write_profile(path, profile);
    }
    if (!range) {
        if (value == nullptr) {
            return true;
        }
        // Sets the new section off with a blank line, unless the file is empty or already ends in
        // one.
        if (!lines.empty() && !trim(lines.back()).empty()) {
            lines.emplace_back();
        }
        lines.push_back(std::string("[") + section + "]");
        lines.push_back(std::string(key) + "=" + value);
        return write_profile(path, profile);
    }
    if (const auto line = find_key(lines, *range, key)) {
        if (value == nullptr) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*line));
        } else {
            std::string& text = lines[*line];
            // Keeps the key as the file spells it but drops blanks around it: "Key = old" becomes
            // "Key=new".
            text = std::string(trim(text.substr(0, text.find('=')))) + "=" + value;
        }
        return write_profile(path, profile);
    }
    if (value == nullptr) {
        return true;
    }
    // A new key goes after the section's last non-blank line.
    size_t insertAt = range->end;
    // With the header at 0, "a=1" at 1, a blank at 2 and the next header at 3, this goes from 3 to
    // 2, so the blank line still separates the sections. It stops right after the header in an
    // empty section.
    while (insertAt > range->header + 1 && trim(lines[insertAt - 1]).empty()) {
        --insertAt;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                 std::string(key) + "=" + value);
    return write_profile(path, profile);
}

uint32_t regional_setting(const char* key, const char* defaultValue, std::span<char> out) {
    const std::string winIni = settings_dir() + "WIN.INI";
    // Once WIN.INI exists it alone decides: a key missing there gives the default, not the
    // locale's value.
    if (file_exists(winIni.c_str())) {
        return profile_get_string("intl", key, defaultValue, out, winIni.c_str());
    }
    const char* fromLocale = nullptr;
    if (key != nullptr) {
        const lconv* conventions = std::localeconv();
        // Only these two keys have a counterpart in the locale. In the "C" locale the thousands
        // separator is empty, so sThousand falls back to the default.
        if (same_text_ignoring_case(key, "sDecimal")) {
            fromLocale = conventions->decimal_point;
        } else if (same_text_ignoring_case(key, "sThousand")) {
            fromLocale = conventions->thousands_sep;
        }
    }
    if (fromLocale != nullptr && *fromLocale != '\0') {
        return copy_text(fromLocale, out);
    }
    return copy_text(defaultValue != nullptr ? defaultValue : "", out);
}

} // namespace klv::platform
