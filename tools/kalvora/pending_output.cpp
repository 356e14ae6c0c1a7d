#include "pending_output.h"

#include <cstdint>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temporary_files.h"

namespace kalvora {
namespace {

std::string directory_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t default_permissions() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

PendingOutput::~PendingOutput() {
    discard();
}

void PendingOutput::discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        release_temporary(tempPath_, true);
        tempPath_.clear();
    }
}

Status PendingOutput::create(const std::string& finalPath) {
    discard();
    finalPath_ = finalPath;
    struct stat info {};
    if (stat(finalPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return failure(kExitCannotWrite, finalPath, "is a directory");
    }
    std::string pattern = directory_of(finalPath) + "/." + name_of(finalPath) + ".XXXXXX";
    fd_ = create_temporary(pattern);
    if (fd_ < 0) {
        return failure(kExitCannotWrite, finalPath, std::strerror(errno));
    }
    tempPath_ = pattern;
    fchmod(fd_, default_permissions());
    return {};
}

Status PendingOutput::write(const void* data, size_t bytes) {
    const auto* at = static_cast<const char*>(data);
    while (bytes > 0) {
        errno = 0;
        const ssize_t n = ::write(fd_, at, bytes);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return failure(kExitCannotWrite, finalPath_, write_failure_reason(errno));
        }
        at += n;
        bytes -= static_cast<size_t>(n);
    }
    return {};
}

Status PendingOutput::pad(uint64_t dataBytes) {
    static const uint8_t zero = 0;
    return (dataBytes & 1u) != 0 ? write(&zero, 1) : Status{};
}

Status PendingOutput::commit() {
    if (fsync(fd_) != 0) {
        return failure(kExitCannotWrite, finalPath_, write_failure_reason(errno));
    }
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) {
        return failure(kExitCannotWrite, finalPath_, write_failure_reason(errno));
    }
    if (rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        return failure(kExitCannotWrite, finalPath_, std::strerror(errno));
    }
    release_temporary(tempPath_, false);
    tempPath_.clear();
    return {};
}

} // namespace kalvora
