/*
 * Implements file access on POSIX descriptors, with a fault plan that can make opens and transfers
 * fail or stop short. Opens go through checked_open, which yields a blocking, close-on-exec
 * descriptor that is not a directory. The four read and write functions go through
 * planned_transfer, which repeats a lambda around one system call, so they share one set of rules
 * for interruption and partial results. Sequential transfers advance the descriptor's own
 * position, while positioned ones derive each offset from the bytes already done.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/fault_plan.h"

namespace klv::platform {
namespace {

// Only the low four bits count: 0x42 gives 2 and so O_RDWR. A value without a case, such as 3,
// opens read-only.
int open_flags(uint32_t mode) {
    switch (mode & 0x0Fu) {
    case kWrite:
        return O_WRONLY;
    case kReadWrite:
        return O_RDWR;
    default:
        return O_RDONLY;
    }
}

FileHandle checked_open(const char* path, int flags, mode_t permissions) {
    if (path == nullptr || *path == '\0' || fault_next(FileOp::open, 0).fail) {
        return kNoFile;
    }
    // Opened without blocking, so that a FIFO without a writer cannot hang the open; transfers
    // block as usual once the handle is there.
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return kNoFile;
    }
    // Directories are not files to the kernel.
    struct stat info {};
    // F_SETFL takes the whole set of status flags, so the current ones are read first and written
    // back without O_NONBLOCK.
    const int status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || status < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return kNoFile;
    }
    return fd;
}

// Moves up to `requested` bytes through `transfer(done, left)`, repeated until the transfer is
// complete, the file ends or it fails; short answers of the system (signals, pipes) are not
// reported as short transfers. The fault plan may fail the transfer or limit its bytes.
template <typename Transfer>
int64_t planned_transfer(FileOp op, FileHandle file, size_t requested, Transfer&& transfer) {
    // The plan is asked before the handle is checked, so a transfer on a bad handle still reaches
    // it.
    const FileFault fault = fault_next(op, requested);
    if (fault.fail || file < 0) {
        return -1;
    }
    size_t bytes = requested;
    // A negative limit means none. With a limit of 10, a request for 100 bytes moves at most 10
    // and returns that count, not an error.
    if (fault.limit >= 0 && static_cast<uint64_t>(fault.limit) < requested) {
        bytes = static_cast<size_t>(fault.limit);
    }
    size_t done = 0;
    while (done < bytes) {
        // If 100 bytes are asked and the first call moves 60, the next call gets done = 60 and
        // left = 40.
        const ssize_t n = transfer(done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // An error after some progress is reported as a short count; -1 means that nothing was
            // moved.
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        // Zero is the end of the file for a read. Stopping here also keeps a write that moves
        // nothing from looping forever.
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

} // namespace

FileHandle file_open(const char* path, uint32_t mode) {
    return checked_open(path, open_flags(mode), 0);
}

FileHandle file_create(const char* path) {
    return checked_open(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
}

FileHandle file_create_new(const char* path, bool* existed) {
    // checked_open can fail before any system call, for a null path or a planned fault. Without
    // this reset, an EEXIST left by earlier work would then be taken for an existing file.
    errno = 0;
    const FileHandle file = checked_open(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (existed != nullptr) {
        *existed = file == kNoFile && errno == EEXIST;
    }
    return file;
}

void file_close(FileHandle file) {
    if (file >= 0) {
        ::close(file);
    }
}

int64_t file_read(FileHandle file, std::span<std::byte> buffer) {
    return planned_transfer(FileOp::read, file, buffer.size(), [&](size_t done, size_t left) {
        return ::read(file, buffer.data() + done, left);
    });
}

int64_t file_write(FileHandle file, std::span<const std::byte> data) {
    return planned_transfer(FileOp::write, file, data.size(), [&](size_t done, size_t left) {
        return ::write(file, data.data() + done, left);
    });
}

int64_t file_read_at(FileHandle file, std::span<std::byte> buffer, uint64_t offset) {
    return planned_transfer(FileOp::read, file, buffer.size(), [&](size_t done, size_t left) {
        // pread leaves the file position alone, so each repeat must add the bytes already done to
        // the offset.
        return ::pread(file, buffer.data() + done, left, static_cast<off_t>(offset + done));
    });
}

int64_t file_write_at(FileHandle file, std::span<const std::byte> data, uint64_t offset) {
    return planned_transfer(FileOp::write, file, data.size(), [&](size_t done, size_t left) {
        return ::pwrite(file, data.data() + done, left, static_cast<off_t>(offset + done));
    });
}

int64_t file_seek(FileHandle file, int64_t offset, SeekFrom from) {
    if (file < 0) {
        return -1;
    }
    const int whence = from == SeekFrom::begin     ? SEEK_SET
                       : from == SeekFrom::current ? SEEK_CUR
                                                   : SEEK_END;
    const off_t result = ::lseek(file, static_cast<off_t>(offset), whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

int64_t file_size(FileHandle file) {
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0) {
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

bool file_set_size(FileHandle file, uint64_t size) {
    if (file < 0) {
        return false;
    }
    // Only growth asks the plan, as a write would. If file_size fails, its -1 becomes the largest
    // unsigned value, the plan is skipped and ftruncate decides.
    if (size > static_cast<uint64_t>(file_size(file)) && fault_next(FileOp::write, 0).fail) {
        return false;
    }
    return ::ftruncate(file, static_cast<off_t>(size)) == 0;
}

bool file_delete(const char* path) {
    return path != nullptr && ::unlink(path) == 0;
}

bool file_rename(const char* from, const char* to) {
    return from != nullptr && to != nullptr && ::rename(from, to) == 0;
}

// Tests by opening, so a directory, an unreadable file or a planned open fault gives false. The
// File closes the handle on return.
bool file_exists(const char* path) {
    File file(file_open(path, kRead));
    return file.is_open();
}

bool file_last_write_time(const char* path, std::time_t* time) {
    struct stat info {};
    if (path == nullptr || ::stat(path, &info) != 0) {
        return false;
    }
    if (time != nullptr) {
        *time = info.st_mtime;
    }
    return true;
}

bool file_free_space(const char* path, FreeSpace* space, size_t floor) {
    if (path == nullptr || *path == '\0' || space == nullptr) {
        return false;
    }
    // One-byte sectors and clusters make the product of the three fields exactly the planned
    // number of bytes.
    if (uint64_t left = 0; fault_disk_space(&left)) {
        *space = FreeSpace{left, 1, 1};
        return true;
    }
    // Ask the nearest existing directory at or above the path; a relative name without any
    // directory stands in the current directory.
    std::string probe(path);
    struct statvfs info {};
    while (::statvfs(probe.c_str(), &info) != 0) {
        const size_t slash = probe.find_last_of('/');
        if (slash == std::string::npos) {
            // A name without '/' moves on to "." once. If "." itself fails, or the name holds a
            // backslash, there is nothing further to try.
            if (probe.find('\\') != std::string::npos || probe == ".") {
                return false;
            }
            probe.assign(1, '.');
        } else if (slash == 0) {
            if (probe == "/") {
                return false;
            }
            probe.assign(1, '/');
        } else {
            // Cuts the last component and its slash: "/data/new/a.bin" becomes "/data/new", then
            // "/data", and the branch above turns that into "/".
            probe.resize(slash);
        }
        // Checked after each step up, before the shorter name is probed. With a floor of 6,
        // "/mnt/d" may be asked but "/mnt" may not.
        if (probe.size() < floor) {
            return false;
        }
    }
    // f_bavail counts blocks of f_frsize bytes open to unprivileged users, so 1000 blocks of 4096
    // bytes mean 4096000 bytes free.
    space->freeClusters = info.f_bavail;
    space->bytesPerSector = static_cast<uint32_t>(info.f_frsize);
    space->sectorsPerCluster = 1;
    return true;
}

} // namespace klv::platform
