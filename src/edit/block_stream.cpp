#include "edit/block_stream.h"

namespace klv::edit {

int32_t BlockStream::open(PCM* pcm, uint32_t mode) {
    close();
    const int32_t result =
        KvAudioStream_OpenBuffers(&stream_, pcm, 16, 0, KV_VIEW_NONE, mode, &buffer_, 1, 0);
    if (result != 0) {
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

int32_t read_block(AUDIOSTREAM* stream, void* buffer, uint32_t at, uint32_t frames,
                   int32_t shortCode) {
    if (const int32_t sought =
            KvAudioStream_Seek(stream, static_cast<int32_t>(at), KV_SEEK_SET, nullptr);
        sought != 0) {
        return sought;
    }
    uint32_t got = 0;
    if (const int32_t result = KvAudioStream_Read(stream, buffer, frames, &got); result != 0) {
        return result;
    }
    return got < frames ? shortCode : 0;
}

int32_t write_block(AUDIOSTREAM* stream, const void* buffer, uint32_t at, uint32_t frames,
                    int32_t shortCode) {
    if (const int32_t sought =
            KvAudioStream_Seek(stream, static_cast<int32_t>(at), KV_SEEK_SET, nullptr);
        sought != 0) {
        return sought;
    }
    uint32_t put = 0;
    if (const int32_t result = KvAudioStream_Write(stream, buffer, frames, &put); result != 0) {
        return result;
    }
    return put < frames ? shortCode : 0;
}

} // namespace klv::edit
