/*
 * Works out the root of a path and turns a path into its full form from the text alone, without
 * asking the file system. Both slashes count as separators. qualify_path first puts a relative
 * path behind the current directory, then splits off a prefix that ".." cannot remove, and
 * rebuilds the rest part by part with one kind of separator. Failure shows as an empty string, or
 * as a root whose valid flag is not set.
 */
#include "frame/path_syntax.h"

#include <vector>

namespace klv::frame {
namespace {

constexpr size_t kNone = std::string_view::npos;

size_t find_separator(std::string_view path, size_t from) {
    return path.find_first_of("/\\", from);
}

// The path's leading part that "." and ".." never remove, and the rest.
struct PathStart {
    std::string prefix;
    // True for "C:\" and "/", false for "\\server\share"; it decides whether the first part needs
    // a separator before it.
    bool prefixEndsWithSeparator = false;
    char separator = '/';
    // A view into the path given to the split function, which must outlive it.
    std::string_view rest;
    bool valid = false;
};

PathStart split_network(std::string_view path) {
    PathStart start;
    start.separator = path[0];
    // The search starts behind the two leading separators; finding one at once means there is no
    // server name.
    const size_t serverEnd = find_separator(path, 2);
    if (serverEnd == 2) {
        return start; // no server name
    }
    const size_t shareEnd = serverEnd == kNone ? kNone : find_separator(path, serverEnd + 1);
    const size_t end = shareEnd == kNone ? path.size() : shareEnd;
    start.prefix.assign(2, start.separator);
    // A server without a share is accepted here and becomes the whole prefix, whereas root_of
    // reports no valid root for it.
    if (serverEnd == kNone) {
        start.prefix.append(path.substr(2));
    } else {
        start.prefix.append(path.substr(2, serverEnd - 2));
        // An empty share adds nothing: "//server//x" has serverEnd 8 and end 9, so the prefix
        // stays "//server" and the rest is "/x".
        if (end > serverEnd + 1) {
            start.prefix.push_back(start.separator);
            start.prefix.append(path.substr(serverEnd + 1, end - serverEnd - 1));
        }
    }
    start.rest = path.substr(end);
    start.valid = true;
    return start;
}

PathStart split_rooted(std::string_view path) {
    PathStart start;
    start.prefixEndsWithSeparator = true;
    start.valid = true;
    // The drive's prefix gets a separator whether or not one follows the colon, so "C:docs" is
    // taken from the root of the drive.
    if (has_drive(path)) {
        start.separator = separator_of(path);
        start.prefix.append(path.substr(0, 2));
        start.prefix.push_back(start.separator);
        start.rest = path.substr(2);
    } else {
        start.separator = path[0];
        start.prefix.push_back(start.separator);
        start.rest = path.substr(1);
    }
    return start;
}

} // namespace

PathRoot root_of(std::string_view path) {
    PathRoot root;
    if (path.empty()) {
        return root;
    }
    if (is_network_path(path)) {
        const size_t serverEnd = find_separator(path, 2);
        if (serverEnd == kNone || serverEnd == 2) {
            return root;
        }
        const size_t shareEnd = find_separator(path, serverEnd + 1);
        const size_t end = shareEnd == kNone ? path.size() : shareEnd;
        if (end == serverEnd + 1) {
            return root; // empty share name
        }
        root.stem = path.substr(0, end);
        // When the path ends with the share name there is no separator after it, so the one
        // between server and share is used.
        root.closing = path[shareEnd == kNone ? serverEnd : shareEnd];
    } else if (has_drive(path)) {
        root.stem = path.substr(0, 2);
        root.closing = separator_of(path);
    } else {
        const size_t first = find_separator(path, 0);
        // With no separator, first is npos and the stem is the whole path. For "/usr" the stem is
        // empty, and the root is still valid.
        root.stem = path.substr(0, first);
        root.closing = first == kNone ? '/' : path[first];
    }
    root.valid = true;
    return root;
}

std::string qualify_path(std::string_view path, std::string_view currentDir) {
    if (path.empty()) {
        return {};
    }
    if (!is_network_path(path) && !has_drive(path) && !is_separator(path[0])) {
        // A relative path can only be completed from a directory that itself starts with a
        // separator or a drive.
        if (currentDir.empty() || (!is_separator(currentDir[0]) && !has_drive(currentDir))) {
            return {};
        }
        std::string joined(currentDir);
        if (!ends_with_separator(currentDir)) {
            joined.push_back(separator_of(currentDir));
        }
        joined.append(path);
        // Goes one level deep at most, since joined now starts with a separator or a drive. joined
        // lives until the inner call returns, which keeps the views into it good.
        return qualify_path(joined, {});
    }
    const PathStart start = is_network_path(path) ? split_network(path) : split_rooted(path);
    if (!start.valid) {
        return {};
    }
    std::vector<std::string_view> parts;
    size_t from = 0;
    // Equality is allowed for the empty part after a trailing separator; it is skipped below, and
    // from then passes the end.
    while (from <= start.rest.size()) {
        size_t end = find_separator(start.rest, from);
        if (end == kNone) {
            end = start.rest.size();
        }
        const std::string_view part = start.rest.substr(from, end - from);
        // A ".." with nothing left to remove is dropped, so "/../a" becomes "/a" and the prefix
        // stays whole.
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = end + 1;
    }
    std::string result = start.prefix;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 || !start.prefixEndsWithSeparator) {
            result.push_back(start.separator);
        }
        result.append(parts[i]);
    }
    // A trailing separator is kept, "/a//b/" giving "/a/b/", but not doubled when only the prefix
    // remains: "/a/../" gives "/".
    if (ends_with_separator(path) && !ends_with_separator(result)) {
        result.push_back(start.separator);
    }
    return result;
}

} // namespace klv::frame
