/*
 * Builds an output file under a temporary name and renames it into place at the end. create opens
 * it, the writing calls fill it, and commit flushes, closes and renames. Until then discard, run
 * by the destructor and by a new create, gives the file up. fd_ of 0 or more means open, and a
 * non-empty tempPath_ means a temporary still to be released. write, copy_from and pad all go on
 * from the one file position, while write_at leaves it alone.
 */
#include "pending_output.h"

#include <cstdint>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "temporary_files.h"

namespace kalvora {
namespace {

// Pieces of a copy: large ones in the kernel, with the progress shown between them.
constexpr uint64_t kCopyPiece = 64u << 20;
constexpr size_t kBufferPiece = 1u << 20;

// "out/a.wav" gives "out", "/a.wav" gives "/" and "a.wav" gives ".". The temporary file must share
// the final file's directory because rename cannot cross file systems.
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

// The mask can only be read by setting it, so the second call puts it back. A mask of 022 gives
// 0644.
mode_t default_permissions() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writes the whole buffer through put(at, left, done), one write of the rest of it, done bytes
// into it; retried when interrupted. A failure names the final file.
template <typename Put>
Status write_whole(const std::string& finalPath, const void* data, size_t bytes, const Put& put) {
    const auto* at = static_cast<const char*>(data);
    for (uint64_t done = 0; bytes > 0;) {
        // Cleared so that a put that returns 0 without setting errno is not reported with the
        // reason of an earlier call.
        errno = 0;
        const ssize_t n = put(at, bytes, done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return failure(kExitCannotWrite, finalPath, write_failure_reason(errno));
        }
        // A short write is no error: if 4 of 10 bytes went out, the next put gets the remaining 6
        // with done at 4.
        at += n;
        done += static_cast<uint64_t>(n);
        bytes -= static_cast<size_t>(n);
    }
    return {};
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
    // Checked now because otherwise only the rename in commit would fail, after all the work was
    // done.
    if (stat(finalPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return failure(kExitCannotWrite, finalPath, "is a directory");
    }
    // For "out/a.wav" the pattern is "out/.a.wav.XXXXXX".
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
    return write_whole(finalPath_, data, bytes, [this](const char* at, size_t left, uint64_t) {
        return ::write(fd_, at, left);
    });
}

Status PendingOutput::write_at(uint64_t offset, const void* data, size_t bytes) {
    return write_whole(finalPath_, data, bytes,
                       [this, offset](const char* at, size_t left, uint64_t done) {
                           return ::pwrite(fd_, at, left, static_cast<off_t>(offset + done));
                       });
}

Status PendingOutput::copy_from(int fd, const std::string& inPath, uint64_t from, uint64_t bytes,
                                const std::function<bool(uint64_t)>& progress) {
    bool inKernel = true;
    std::vector<char> buffer;
    auto in = static_cast<off_t>(from);
    for (uint64_t done = 0; done < bytes;) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(bytes - done, kCopyPiece));
        errno = 0;
        ssize_t n = -1;
        if (inKernel) {
            // The call advances in by itself and, given no output offset, writes at the position
            // of fd_. A 150 MiB copy goes in pieces of 64, 64 and 22.
            n = copy_file_range(fd, &in, fd_, nullptr, piece, 0);
            // The kernel cannot copy between these files. The failed call moved nothing, so the
            // buffered way takes over at the same byte, even in the middle of a copy.
            if (n < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
                inKernel = false;
                continue;
            }
        } else {
            buffer.resize(kBufferPiece);
            n = pread(fd, buffer.data(), std::min(piece, buffer.size()), in);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Only a full disk in the kernel copy is blamed on the output here; in the buffered
            // way write reports that itself.
            return failure(inKernel && errno == ENOSPC ? kExitCannotWrite : kExitNoInput,
                           inKernel && errno == ENOSPC ? finalPath_ : inPath, std::strerror(errno));
        }
        if (n == 0) {
            return failure(kExitNotWave, inPath, "damaged WAV file: the samples are cut off");
        }
        // pread does not move in, so it is advanced by hand, and only once write has put out the
        // whole piece.
        if (!inKernel) {
            Status status = write(buffer.data(), static_cast<size_t>(n));
            if (!status.ok()) {
                return status;
            }
            in += n;
        }
        done += static_cast<uint64_t>(n);
        if (!progress(done)) {
            return interrupted();
        }
    }
    return {};
}

Status PendingOutput::truncate(uint64_t size) {
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        return failure(kExitCannotWrite, finalPath_, write_failure_reason(errno));
    }
    return {};
}

// 5 data bytes get one zero byte, 6 get none. It lands at the file position, so call this right
// after the chunk's data.
Status PendingOutput::pad(uint64_t dataBytes) {
    static const uint8_t zero = 0;
    return (dataBytes & 1u) != 0 ? write(&zero, 1) : Status{};
}

Status PendingOutput::commit() {
    // Flushed before the rename, so that the final name does not come to stand for data still on
    // its way to the disk.
    if (fsync(fd_) != 0) {
        return failure(kExitCannotWrite, finalPath_, write_failure_reason(errno));
    }
    const int closed = close(fd_);
    // Cleared before the result is looked at, because discard must not close the descriptor again.
    // tempPath_ stays set on failure, so the destructor still releases the file.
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
