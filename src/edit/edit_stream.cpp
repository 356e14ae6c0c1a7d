// The document stream of the in-place editing operations.
#include "edit/edit_stream.h"

namespace klv::edit {

int32_t open_edit_stream(PCM* pcm, EditStream& out) {
    AUDIOSTREAM* stream = nullptr;
    void* buffer = nullptr;
    const int32_t result = KvAudioStream_OpenBuffers(&stream, pcm, 16, 0, KV_VIEW_NONE,
                                                     KV_STREAM_READWRITE, &buffer, 1, 0);
    if (result != 0) {
        return result;
    }
    out.stream.reset(stream);
    out.buffer = static_cast<int16_t*>(buffer);
    return 0;
}

int32_t read_frames_at(AUDIOSTREAM* stream, uint32_t frame, void* buffer, uint32_t frames) {
    int32_t result = KvAudioStream_Seek(stream, static_cast<int32_t>(frame), KV_SEEK_SET, nullptr);
    uint32_t got = 0;
    if (result == 0) {
        result = KvAudioStream_Read(stream, buffer, frames, &got);
    }
    if (result == 0 && got != frames) {
        result = KVERR_READ;
    }
    return result;
}

int32_t write_frames_at(AUDIOSTREAM* stream, uint32_t frame, const void* buffer, uint32_t frames) {
    int32_t result = KvAudioStream_Seek(stream, static_cast<int32_t>(frame), KV_SEEK_SET, nullptr);
    uint32_t put = 0;
    if (result == 0) {
        result = KvAudioStream_Write(stream, buffer, frames, &put);
    }
    if (result == 0 && put != frames) {
        result = KVERR_WRITE;
    }
    return result;
}

} // namespace klv::edit
