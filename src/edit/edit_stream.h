// The document stream of the in-place editing operations: a 16-bit stream with one 128 KiB
// transfer buffer, and exact transfers at a frame.
#pragma once

#include <cstdint>
#include <memory>

#include "edit/progress.h"
#include "klv_sampleops.h"
#include "klv_stream.h"

namespace klv::edit {

// Documents have one or two channels; the edits refuse anything else (and a null document).
inline bool edit_channels_supported(const PCM* pcm) {
    return pcm != nullptr && (pcm->channels == 1 || pcm->channels == 2);
}

struct StreamCloser {
    void operator()(AUDIOSTREAM* stream) const { KvAudioStream_Close(stream); }
};
using StreamPtr = std::unique_ptr<AUDIOSTREAM, StreamCloser>;

struct EditStream {
    StreamPtr stream;
    int16_t* buffer = nullptr; // one block of the frames-per-buffer metric (128 KiB)
    uint32_t blockFrames = 0;  // the frames-per-buffer metric

    [[nodiscard]] AUDIOSTREAM* get() const { return stream.get(); }
    [[nodiscard]] uint32_t length() const { return KvAudioStream_GetLength(stream.get()); }
};

// Opens the document's stream (mode KV_STREAM_READWRITE or KV_STREAM_READ) with a 16-bit view and
// one transfer buffer. Returns 0, -7 (KVERR_ACCESS) for a read/write stream over a read-only
// document, or the open's result.
int32_t open_edit_stream(PCM* pcm, EditStream& out, uint32_t mode = KV_STREAM_READWRITE);

// Reads exactly frames frames from frame on: 0, the seek's or read's failure, -2 when short.
int32_t read_frames_at(AUDIOSTREAM* stream, uint32_t frame, void* buffer, uint32_t frames);
// Writes exactly frames frames at frame: 0, the seek's or write's failure, shortResult (-1 unless
// told) when the write takes fewer.
int32_t write_frames_at(AUDIOSTREAM* stream, uint32_t frame, const void* buffer, uint32_t frames,
                        int32_t shortResult = KVERR_WRITE);

} // namespace klv::edit
