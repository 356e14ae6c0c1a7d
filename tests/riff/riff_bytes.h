// Builds RIFF byte images for the tests, including damaged ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "klv_riff.h"
#include "platform/files.h"

namespace klv::test {

using Bytes = std::vector<uint8_t>;

inline uint32_t fourcc(std::string_view code) {
    return KLV_FOURCC(code[0], code[1], code[2], code[3]);
}

inline void append_le32(Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

inline void append(Bytes& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

inline void append(Bytes& bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// A chunk with its pad byte; declaredSize replaces the true size in the header when given.
inline Bytes chunk(std::string_view code, const Bytes& data, int64_t declaredSize = -1) {
    Bytes bytes;
    append(bytes, code);
    append_le32(bytes, static_cast<uint32_t>(
                           declaredSize >= 0 ? declaredSize : static_cast<int64_t>(data.size())));
    append(bytes, data);
    if (data.size() % 2 != 0) {
        bytes.push_back(0);
    }
    return bytes;
}

inline Bytes text_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes list(std::string_view type, const Bytes& chunks) {
    Bytes data;
    append(data, type);
    append(data, chunks);
    return chunk("LIST", data);
}

// A RIFF form; the size field counts the form type and the chunks unless declaredSize is given.
inline Bytes riff(std::string_view form, const Bytes& chunks, int64_t declaredSize = -1) {
    Bytes data;
    append(data, form);
    append(data, chunks);
    return chunk("RIFF", data, declaredSize);
}

// Writes bytes to path and opens the file for reading and writing.
inline platform::File open_bytes(const std::string& path, const Bytes& bytes) {
    platform::File file(platform::file_create(path.c_str()));
    if (!bytes.empty()) {
        platform::file_write(file.get(), std::as_bytes(std::span(bytes)));
    }
    platform::file_seek(file.get(), 0, platform::SeekFrom::begin);
    return file;
}

inline int64_t position(const platform::File& file) {
    return platform::file_seek(file.get(), 0, platform::SeekFrom::current);
}

} // namespace klv::test
