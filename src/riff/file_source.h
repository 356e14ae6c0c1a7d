// The byte source of the riff_ calls: an open platform file at its own position.
#pragma once

#include <cstdint>
#include <span>

#include "platform/files.h"
#include "riff/riff_walk.h"

namespace klv::riff {

struct FileSource {
    static constexpr Codes codes{RIFF_ERR_MISSING_ARG, RIFF_ERR_NOT_FOUND,    RIFF_ERR_WRITE,
                                 RIFF_ERR_READ,        RIFF_ERR_NOT_LIST,     RIFF_ERR_NOT_RIFF,
                                 RIFF_ERR_SIZE_FIELD,  RIFF_ERR_SIZE_NEGATIVE};
    static constexpr bool kRejectNegativeSizes = true;

    platform::FileHandle file;

    bool read(std::span<std::byte> bytes) const {
        return bytes.empty() ||
               platform::file_read(file, bytes) == static_cast<int64_t>(bytes.size());
    }
    bool write(std::span<const std::byte> bytes) const {
        return bytes.empty() ||
               platform::file_write(file, bytes) == static_cast<int64_t>(bytes.size());
    }
    [[nodiscard]] int64_t tell() const {
        return platform::file_seek(file, 0, platform::SeekFrom::current);
    }
    void seek_to(int64_t offset) const {
        platform::file_seek(file, offset, platform::SeekFrom::begin);
    }
    void skip(uint64_t bytes) const {
        if (bytes > 0) {
            platform::file_seek(file, static_cast<int64_t>(bytes), platform::SeekFrom::current);
        }
    }
    // Bytes between the position and the end of the file (0 when unknown or past the end).
    [[nodiscard]] uint64_t bytes_left() const {
        const int64_t position = tell();
        const int64_t size = platform::file_size(file);
        return position >= 0 && size > position ? static_cast<uint64_t>(size - position) : 0;
    }
};

} // namespace klv::riff
