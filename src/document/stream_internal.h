// Internal stream operations shared by the stream, cache, editing and peak code.
#pragma once

#include <cstdint>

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

// Where a seek by delta from KV_SEEK_SET, KV_SEEK_CUR (position) or KV_SEEK_END (end) lands,
// wrapping as positions do; position itself for any other origin.
inline uint32_t logical_seek(uint32_t position, uint32_t end, int64_t from, uint32_t delta) {
    switch (from) {
    case KV_SEEK_SET:
        return delta;
    case KV_SEEK_CUR:
        return position + delta;
    case KV_SEEK_END:
        return end + delta;
    default:
        return position;
    }
}

} // namespace klv::document
