/*
 * Finds the directories and files the kernel works with. Directories for settings and temporary
 * files come from the environment with fixed fallbacks, and the paths of the program and library
 * are asked of the system. Failed path lookups give an empty string.
 */
#include "platform/dirs.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klv::platform {
namespace {

std::string with_slash(std::string dir) {
    if (dir.empty() || dir.back() != '/') {
        dir.push_back('/');
    }
    return dir;
}

const char* env_value(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so the next fallback applies.
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

} // namespace

void make_directories(const std::string& path) {
    // The search starts at 1 to skip the root slash. "/a/b/c" makes "/a", "/a/b" and then the
    // whole path; a directory that exists just makes its mkdir fail, and the loop goes on.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
    ::mkdir(path.c_str(), 0700);
}

std::string settings_dir() {
    std::string dir;
    if (const char* explicitDir = env_value("KLV_SETTINGS_DIR")) {
        dir = explicitDir;
    } else if (const char* xdg = env_value("XDG_CONFIG_HOME")) {
        dir = std::string(xdg) + "/kalvora";
    } else if (const char* home = env_value("HOME")) {
        dir = std::string(home) + "/.config/kalvora";
    } else {
        dir = ".";
    }
    return with_slash(dir);
}

std::string temp_dir() {
    const char* tmp = env_value("TMPDIR");
    return with_slash(tmp != nullptr ? tmp : "/tmp");
}

bool directory_writable(const std::string& dir) {
    return !dir.empty() && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string program_path() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink writes no terminator, so the length comes from n.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string kernel_library_path() {
    Dl_info info{};
    // The address of a function in this library leads dladdr to the file it was loaded from.
    if (::dladdr(reinterpret_cast<void*>(&kernel_library_path), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    char resolved[4096];
    if (::realpath(info.dli_fname, resolved) != nullptr) {
        return resolved;
    }
    return info.dli_fname;
}

std::string current_dir() {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
        return {};
    }
    return buffer;
}

} // namespace klv::platform
