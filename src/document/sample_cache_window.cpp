// Cache windows: hit tests, reloads and write-backs through a 16-bit document stream.
#include <algorithm>
#include <cstring>

#include "document/sample_cache_window.h"
#include "document/stream_internal.h"
#include "platform/heap.h"

namespace klv::document {

namespace {

namespace pf = klv::platform;

// First byte position the record's 32-bit fields cannot show: they are compared signed, and
// 0x7FFFFFFF itself means empty.
constexpr uint64_t kShownLimit = KV_CACHE_EMPTY;

// Tells a state written by cache_buffer_alloc from the bytes of any other block.
constexpr uint32_t kStateTag = 0x4B564357; // "WCVK"

// The true window of a cache, stored after its buffer; first > last when empty.
struct CacheState {
    uint64_t first;
    uint64_t last;
    uint32_t shownFirst; // the record's field values this window was shown by
    uint32_t shownLast;
    uint32_t tag;
    uint32_t reserved;
};

constexpr CacheState kEmptyState{1, 0, KV_CACHE_EMPTY, KV_CACHE_EMPTY, kStateTag, 0};

constexpr uint64_t state_offset(uint32_t capacity) {
    return (uint64_t{capacity} + alignof(CacheState) - 1) / alignof(CacheState) *
           alignof(CacheState);
}

// Where the state of a cache buffer lies, or null for a block that has none.
std::byte* state_place(std::byte* buffer) {
    if (buffer == nullptr) {
        return nullptr;
    }
    const size_t size = pf::global_size(pf::global_handle(buffer));
    if (size < sizeof(CacheState)) {
        return nullptr;
    }
    std::byte* place = buffer + (size - sizeof(CacheState));
    uint32_t tag = 0;
    std::memcpy(&tag, place + offsetof(CacheState, tag), sizeof(tag));
    return tag == kStateTag ? place : nullptr;
}

struct Span {
    uint64_t first;
    uint64_t last;
};

// The window the cache holds: its own state while the record's fields still show it, else the
// fields at their own meaning.
Span held_span(const CacheWindow& window) {
    const uint32_t first = *window.first;
    const uint32_t last = *window.last;
    if (const std::byte* place = state_place(window.buffer); place != nullptr) {
        CacheState state{};
        std::memcpy(&state, place, sizeof(state));
        if (state.shownFirst == first && state.shownLast == last) {
            return {state.first, state.last};
        }
    }
    if (first == KV_CACHE_EMPTY || last == KV_CACHE_EMPTY) {
        return {kEmptyState.first, kEmptyState.last};
    }
    return {first, last};
}

// Sets the window to byte positions first .. last (first > last: empty) and shows it in the
// record's fields: whole frames below kShownLimit, else empty.
void set_window(const CacheWindow& window, uint64_t first, uint64_t last) {
    CacheState state = kEmptyState;
    if (first <= last) {
        state.first = first;
        state.last = last;
        const uint64_t frameBytes = uint64_t{window.channels} * 2;
        const uint64_t shownFrames =
            (first < kShownLimit && frameBytes != 0) ? (kShownLimit - first) / frameBytes : 0;
        if (shownFrames != 0) {
            state.shownFirst = static_cast<uint32_t>(first);
            state.shownLast =
                static_cast<uint32_t>(std::min(last, first + shownFrames * frameBytes - 1));
        }
    }
    *window.first = state.shownFirst;
    *window.last = state.shownLast;
    if (std::byte* place = state_place(window.buffer); place != nullptr) {
        std::memcpy(place, &state, sizeof(state));
    }
}

// Writes the window's frames back through stream. Returns 0 or the write's result.
int32_t write_window(const CacheWindow& window, AUDIOSTREAM* stream) {
    const Span span = held_span(window);
    if (span.first > span.last || window.channels == 0) {
        return 0;
    }
    const uint64_t frameBytes = uint64_t{window.channels} * 2;
    const uint64_t frames =
        std::min<uint64_t>((span.last - span.first + 1) / frameBytes, window.capacity / frameBytes);
    stream->position = static_cast<uint32_t>(span.first / frameBytes);
    return KvAudioStream_Write(stream, window.buffer, static_cast<uint32_t>(frames), nullptr);
}

// Writes a dirty window back and reloads it around frame (0 <= frame < the document's frames),
// through a stream opened for the purpose. A window that cannot be loaded is left empty; one
// whose stream cannot be opened is left as it was.
void cache_reload(const CacheWindow& window, uint32_t frame) {
    PCM* pcm = window.pcm;
    const uint32_t frameBytes = window.channels * 2;
    const uint32_t capacityFrames = frameBytes != 0 ? window.capacity / frameBytes : 0;
    // A window whose frame layout no longer matches the document cannot be filled safely.
    if (window.buffer == nullptr || capacityFrames == 0 || window.channels != pcm->channels) {
        return;
    }
    const uint32_t mode =
        (*window.dirty != 0 && !window.readOnly) ? KV_STREAM_READWRITE : KV_STREAM_READ;
    AUDIOSTREAM* stream = nullptr;
    if (KvAudioStream_Open(&stream, pcm, 16, 0, KV_VIEW_NONE, mode) != 0) {
        return;
    }
    if (*window.dirty != 0) {
        *window.dirty = 0;
        write_window(window, stream);
    }
    const uint32_t start =
        !window.backward ? frame : (capacityFrames > frame ? 0 : frame + 1 - capacityFrames);
    const uint32_t frames = std::min(pcm->frames - start, capacityFrames);
    stream->position = start;
    uint32_t got = 0;
    if (KvAudioStream_Read(stream, window.buffer, frames, &got) != 0) {
        got = 0;
    }
    const uint32_t bytes = got * frameBytes;
    std::memset(window.buffer + bytes, 0, window.capacity - bytes);
    // The close empties the document cache's window: the new one is set afterwards.
    KvAudioStream_Close(stream);
    // Frames that could not be read are not held: they must never pass for silence.
    if (bytes == 0) {
        cache_window_clear(window);
        return;
    }
    const uint64_t first = uint64_t{start} * frameBytes;
    set_window(window, first, first + bytes - 1);
}

} // namespace

void* cache_buffer_alloc(uint32_t capacity) {
    // Counted in 64 bits: on a 32-bit build such a block may not be addressable at all.
    const uint64_t place = state_offset(capacity);
    if (place > SIZE_MAX - sizeof(CacheState)) {
        return nullptr;
    }
    auto* buffer = static_cast<std::byte*>(
        pf::global_alloc_locked(static_cast<size_t>(place) + sizeof(CacheState)));
    if (buffer != nullptr) {
        std::memcpy(buffer + place, &kEmptyState, sizeof(kEmptyState));
    }
    return buffer;
}

void cache_window_clear(const CacheWindow& window) {
    set_window(window, kEmptyState.first, kEmptyState.last);
}

std::byte* window_sample(const CacheWindow& window, uint32_t frame, uint32_t channel) {
    if (std::byte* p = shown_sample(window, frame, channel); p != nullptr) {
        return p;
    }
    if (window.buffer == nullptr || channel >= window.channels) {
        return nullptr;
    }
    const uint64_t pos = (uint64_t{frame} * window.channels + channel) * 2;
    const Span span = held_span(window);
    if (pos < span.first || pos > span.last || pos - span.first + 2 > window.capacity) {
        return nullptr;
    }
    return window.buffer + (pos - span.first);
}

std::optional<int32_t> cache_read(const CacheWindow& window, uint32_t frames, uint32_t frame,
                                  uint32_t channel, bool force) {
    if (!force) {
        if (const std::optional<int32_t> value = sample_at(window_sample(window, frame, channel))) {
            return value;
        }
    }
    if (window.pcm == nullptr || frame >= frames || channel >= window.channels) {
        return std::nullopt;
    }
    cache_reload(window, frame);
    if (window.forceReload != nullptr) {
        *window.forceReload = 0;
    }
    return sample_at(window_sample(window, frame, channel));
}

bool cache_write(const CacheWindow& window, uint32_t frames, uint32_t frame, uint32_t channel,
                 int32_t value) {
    std::byte* p = window_sample(window, frame, channel);
    if (p == nullptr) {
        if (window.forceReload != nullptr) {
            *window.forceReload = 1;
        }
        cache_read(window, frames, frame, channel, true);
        if (window.forceReload != nullptr) {
            *window.forceReload = 0;
        }
        p = window_sample(window, frame, channel);
        if (p == nullptr) {
            return false;
        }
    }
    const auto sample = static_cast<int16_t>(value);
    std::memcpy(p, &sample, sizeof(sample));
    *window.dirty = 1;
    return true;
}

int32_t cache_flush(const CacheWindow& window) {
    if (*window.dirty == 0) {
        return 0;
    }
    *window.dirty = 0;
    AUDIOSTREAM* stream = nullptr;
    const uint32_t mode = window.readOnly ? KV_STREAM_READ : KV_STREAM_READWRITE;
    if (const int32_t opened = KvAudioStream_Open(&stream, window.pcm, 16, 0, KV_VIEW_NONE, mode);
        opened != 0) {
        // Nothing was written: the samples stay marked for the next write-back.
        *window.dirty = 1;
        return opened;
    }
    const int32_t result = write_window(window, stream);
    KvAudioStream_Close(stream);
    return result;
}

} // namespace klv::document
