// Handle-based byte access to files over file descriptors. The only file I/O of the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <utility>

#include "klv_base.h"

namespace klv::platform {

using FileHandle = KLVHFILE;
inline constexpr FileHandle kNoFile = KLV_HFILE_ERROR;

// Access of file_open: the low four bits of the kernel's open modes. Higher (sharing) bits are
// accepted and ignored.
enum FileAccess : uint32_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

enum class SeekFrom { begin, current, end };

// Opens an existing file. Returns kNoFile on failure.
FileHandle file_open(const char* path, uint32_t mode);
// Creates (or truncates) a file for reading and writing. Returns kNoFile on failure.
FileHandle file_create(const char* path);
// Creates a file that must not exist yet (an exclusive create, safe against other processes doing
// the same). Returns kNoFile on failure; *existed (optional) tells whether the name was taken.
FileHandle file_create_new(const char* path, bool* existed = nullptr);
void file_close(FileHandle file);

// Sequential transfers at the file position. Return the bytes moved (possibly fewer than asked
// at the end of the file or on a full disk), or -1 on failure.
int64_t file_read(FileHandle file, std::span<std::byte> buffer);
int64_t file_write(FileHandle file, std::span<const std::byte> data);
// Positioned transfers (one system call each); the file position is not moved.
int64_t file_read_at(FileHandle file, std::span<std::byte> buffer, uint64_t offset);
int64_t file_write_at(FileHandle file, std::span<const std::byte> data, uint64_t offset);

// Returns the new position, or -1.
int64_t file_seek(FileHandle file, int64_t offset, SeekFrom from);
// Size in bytes, or -1.
int64_t file_size(FileHandle file);
bool file_set_size(FileHandle file, uint64_t size);

bool file_delete(const char* path);
bool file_rename(const char* from, const char* to);
// True when the file exists and can be opened for reading.
bool file_exists(const char* path);
// Last-write time of a file, as seconds since the epoch.
bool file_last_write_time(const char* path, std::time_t* time);

struct FreeSpace {
    uint64_t freeClusters;
    uint32_t bytesPerSector;
    uint32_t sectorsPerCluster;
};
// Free space of the file system that holds path (the nearest existing directory above it). The
// search never climbs to a directory name shorter than `floor` bytes (the drive or share a path
// names), so a path below a missing drive or share fails.
bool file_free_space(const char* path, FreeSpace* space, size_t floor = 0);

// Owns a platform file handle and closes it when it goes out of scope.
class File {
public:
    File() = default;
    explicit File(FileHandle handle) : handle_(handle) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNoFile)) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.handle_, kNoFile));
        }
        return *this;
    }
    ~File() { reset(); }

    [[nodiscard]] FileHandle get() const { return handle_; }
    [[nodiscard]] bool is_open() const { return handle_ != kNoFile; }
    explicit operator bool() const { return is_open(); }
    FileHandle release() { return std::exchange(handle_, kNoFile); }
    void reset(FileHandle handle = kNoFile) {
        if (handle_ != kNoFile) {
            file_close(handle_);
        }
        handle_ = handle;
    }

private:
    FileHandle handle_ = kNoFile;
};

} // namespace klv::platform
