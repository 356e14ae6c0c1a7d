// An output file written under a temporary name in the directory of its final name and renamed
// to that name only when it is complete, so that no partial output is ever left behind.
#pragma once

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

    // Writes the whole buffer at the file position; a failure names the final file.
    Status write(const void* data, size_t bytes);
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
