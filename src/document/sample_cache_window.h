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

// Byte position of (frame, channel) in 16-bit interleaved data.
inline int64_t sample_position(int32_t frame, int32_t channel, uint32_t channels) {
    return (int64_t{frame} * channels + channel) * 2;
}

// The cached sample at byte position pos, or null when the window does not hold it.
inline std::byte* cached_sample(std::byte* buffer, uint32_t capacity, uint32_t first, uint32_t last,
                                int64_t pos) {
    const int64_t offset = pos - int64_t{first};
    if (buffer == nullptr || offset < 0 || offset > int64_t{last} - int64_t{first} ||
        offset + 2 > int64_t{capacity}) {
        return nullptr;
    }
    return buffer + offset;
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
