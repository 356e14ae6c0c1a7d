/*
 * Opens the buffered stream of a document and moves single blocks through it by absolute frame
 * position. Both block calls go through one seek-then-transfer helper, which takes the transfer as
 * a callable and turns a short count into an error code, so a caller gets 0 only when no fewer
 * frames than asked were moved. The buffer is usable only between a successful open and the next
 * close, and close can be repeated because it resets the members to their empty state.
 */
#include "edit/block_stream.h"

namespace klv::edit {
namespace {

// One seek, then one transfer: 0, the seek's or transfer's failure, or shortCode when fewer
// frames than asked were moved.
template <typename Transfer>
int32_t seek_and_transfer(AUDIOSTREAM* stream, uint32_t at, uint32_t frames, int32_t shortCode,
                          Transfer transfer) {
    if (const int32_t sought =
            KvAudioStream_Seek(stream, static_cast<int32_t>(at), KV_SEEK_SET, nullptr);
        sought != 0) {
        return sought;
    }
    uint32_t moved = 0;
    if (const int32_t result = transfer(&moved); result != 0) {
        return result;
    }
    // A transfer can report success and still move too little, at the end of the data for
    // instance, so the count is checked apart from the result.
    return moved < frames ? shortCode : 0;
}

} // namespace

int32_t BlockStream::open(PCM* pcm, uint32_t mode) {
    close();
    const int32_t result =
        KvAudioStream_OpenBuffers(&stream_, pcm, 16, 0, KV_VIEW_NONE, mode, &buffer_, 1, 0);
    if (result != 0) {
        // Whatever the failed call left in the members is dropped, so that a later close does not
        // close a stream that never opened.
        stream_ = nullptr;
        buffer_ = nullptr;
        return result;
    }
    blockFrames_ = KvAudioStream_GetMetric(stream_, KV_METRIC_FRAMES_PER_BUFFER);
    return 0;
}

void BlockStream::close() {
    if (stream_ != nullptr) {
        KvAudioStream_Close(stream_);
    }
    stream_ = nullptr;
    buffer_ = nullptr;
    blockFrames_ = 0;
}

int32_t read_block(AUDIOSTREAM* stream, void* buffer, uint32_t at, uint32_t frames) {
    return seek_and_transfer(stream, at, frames, KVERR_READ, [&](uint32_t* got) {
        return KvAudioStream_Read(stream, buffer, frames, got);
    });
}

int32_t write_block(AUDIOSTREAM* stream, const void* buffer, uint32_t at, uint32_t frames,
                    int32_t shortCode) {
    return seek_and_transfer(stream, at, frames, shortCode, [&](uint32_t* put) {
        return KvAudioStream_Write(stream, buffer, frames, put);
    });
}

} // namespace klv::edit
