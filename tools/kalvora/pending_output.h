// An output file written under a temporary name in the directory of its final name and renamed
// to that name only when it is complete, so that no partial output is ever left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "status.h"

namespace kalvora {

class PendingOutput {
public:
    PendingOutput() = default;
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~PendingOutput();

    // Creates the temporary file beside finalPath.
    Status create(const std::string& finalPath);
    [[nodiscard]] int fd() const { return fd_; }
    // The file's name until commit().
    [[nodiscard]] const std::string& temp_path() const { return tempPath_; }

    // Writes the whole buffer at the file position; a failure names the final file.
    Status write(const void* data, size_t bytes);
    // Writes the whole buffer at this offset of the file.
    Status write_at(uint64_t offset, const void* data, size_t bytes);
    // Copies bytes bytes of the file open as fd from offset from to the file position, in the
    // kernel (copy_file_range) where it can, else through a buffer. progress is told the bytes
    // copied after each piece; it answers false to stop the copy, which then fails as
    // interrupted. A failure to read names inPath.
    Status copy_from(int fd, const std::string& inPath, uint64_t from, uint64_t bytes,
                     const std::function<bool(uint64_t)>& progress);
    // Cuts the file to this size.
    Status truncate(uint64_t size);
    // Writes the pad byte that follows a chunk of dataBytes bytes when their count is odd.
    Status pad(uint64_t dataBytes);
    // Flushes the file to disk, closes it and renames it to the final name.
    Status commit();

private:
    void discard();

    std::string finalPath_;
    std::string tempPath_;
    int fd_ = -1;
};

} // namespace kalvora
