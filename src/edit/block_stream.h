// The one document stream of an editing operation, with its one 128 KiB transfer buffer, and
// the block moves the operations make through that buffer.
#pragma once

#include <algorithm>
#include <cstdint>

#include "klv_stream.h"

namespace klv::edit {

class BlockStream {
public:
    BlockStream() = default;
    BlockStream(const BlockStream&) = delete;
    BlockStream& operator=(const BlockStream&) = delete;
    ~BlockStream() { close(); }

    // Opens a 16-bit stream over the document (mode KV_STREAM_READ or KV_STREAM_READWRITE) with
    // one block buffer. Returns the stream's result.
    int32_t open(PCM* pcm, uint32_t mode);
    void close();

    [[nodiscard]] AUDIOSTREAM* get() const { return stream_; }
    [[nodiscard]] void* buffer() const { return buffer_; }
    [[nodiscard]] uint32_t block_frames() const { return blockFrames_; }
    [[nodiscard]] uint32_t length() const { return KvAudioStream_GetLength(stream_); }

private:
    AUDIOSTREAM* stream_ = nullptr;
    void* buffer_ = nullptr;
    uint32_t blockFrames_ = 0;
};

// Seeks stream to frame at and reads frames frames into buffer: 0, the stream's failure, or -2
// when fewer frames come back.
int32_t read_block(AUDIOSTREAM* stream, void* buffer, uint32_t at, uint32_t frames);
// Seeks stream to frame at and writes frames frames from buffer: 0, the stream's failure, or
// shortCode when the write takes fewer frames.
int32_t write_block(AUDIOSTREAM* stream, const void* buffer, uint32_t at, uint32_t frames,
                    int32_t shortCode);

// Where the blocks of a move come from and go to, through which buffer.
struct BlockMove {
    AUDIOSTREAM* source;
    AUDIOSTREAM* target;
    void* buffer;
    uint32_t blockFrames;
    int32_t shortWrite = KVERR_WRITE; // the code of a write that takes fewer frames
};

struct NoChange {
    void operator()(void* /*buffer*/, uint32_t /*frames*/) const {}
};

// Moves frames frames from frame from of the source to frame to of the target, one block at a
// time: front to back (safe when the target lies below the source or apart from it), or back to
// front. Before each block step(frames moved so far) is asked; false stops with -20. change may
// rework each block between read and write. *moved (optional) counts the frames written.
template <typename Step, typename Change = NoChange>
int32_t move_blocks(const BlockMove& m, uint32_t from, uint32_t to, uint32_t frames, bool backward,
                    Step step, Change change = {}, uint32_t* moved = nullptr) {
    for (uint32_t done = 0; done < frames;) {
        if (!step(done)) {
            return KVERR_CANCELLED;
        }
        const uint32_t n = std::min(frames - done, m.blockFrames);
        const uint32_t offset = backward ? frames - done - n : done;
        if (const int32_t result = read_block(m.source, m.buffer, from + offset, n); result != 0) {
            return result;
        }
        change(m.buffer, n);
        if (const int32_t result = write_block(m.target, m.buffer, to + offset, n, m.shortWrite);
            result != 0) {
            return result;
        }
        done += n;
        if (moved != nullptr) {
            *moved = done;
        }
    }
    return 0;
}

// Writes frames frames of silence at frame at, one block at a time, asking step before each
// block as move_blocks does; the buffer is silent afterwards.
template <typename Step>
int32_t write_silence(AUDIOSTREAM* stream, void* buffer, uint32_t blockFrames, uint32_t at,
                      uint32_t frames, Step step) {
    std::fill_n(static_cast<unsigned char*>(buffer), KV_STREAM_BUFFER_BYTES, 0);
    for (uint32_t done = 0; done < frames;) {
        if (!step(done)) {
            return KVERR_CANCELLED;
        }
        const uint32_t n = std::min(frames - done, blockFrames);
        if (const int32_t result = write_block(stream, buffer, at + done, n, KVERR_WRITE);
            result != 0) {
            return result;
        }
        done += n;
    }
    return 0;
}

} // namespace klv::edit
