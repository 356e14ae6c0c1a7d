// The window logic shared by the document sample cache and the quick caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "klv_records.h"

namespace klv::document {

// One cache's window over a document's 16-bit sample data: byte positions first..last of the
// data are held in buffer.
struct CacheWindow {
    PCM* pcm;
    std::byte* buffer;
    uint32_t capacity; // bytes
    uint32_t channels; // channels of the frames held
    bool readOnly;
    bool backward; // a reload puts the requested frame last
    uint32_t* first;
    uint32_t* last;
    uint32_t* dirty;
};

// The cached sample (frame, channel), or null when the window does not hold it.
inline std::byte* window_sample(const CacheWindow& window, int32_t frame, int32_t channel) {
    if (window.buffer == nullptr || static_cast<uint32_t>(channel) >= window.channels) {
        return nullptr;
    }
    // Byte position of the sample in 16-bit interleaved data, then its place in the window.
    const int64_t pos = (int64_t{frame} * window.channels + channel) * 2;
    const int64_t offset = pos - int64_t{*window.first};
    if (offset < 0 || offset > int64_t{*window.last} - int64_t{*window.first} ||
        offset + 2 > int64_t{window.capacity}) {
        return nullptr;
    }
    return window.buffer + offset;
}

inline int32_t load_sample(const std::byte* p) {
    int16_t value = 0;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

inline void store_sample(std::byte* p, int32_t value) {
    const auto sample = static_cast<int16_t>(value);
    std::memcpy(p, &sample, sizeof(sample));
}

// Writes a dirty window back and reloads it around frame (0 <= frame < the document's frames),
// through a stream opened for the purpose. Failures leave the window empty or zero-filled.
void cache_reload(const CacheWindow& window, uint32_t frame);

// Writes a dirty window back (clearing the dirty mark first). Returns 0 or the stream's code.
int32_t cache_flush(const CacheWindow& window);

} // namespace klv::document
