// Internal stream operations shared by the stream, cache, editing and peak code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "klv_stream.h"
#include "platform/files.h"

namespace klv::document {

// Nonzero while a document's sample cache is being written back, so that the stream the write-back
// opens does not start another one. Kernel-wide.
extern int32_t g_flushRunning;

// Sets the stream's length; for a document stream also the document's frames and samples.
void AudioStream_SetLength(AUDIOSTREAM* stream, uint32_t frames);

// Loads the sample window that holds frame (or finds another stream's window holding it). *view
// receives that window. Returns 0, -9 (no window), -10 (frame at or past the end), -2 or a read
// failure.
int32_t AudioStream_LoadView(AUDIOSTREAM* stream, uint32_t frame, AUDIOVIEW** view);

// Reads raw file-format frames of the document through the first stream of its list with the
// byte-level calls, restoring that stream's byte position. Returns 0, -1 (no open stream), -2
// (fewer frames than asked) or the read failure.
int32_t PcmReadRawFrames(PCM* pcm, void* buffer, uint32_t startFrame, uint32_t frames,
                         uint32_t* got);

// Length in frames: the document's for a document stream.
inline uint32_t stream_length(const AUDIOSTREAM* stream) {
    return stream->pcm != nullptr ? stream->pcm->frames : stream->length;
}

// The longest length the stream's record can count: a document's samples (channels x frames) are
// a 32-bit count as well.
inline uint32_t frames_limit(const PCM* pcm, uint32_t channels) {
    return (pcm != nullptr && channels > 1) ? UINT32_MAX / channels : UINT32_MAX;
}

inline uint32_t length_limit(const AUDIOSTREAM* stream) {
    return frames_limit(stream->pcm, stream->pcm != nullptr ? stream->pcm->channels : 0);
}

// Frames a write at the stream's position may move: positions are 32-bit, and a document's
// length must keep its samples countable (a length already beyond that may be written within).
inline uint32_t writable_frames(const AUDIOSTREAM* stream) {
    const uint32_t end = std::max(length_limit(stream), stream_length(stream));
    return stream->position < end ? end - stream->position : 0;
}

inline uint32_t stream_access(const AUDIOSTREAM* stream) {
    return stream->mode & KV_STREAM_ACCESS_MASK;
}

// The checks every transfer starts with: the caller's count is cleared, then a null stream gives
// -1 and a stream opened only for the other direction -7. 0 lets the transfer go on.
inline int32_t transfer_refused(const AUDIOSTREAM* stream, uint32_t* count,
                                uint32_t forbiddenAccess) {
    if (count != nullptr) {
        *count = 0;
    }
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    return stream_access(stream) == forbiddenAccess ? KVERR_ACCESS : 0;
}

inline bool window_holds(const AUDIOVIEW& view, uint32_t frame) {
    return view.count != 0 && frame >= view.first && frame - view.first < view.count;
}

inline void window_empty(AUDIOVIEW& view) {
    view.first = KV_VIEW_EMPTY;
    view.count = 0;
}

// The streams that must stay coherent with stream: its document's list, or the stream alone.
template <typename F> void for_each_coherent_stream(AUDIOSTREAM* stream, F&& visit) {
    if (stream->pcm == nullptr) {
        visit(stream);
        return;
    }
    for (AUDIOSTREAM* s = stream->pcm->streams; s != nullptr; s = s->next) {
        visit(s);
    }
}

// File offset of a frame.
inline uint64_t frame_offset(const AUDIOSTREAM* stream, uint32_t frame) {
    return uint64_t{stream->dataOffset} + uint64_t{frame} * stream->fileAttribs.frameBytes;
}

// A seek's offset and origin as the seek calls read them: a negative origin negates the offset.
struct SeekRequest {
    int64_t offset;
    int64_t from;
};

inline SeekRequest seek_request(int32_t offset, int32_t origin) {
    if (origin < 0) {
        return {-int64_t{offset}, -int64_t{origin}};
    }
    return {offset, origin};
}

// Seeks the stream's file as a KV_SEEK_PHYSICAL origin whose low byte is kind (0 from the start,
// 1 from the current offset, 2 from the end) asks. Returns the new offset, or -1 for another kind
// or a failing seek.
inline int64_t physical_seek(const AUDIOSTREAM* stream, int64_t offset, int64_t kind) {
    constexpr platform::SeekFrom kOrigins[] = {
        platform::SeekFrom::begin, platform::SeekFrom::current, platform::SeekFrom::end};
    if (kind < 0 || kind > 2) {
        return -1;
    }
    return platform::file_seek(stream->file, offset, kOrigins[kind]);
}

// Where a seek by offset from KV_SEEK_SET (offset taken as a 32-bit position), KV_SEEK_CUR
// (position) or KV_SEEK_END (end) lands; position itself for any other origin. Nothing when a
// relative seek lands outside the 32-bit positions.
inline std::optional<uint32_t> logical_seek(uint32_t position, uint64_t end, int64_t from,
                                            int64_t offset) {
    int64_t base = 0;
    switch (from) {
    case KV_SEEK_SET:
        return static_cast<uint32_t>(offset);
    case KV_SEEK_CUR:
        base = position;
        break;
    case KV_SEEK_END:
        base = static_cast<int64_t>(end);
        break;
    default:
        return position;
    }
    const int64_t at = base + offset;
    if (at < 0 || at > int64_t{UINT32_MAX}) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(at);
}

// The position of a platform file offset, counted from base in units of unit (0 before base);
// nothing beyond the 32-bit positions.
inline std::optional<uint32_t> position_from_offset(int64_t offset, uint32_t base, uint32_t unit) {
    const int64_t at = std::max<int64_t>(offset - int64_t{base}, 0) / unit;
    if (at > int64_t{UINT32_MAX}) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(at);
}

// Positions the stream's file as a KV_SEEK_PHYSICAL origin of kind asks and takes the position
// the file reached (see position_from_offset). Returns 0, -1 when the seek fails, or -10 when the
// position would not fit (the file's offset is then put back).
inline int32_t physical_position(const AUDIOSTREAM* stream, int64_t offset, int64_t kind,
                                 uint32_t base, uint32_t unit, uint32_t& position) {
    const int64_t before = platform::file_seek(stream->file, 0, platform::SeekFrom::current);
    const int64_t at = physical_seek(stream, offset, kind);
    if (at < 0) {
        return KVERR_WRITE;
    }
    const std::optional<uint32_t> reached = position_from_offset(at, base, unit);
    if (!reached) {
        if (before >= 0) {
            platform::file_seek(stream->file, before, platform::SeekFrom::begin);
        }
        return KVERR_RANGE;
    }
    position = *reached;
    return 0;
}

} // namespace klv::document
