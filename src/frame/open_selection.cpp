/*
 * Takes apart the strings in which Windows file dialogs return selected files, and steps through
 * tab-separated text. The new form is checked and split by parse_new_form before a directory,
 * count or name is taken from it; the old form is a single string whose items are found by
 * counting blanks. Both ways of fetching a file join it to its directory through append_joined.
 * Nothing is kept between calls, so a caller asks for the count and then fetches each file by its
 * zero-based index from the same selection.
 */
#include <algorithm>
#include <cstring>
#include <string_view>

#include "frame/path_syntax.h"
#include "klv_paths.h"

namespace {

using klv::frame::BoundedText;
using klv::frame::clear_text;

// A new-form selection: the directory, then zero-terminated names up to an empty one.
struct NewFormSelection {
    // A view into the caller's selection; it need not be followed by a zero, so its length must be
    // respected.
    std::string_view directory;
    const char* firstName = nullptr;
};

// False for a null selection or a file offset outside 1 .. directory length + 1.
bool parse_new_form(const char* selection, uint32_t fileOffset, NewFormSelection* parsed) {
    if (selection == nullptr || fileOffset == 0) {
        return false;
    }
    const size_t stored = std::strlen(selection);
    // With several files the directory has its own zero: "C:\Dir" is 6 long and the first name
    // starts at 7, the largest offset allowed. A single file is one string, "C:\Dir\a.txt", where
    // offset 7 is also the name and the character before it is the separator. Taking fileOffset -
    // 1 as the directory's length suits both.
    if (fileOffset > stored + 1) {
        return false;
    }
    parsed->directory = std::string_view(selection, fileOffset - 1);
    parsed->firstName = selection + fileOffset;
    return true;
}

// Appends directory and name with one separator between them.
void append_joined(BoundedText& out, std::string_view directory, std::string_view name) {
    out.append(directory);
    // A root such as "C:\" already ends with its separator and must not get a second one.
    if (!directory.empty() && !klv::frame::ends_with_separator(directory)) {
        out.append(klv::frame::separator_of(directory));
    }
    out.append(name);
}

// Item number `index` of an old-form selection (items separated by single blanks).
std::string_view blank_separated_item(std::string_view text, size_t index) {
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        // In "C:\DIR A.TXT B.TXT" item 2 moves start from 0 to 7 and then to 13, which leaves
        // "B.TXT".
        start = text.find(' ', start);
        if (start == std::string_view::npos) {
            return {};
        }
        ++start;
    }
    // For the last item find returns npos; the count is then larger than what is left, and substr
    // stops at the end of the text.
    return text.substr(start, text.find(' ', start) - start);
}

} // namespace

extern "C" {

KLVAPI uint32_t GetW95PathName(const char* selection, uint32_t fileOffset, char* destination,
                               uint32_t destinationSize) noexcept {
    NewFormSelection parsed;
    if (!parse_new_form(selection, fileOffset, &parsed)) {
        clear_text(destination, destinationSize);
        return 0;
    }
    BoundedText out(destination, destinationSize);
    out.append(parsed.directory);
    out.finish();
    uint32_t count = 0;
    // The walk ends at an empty name, so the list must close with a second zero, after a single
    // file as well.
    for (const char* name = parsed.firstName; *name != '\0'; name += std::strlen(name) + 1) {
        ++count;
    }
    return count;
}

KLVAPI uint32_t GetW95FileName(const char* selection, uint32_t fileOffset, uint32_t index,
                               char* destination, uint32_t destinationSize) noexcept {
    NewFormSelection parsed;
    if (!parse_new_form(selection, fileOffset, &parsed)) {
        clear_text(destination, destinationSize);
        return 0;
    }
    const char* name = parsed.firstName;
    // Stops at the empty name too, so an index past the last file does not step beyond the list
    // and is answered with 0 below.
    for (uint32_t i = 0; i < index && *name != '\0'; ++i) {
        name += std::strlen(name) + 1;
    }
    if (*name == '\0') {
        clear_text(destination, destinationSize);
        return 0;
    }
    BoundedText out(destination, destinationSize);
    append_joined(out, parsed.directory, name);
    return static_cast<uint32_t>(out.finish());
}

KLVAPI int32_t GetSinglePathName(const char* selection, int32_t index, char* destination,
                                 uint32_t destinationSize) noexcept {
    const std::string_view text = selection != nullptr ? selection : "";
    const auto blanks = static_cast<int32_t>(std::count(text.begin(), text.end(), ' '));
    // With blanks present the first item is the directory, so the number of blanks equals the
    // number of files. Without any, the text is one complete path.
    const int32_t files = blanks > 0 ? blanks : (text.empty() ? 0 : 1);
    // -1 asks for the number of files and leaves destination untouched.
    if (index == -1) {
        return files;
    }
    if (index < 0 || index >= files) {
        clear_text(destination, destinationSize);
        return 0;
    }
    BoundedText out(destination, destinationSize);
    if (blanks == 0) {
        out.append(text);
    } else {
        // Item 0 is the directory, so file 0 is item 1.
        append_joined(out, blank_separated_item(text, 0),
                      blank_separated_item(text, static_cast<size_t>(index) + 1));
    }
    return static_cast<int32_t>(out.finish());
}

KLVAPI char* GetTabSeparatedField(const char* text, char* destination) noexcept {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t length = std::strcspn(text, "\t");
    // A null destination skips the field; otherwise it needs room for the field and its zero.
    if (destination != nullptr) {
        std::memcpy(destination, text, length);
        destination[length] = '\0';
    }
    const char* next = text + length;
    // The result points into text, past the tab, or at the closing zero after the last field.
    // Feeding it back in walks the fields: "a", tab, "b" gives "a" and then "b".
    return const_cast<char*>(*next == '\t' ? next + 1 : next);
}

} // extern "C"
