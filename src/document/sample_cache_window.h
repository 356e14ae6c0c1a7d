// The window logic shared by the document sample cache and the quick caches.
//
// A window is counted in 64-bit byte positions of the document's 16-bit sample data, which run
// up to 8 GiB. The record's own 32-bit fields (cacheFirst / cacheLast, QUICKCACHE first / last)
// show it where they can: a window below 0x7FFFFFFF exactly, a window that crosses it by its
// whole frames below, a window above it as empty (KV_CACHE_EMPTY). The true window is kept at the
// end of the cache's buffer block, with the field values it was shown by; fields that no longer
// hold those values were set by someone else and are taken at their own meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "klv_records.h"

namespace klv::document {

// One cache's window over a document's 16-bit sample data.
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
    uint32_t* forceReload; // quick caches: skip the hit test once; null for the document cache
};

// The document's own sample cache.
inline CacheWindow document_cache(PCM* pcm) {
    return CacheWindow{pcm,
                       static_cast<std::byte*>(pcm->cacheBuffer),
                       pcm->cacheSize,
                       pcm->channels,
                       pcm->readOnly != 0,
                       false,
                       &pcm->cacheFirst,
                       &pcm->cacheLast,
                       &pcm->cacheDirty,
                       nullptr};
}

// A cache buffer of capacity bytes (zero-filled) with room for the true window; null when there
// is no memory. Freed with platform::global_free_locked.
void* cache_buffer_alloc(uint32_t capacity);

// Empties the window, in the record's fields and in the buffer's own state.
void cache_window_clear(const CacheWindow& window);

// The cached sample (frame, channel) when the record's own fields show it (they show a true part
// of the window, or what their writer put there), else null: the hot path of every cache hit.
inline std::byte* shown_sample(const CacheWindow& window, uint32_t frame, uint32_t channel) {
    if (window.buffer == nullptr || channel >= window.channels) {
        return nullptr;
    }
    // Both fields are 0x7FFFFFFF when empty, which no (even) sample position lies between.
    const uint64_t pos = (uint64_t{frame} * window.channels + channel) * 2;
    const uint32_t first = *window.first;
    if (pos < first || pos > *window.last || pos - first + 2 > window.capacity) {
        return nullptr;
    }
    return window.buffer + (pos - first);
}

inline std::optional<int32_t> sample_at(const std::byte* p) {
    if (p == nullptr) {
        return std::nullopt;
    }
    int16_t value = 0;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// The cached sample (frame, channel), or null when the window does not hold it.
std::byte* window_sample(const CacheWindow& window, uint32_t frame, uint32_t channel);

// The sample (frame, channel) through the window: a miss (or a forced read) writes a dirty
// window back and reloads it. Nothing when the frame or channel lies outside the document
// (frames) or the window cannot be loaded with it.
std::optional<int32_t> cache_read(const CacheWindow& window, uint32_t frames, uint32_t frame,
                                  uint32_t channel, bool force);

// Stores the low 16 bits of value at (frame, channel), reloading the window once when it does
// not hold the sample, and marks the window dirty. False when the sample cannot be stored.
bool cache_write(const CacheWindow& window, uint32_t frames, uint32_t frame, uint32_t channel,
                 int32_t value);

// Writes a dirty window back (clearing the dirty mark first). Returns 0 or the stream's code.
int32_t cache_flush(const CacheWindow& window);

} // namespace klv::document
