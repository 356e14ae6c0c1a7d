// The document stream of the in-place editing operations: a read/write stream with a 16-bit view
// and one transfer buffer, and exact transfers at a frame.
#pragma once

#include <cstdint>
#include <memory>

#include "klv_sampleops.h"
#include "klv_stream.h"

namespace klv::edit {

struct StreamCloser {
    void operator()(AUDIOSTREAM* stream) const { KvAudioStream_Close(stream); }
};
using StreamPtr = std::unique_ptr<AUDIOSTREAM, StreamCloser>;

struct EditStream {
    StreamPtr stream;
    int16_t* buffer = nullptr; // one block of the frames-per-buffer metric (128 KiB)
};

// Opens the document's read/write stream with a 16-bit view and one transfer buffer. Returns 0 or
// the open's result.
int32_t open_edit_stream(PCM* pcm, EditStream& out);

// True when the callback asks to stop.
inline bool progress_stops(ProgressProc progress, uint32_t stage, uint32_t value) {
    return progress != nullptr && progress(stage, value) == 0;
}

// Blocks of block frames needed for frames frames.
inline uint32_t block_count(uint32_t frames, uint32_t block) {
    return static_cast<uint32_t>((uint64_t{frames} + block - 1) / block);
}

// Reads exactly frames frames from frame on: 0, the seek's or read's failure, -2 when short.
int32_t read_frames_at(AUDIOSTREAM* stream, uint32_t frame, void* buffer, uint32_t frames);
// Writes exactly frames frames at frame: 0, the seek's or write's failure, -1 when short.
int32_t write_frames_at(AUDIOSTREAM* stream, uint32_t frame, const void* buffer, uint32_t frames);

} // namespace klv::edit
