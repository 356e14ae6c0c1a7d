// RIFF headers, data and searches written once over a byte source with a position: an open file
// (riff_ calls) or a memory cursor (mriff_ calls). The two families differ only in their result
// codes and in whether a size field of 2^31 or more is rejected; both are in the source's traits.
//
// A source provides:
//   static constexpr Codes codes;
//   static constexpr bool kRejectNegativeSizes;
//   bool read(std::span<std::byte>)          exact read at the position; false when short
//   bool write(std::span<const std::byte>)   exact write; false when short
//   int64_t tell();  void seek_to(int64_t);  void skip(uint64_t bytes) (forward only)
//   uint64_t bytes_left()                    bytes that can still be read
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "klv_riff.h"
#include "platform/heap.h"

namespace klv::riff {

struct Codes {
    int32_t missingArg;
    int32_t notFound;
    int32_t write;
    int32_t read;
    int32_t notList;
    int32_t notRiff;
    int32_t sizeField;     // a header size of 2^31 or more (only when such sizes are rejected)
    int32_t negativeCount; // a negative count given to a data reader
};

inline uint32_t get_le32(const std::byte* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void put_le32(std::byte* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::byte>(value >> (8 * i));
    }
}

// Data size plus pad byte. Sizes are taken as the unsigned 32-bit counts the file holds.
inline uint64_t padded(uint32_t size) {
    return uint64_t{size} + (size & 1u);
}

inline int32_t clamp_to_int32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The remaining count of a search: unbounded, or a value that may fall below zero.
class Remaining {
public:
    static Remaining unbounded() { return Remaining(false, 0); }
    static Remaining of(int64_t value) { return Remaining(true, value); }
    static Remaining from(const int32_t* count) {
        return count != nullptr ? of(*count) : unbounded();
    }

