// The one document stream of an editing operation, with its one 128 KiB transfer buffer, and
// the block transfers the operations make through it.
#pragma once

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

// Seeks stream to frame at and reads frames frames into buffer: 0, the stream's failure, or
// shortCode when fewer frames come back.
int32_t read_block(AUDIOSTREAM* stream, void* buffer, uint32_t at, uint32_t frames,
                   int32_t shortCode);
// Seeks stream to frame at and writes frames frames from buffer: 0, the stream's failure, or
// shortCode when the write takes fewer frames.
int32_t write_block(AUDIOSTREAM* stream, const void* buffer, uint32_t at, uint32_t frames,
                    int32_t shortCode);

} // namespace klv::edit
