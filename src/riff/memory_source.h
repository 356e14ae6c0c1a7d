// The byte source of the mriff_ calls: a caller's cursor over a block of memory. Reads stop at
// the data end, writes at the buffer end; the position never leaves [base, data end].
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "klv_mriff.h"
#include "riff/riff_walk.h"

namespace klv::riff {

// True when the cursor keeps base <= current <= data end <= buffer end.
inline bool cursor_is_valid(const MRIFF* cursor) {
    if (cursor == nullptr || cursor->base == nullptr) {
        return false;
    }
    const auto base = reinterpret_cast<uintptr_t>(cursor->base);
    const auto current = reinterpret_cast<uintptr_t>(cursor->current);
    const auto dataEnd = reinterpret_cast<uintptr_t>(cursor->dataEnd);
    const auto bufferEnd = reinterpret_cast<uintptr_t>(cursor->bufferEnd);
    return base <= current && current <= dataEnd && dataEnd <= bufferEnd;
}

struct MemorySource {
    static constexpr Codes codes{MRIFF_ERR_MISSING_ARG, MRIFF_ERR_NOT_FOUND, MRIFF_ERR_WRITE,
                                 MRIFF_ERR_READ,        MRIFF_ERR_NOT_LIST,  MRIFF_ERR_NOT_RIFF,
                                 MRIFF_ERR_READ,        MRIFF_ERR_READ};
    static constexpr bool kRejectNegativeSizes = false;

    MRIFF& cursor;

    [[nodiscard]] size_t bytes_left() const {
        return static_cast<size_t>(cursor.dataEnd - cursor.current);
    }
    [[nodiscard]] size_t room_left() const {
        return static_cast<size_t>(cursor.bufferEnd - cursor.current);
    }
    [[nodiscard]] size_t data_offset() const {
        return static_cast<size_t>(cursor.dataEnd - cursor.base);
    }

    // Copies what there is and reports the count. The caller's bytes may lie in the block itself
    // (a chunk moved within it), so the copies allow overlap.
    size_t read_some(std::span<std::byte> bytes) const {
        const size_t count = std::min(bytes.size(), bytes_left());
        if (count > 0) {
            std::memmove(bytes.data(), cursor.current, count);
            cursor.current += count;
        }
        return count;
    }
    size_t write_some(std::span<const std::byte> bytes) const {
        const size_t count = std::min(bytes.size(), room_left());
        if (count > 0) {
            std::memmove(cursor.current, bytes.data(), count);
            cursor.current += count;
            cursor.dataEnd = std::max(cursor.dataEnd, cursor.current);
        }
        return count;
    }
    bool read(std::span<std::byte> bytes) const { return read_some(bytes) == bytes.size(); }
    bool write(std::span<const std::byte> bytes) const { return write_some(bytes) == bytes.size(); }
    [[nodiscard]] int64_t tell() const { return cursor.current - cursor.base; }
    void seek_to(int64_t offset) const {
        const auto limit = static_cast<int64_t>(data_offset());
        cursor.current = cursor.base + std::clamp<int64_t>(offset, 0, limit);
    }
    void skip(uint64_t bytes) const {
        cursor.current += static_cast<size_t>(std::min<uint64_t>(bytes, bytes_left()));
    }
};

} // namespace klv::riff