    [[nodiscard]] bool bounded() const { return bounded_; }
    [[nodiscard]] bool below(int64_t bytes) const { return bounded_ && value_ < bytes; }
    void consume(uint64_t bytes) {
        if (bounded_) {
            value_ = std::max<int64_t>(value_ - static_cast<int64_t>(bytes),
                                       std::numeric_limits<int32_t>::min());
        }
    }
    void store(int32_t* count) const {
        if (count != nullptr && bounded_) {
            *count = clamp_to_int32(value_);
        }
    }

private:
    Remaining(bool bounded, int64_t value) : bounded_(bounded), value_(value) {}
    bool bounded_;
    int64_t value_;
};

// Runs a search with the caller's optional in/out count and stores the count back.
template <typename Search> int32_t with_remaining(int32_t* count, Search&& search) {
    Remaining remaining = Remaining::from(count);
    const int32_t result = search(remaining);
    remaining.store(count);
    return result;
}

template <typename Source> bool read_u32(Source& source, uint32_t& value) {
    std::array<std::byte, 4> bytes{};
    if (!source.read(bytes)) {
        return false;
    }
    value = get_le32(bytes.data());
    return true;
}

template <typename Source>
int32_t read_chunk_header(Source& source, uint32_t& code, int32_t& size) {
    std::array<std::byte, 8> header{};
    if (!source.read(header)) {
        return Source::codes.read;
    }
    code = get_le32(header.data());
    size = static_cast<int32_t>(get_le32(header.data() + 4));
    if (Source::kRejectNegativeSizes && size < 0) {
        return Source::codes.sizeField;
    }
    return 0;
}

template <typename Source>
int32_t read_list_header(Source& source, uint32_t& listType, int32_t& size) {
    uint32_t code = 0;
    int32_t chunkSize = 0;
    if (const int32_t result = read_chunk_header(source, code, chunkSize); result != 0) {
        return result;
    }
    if (code != RIFF_CODE_LIST) {
        return Source::codes.notList;
    }
    if (!read_u32(source, listType)) {
        return Source::codes.read;
    }
    size = static_cast<int32_t>(static_cast<uint32_t>(chunkSize) - 4u);
    return 0;
}

template <typename Source> int32_t read_file_id(Source& source, int32_t* size, uint32_t* formType) {
    std::array<std::byte, 8> header{};
    if (!source.read(header)) {
        return Source::codes.read;
    }
    if (size != nullptr) {
        *size = static_cast<int32_t>(get_le32(header.data() + 4) - 4u);
    }
    if (get_le32(header.data()) != RIFF_CODE_RIFF) {
        return Source::codes.notRiff;
    }
    uint32_t type = 0;
    if (!read_u32(source, type)) {
        return Source::codes.read;
    }
    if (formType != nullptr) {
        *formType = type;
    }
    return 0;
}

template <typename Source> int32_t read_data(Source& source, void* buffer, int32_t count) {
    if (count < 0) {
        return Source::codes.negativeCount;
    }
    if (count == 0) {
        return 0;
    }
    if (buffer == nullptr) {
        return Source::codes.missingArg;
    }
    if (!source.read(std::span(static_cast<std::byte*>(buffer), static_cast<size_t>(count)))) {
        return Source::codes.read;
    }
    source.skip(static_cast<uint32_t>(count) & 1u);
    return 0;
}

// Reads min(bufferBytes, chunkSize) bytes and moves to the next chunk.
template <typename Source>
int32_t read_data_bounded(Source& source, void* buffer, uint32_t bufferBytes, uint32_t chunkSize) {
    const uint32_t count = std::min(bufferBytes, chunkSize);
    if (count > 0) {
        if (buffer == nullptr) {
            return Source::codes.missingArg;
        }
        if (!source.read(std::span(static_cast<std::byte*>(buffer), count))) {
            return Source::codes.read;
        }
    }
    source.skip(padded(chunkSize) - count);
    return 0;
}

// Reads size bytes (size > 0) into a fresh locked block of the global heap, stored in block on
// success, and skips the pad byte. No more memory is asked for than the rest of the data can fill.
template <typename Source>
int32_t read_data_alloc(Source& source, uint32_t size, int32_t noMemory, void*& block) {
    if (size > source.bytes_left()) {
        return Source::codes.read;
    }
    void* fresh = platform::global_alloc_locked(size);
    if (fresh == nullptr) {
        return noMemory;
    }
    if (!source.read(std::span(static_cast<std::byte*>(fresh), size))) {
        platform::global_free_locked(fresh);
        return Source::codes.read;
    }
    source.skip(size & 1u);
    block = fresh;
    return 0;
}

template <typename Source> int32_t write_words(Source& source, std::span<const uint32_t> words) {
    std::array<std::byte, 12> bytes{};
    for (size_t i = 0; i < words.size(); ++i) {
        put_le32(bytes.data() + 4 * i, words[i]);
    }
    return source.write(std::span<const std::byte>(bytes).first(4 * words.size()))
               ? 0
               : Source::codes.write;
}

template <typename Source> int32_t write_chunk_header(Source& source, uint32_t code, int32_t size) {
    const std::array<uint32_t, 2> words{code, static_cast<uint32_t>(size)};
    return write_words(source, words);
}

template <typename Source>
int32_t write_list_header(Source& source, uint32_t listType, int32_t size) {
    const std::array<uint32_t, 3> words{RIFF_CODE_LIST, static_cast<uint32_t>(size), listType};
    return write_words(source, words);
}

template <typename Source> int32_t write_file_id(Source& source, uint32_t formType, int32_t size) {
    const std::array<uint32_t, 3> words{RIFF_CODE_RIFF, static_cast<uint32_t>(size), formType};
    return write_words(source, words);
}

// Runs body at the RIFF size field (offset 4) and restores the position on every path; a source
// too short to reach the field gives the write code.
template <typename Source, typename Body> int32_t at_riff_size(Source& source, Body&& body) {
    const int64_t saved = source.tell();
    source.seek_to(4);
    const int32_t result = source.tell() == 4 ? body() : Source::codes.write;
    source.seek_to(saved);
    return result;
}

template <typename Source> int32_t set_riff_size(Source& source, uint32_t size) {
    return at_riff_size(source, [&] {
        const std::array<uint32_t, 1> word{size};
        return write_words(source, word);
    });
}

// Adds delta to the RIFF size field.
template <typename Source> int32_t update_riff_size(Source& source, int32_t delta) {
    return at_riff_size(source, [&] {
        uint32_t size = 0;
        if (!read_u32(source, size)) {
            return Source::codes.write;
        }
        source.seek_to(4);
        const std::array<uint32_t, 1> word{size + static_cast<uint32_t>(delta)};
        return write_words(source, word);
    });
}

template <typename Source>
int32_t find_chunk(Source& source, uint32_t code, int32_t* size, Remaining& remaining) {
    for (;;) {
        if (remaining.below(8)) {
            return Source::codes.notFound;
        }
        uint32_t found = 0;
        int32_t foundSize = 0;
        if (const int32_t result = read_chunk_header(source, found, foundSize); result != 0) {
            return result;
        }
        remaining.consume(8);
        if (found == code) {
            if (size != nullptr) {
                *size = foundSize;
            }
            return 0;
        }
        const uint64_t skip = padded(static_cast<uint32_t>(foundSize));
        remaining.consume(skip);
        source.skip(skip);
    }
}

template <typename Source>
int32_t find_chunk_in_riff(Source& source, uint32_t code, int32_t* size, Remaining& remaining) {
    if (remaining.below(12)) {
        return Source::codes.notFound;
    }
    if (const int32_t result = read_file_id(source, nullptr, nullptr); result != 0) {
        return result;
    }
    remaining.consume(12);
    return find_chunk(source, code, size, remaining);
}

// Each skipped list costs remaining its header and padded size, once. A LIST too small to hold
// its type is skipped whole: the four bytes after its header belong to the next chunk.
template <typename Source>
int32_t find_list(Source& source, uint32_t listType, int32_t* size, Remaining& remaining) {
    for (;;) {
        int32_t listSize = 0;
        if (const int32_t result = find_chunk(source, RIFF_CODE_LIST, &listSize, remaining);
            result != 0) {
            return result;
        }
        const auto unsignedSize = static_cast<uint32_t>(listSize);
        if (unsignedSize < 4) {
            remaining.consume(padded(unsignedSize));
            source.skip(padded(unsignedSize));
            continue;
        }
        if (remaining.below(4)) {
            return Source::codes.notFound;
        }
        uint32_t type = 0;
        if (!read_u32(source, type)) {
            return Source::codes.read;
        }
        remaining.consume(4);
        if (type == listType) {
            if (size != nullptr) {
                *size = static_cast<int32_t>(unsignedSize - 4u);
            }
            return 0;
        }
        const uint64_t rest = padded(unsignedSize) - 4;
        remaining.consume(rest);
        source.skip(rest);
    }
}

// Reads the "INFO" item infoCode into buffer, always zero-terminated; the position is restored.
template <typename Source>
int32_t get_info_string(Source& source, uint32_t infoCode, char* buffer, int32_t bufferSize,
                        Remaining& remaining) {
    if (buffer == nullptr || bufferSize < 1) {
        return Source::codes.missingArg;
    }
    buffer[0] = '\0';
    const int64_t saved = source.tell();
    int32_t listSize = 0;
    int32_t result = find_list(source, RIFF_CODE_INFO, &listSize, remaining);
    if (result == 0) {
        Remaining inList = Remaining::of(listSize);
        int32_t itemSize = 0;
        result = find_chunk(source, infoCode, &itemSize, inList);
        if (result == 0) {
            const uint32_t count =
                std::min(static_cast<uint32_t>(itemSize), static_cast<uint32_t>(bufferSize - 1));
            result = read_data(source, buffer, static_cast<int32_t>(count));
            buffer[result == 0 ? count : 0] = '\0';
        }
    }
    source.seek_to(saved);
    return result;
}

// Counts chunks until fewer than 8 bytes remain or, unbounded, until the data end.
template <typename Source> int32_t count_chunks(Source& source, Remaining remaining) {
    const int64_t saved = source.tell();
    int32_t count = 0;
    int32_t result = 0;
    for (;;) {
        if (remaining.below(8)) {
            result = count;
            break;
        }
        uint32_t code = 0;
        int32_t size = 0;
        if (const int32_t error = read_chunk_header(source, code, size); error != 0) {
            result = (!remaining.bounded() && error == Source::codes.read) ? count : error;
            break;
        }
        const uint64_t skip = padded(static_cast<uint32_t>(size));
        remaining.consume(8 + skip);
        source.skip(skip);
        if (count < std::numeric_limits<int32_t>::max()) {
            ++count;
        }
    }
    source.seek_to(saved);
    return result;
}

} // namespace klv::riff
