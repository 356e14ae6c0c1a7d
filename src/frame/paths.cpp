/*
 * Splits, completes and qualifies path text for C callers, who supply the buffers. KvGetModulePath
 * turns a module handle into a file name and hands it to KvGetPathNameFromFilePath, which cuts it
 * after its last separator and stores it through store_whole. The folder and root calls return a
 * length without the terminator, KvQualifyPath only 1 or 0. Results are stored whole or not at
 * all, so a return of 0 never comes with a shortened path.
 */
#include "klv_paths.h"

#include <cstring>
#include <new>
#include <string>

#include "frame/path_syntax.h"
#include "platform/dirs.h"

namespace {

using klv::frame::BoundedText;
using klv::frame::clear_text;
using klv::frame::is_separator;

// Copies text and its terminator when both fit; otherwise leaves the destination empty.
bool store_whole(std::string_view text, char* destination, uint32_t destinationSize) {
    // Checked before writing because BoundedText would quietly cut the text. Three characters need
    // four bytes.
    if (destination == nullptr || text.size() + 1 > destinationSize) {
        clear_text(destination, destinationSize);
        return false;
    }
    BoundedText out(destination, destinationSize);
    out.append(text);
    out.finish();
    return true;
}

// An unknown handle gives an empty name, which KvGetModulePath reports as 0.
std::string module_file_name(KLVHMODULE module) {
    switch (module) {
    case KLV_MODULE_PROGRAM:
        return klv::platform::program_path();
    case KLV_MODULE_KERNEL:
        return klv::platform::kernel_library_path();
    default:
        return {};
    }
}

} // namespace

extern "C" {

// The result points into path itself, so it lives as long as path does. "C:\a\b.txt" gives
// "b.txt", "C:x" gives "x", and a path ending in a separator gives the empty text at its
// terminator.
KLVAPI char* KvGetFileNamePtr(const char* path) noexcept {
    if (path == nullptr) {
        return nullptr;
    }
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == ':' || is_separator(*p)) {
            name = p + 1;
        }
    }
    return const_cast<char*>(name);
}

KLVAPI uint32_t KvAddSlashToPathName(char* path, uint32_t bufferSize) noexcept {
    if (path == nullptr || bufferSize == 0) {
        return 0;
    }
    // The search is bounded by bufferSize, so an unterminated buffer is not read past its end.
    const void* terminator = std::memchr(path, '\0', bufferSize);
    if (terminator == nullptr) {
        return 0; // not terminated inside its buffer
    }
    const std::string_view text(path,
                                static_cast<size_t>(static_cast<const char*>(terminator) - path));
    if (text.empty()) {
        return 0;
    }
    if (klv::frame::ends_with_separator(text)) {
        return static_cast<uint32_t>(text.size());
    }
    // Room for the added separator and the terminator: "C:\a" has 4 characters and needs 6 bytes.
    // On refusal path stays unchanged.
    if (text.size() + 2 > bufferSize) {
        return 0;
    }
    path[text.size()] = klv::frame::separator_of(text);
    path[text.size() + 1] = '\0';
    return static_cast<uint32_t>(text.size() + 1);
}

KLVAPI uint32_t KvGetPathNameFromFilePath(const char* path, char* destination,
                                          uint32_t destinationSize) noexcept {
    if (path == nullptr) {
        clear_text(destination, destinationSize);
        return 0;
    }
    const std::string_view text(path);
    size_t length = 0;
    // Scans backwards and stops before index 0, so "/a/b" gives length 3 ("/a/"), while "/a" finds
    // nothing and returns 0.
    for (size_t i = text.size(); i-- > 1;) {
        if (is_separator(text[i])) {
            length = i + 1;
            break;
        }
    }
    if (length == 0 || !store_whole(text.substr(0, length), destination, destinationSize)) {
        clear_text(destination, destinationSize);
        return 0;
    }
    return static_cast<uint32_t>(length);
}

KLVAPI uint32_t KvGetRootPathFromFilePath(const char* path, char* destination,
                                          uint32_t destinationSize) noexcept {
    const klv::frame::PathRoot root = klv::frame::root_of(path != nullptr ? path : "");
    // root.length() already counts the closing separator; the extra 1 is the terminator. A
    // two-character stem has length 3 and needs 4 bytes.
    if (!root.valid || destination == nullptr || root.length() + 1 > destinationSize) {
        clear_text(destination, destinationSize);
        return 0;
    }
    BoundedText out(destination, destinationSize);
    out.append(root.stem);
    out.append(root.closing);
    return static_cast<uint32_t>(out.finish());
}

KLVAPI uint32_t KvGetModulePath(KLVHMODULE module, char* destination,
                                uint32_t destinationSize) noexcept {
    try {
        const std::string name = module_file_name(module);
        if (name.empty()) {
            clear_text(destination, destinationSize);
            return 0;
        }
        return KvGetPathNameFromFilePath(name.c_str(), destination, destinationSize);
    } catch (const std::bad_alloc&) {
        clear_text(destination, destinationSize);
        return 0;
    }
}

KLVAPI int32_t KvQualifyPath(const char* path, char* destination,
                             uint32_t destinationSize) noexcept {
    if (path == nullptr || destination == nullptr || destinationSize == 0) {
        return 0;
    }
    try {
        const std::string qualified = klv::frame::qualify_path(path, klv::platform::current_dir());
        if (qualified.empty()) {
            clear_text(destination, destinationSize);
            return 0;
        }
        // A qualified path that does not fit leaves the destination empty and returns 0.
        return store_whole(qualified, destination, destinationSize) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        clear_text(destination, destinationSize);
        return 0;
    }
}

} // extern "C"
