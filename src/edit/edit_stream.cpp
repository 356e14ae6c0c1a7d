// The document stream of the editing operations.
#include "edit/edit_stream.h"

namespace klv::edit {

int32_t open_edit_stream(PCM* pcm, EditStream& out, uint32_t mode) {
    // A read-only document's sample file is the user's own sound file.
    if (mode != KV_STREAM_READ && pcm->readOnly != 0) {
        return KVERR_ACCESS;
    }
    AUDIOSTREAM* stream = nullptr;
    void* buffer = nullptr;
    const int32_t result =
        KvAudioStream_OpenBuffers(&stream, pcm, 16, 0, KV_VIEW_NONE, mode, &buffer, 1, 0);
    if (result != 0) {
        return result;
    }
    out.stream.reset(stream);
    out.buffer = static_cast<int16_t*>(buffer);
    out.blockFrames = KvAudioStream_GetMetric(stream, KV_METRIC_FRAMES_PER_BUFFER);
    return 0;
}

namespace {

// Seeks to frame and moves frames frames with transfer; a transfer that moves fewer gives
// shortResult.
template <typename Buffer, typename Transfer>
int32_t transfer_at(AUDIOSTREAM* stream, uint32_t frame, Buffer buffer, uint32_t frames,
                    Transfer transfer, int32_t shortResult) {
    int32_t result = KvAudioStream_Seek(stream, static_cast<int32_t>(frame), KV_SEEK_SET, nullptr);
    uint32_t moved = 0;
    if (result == 0) {
        result = transfer(stream, buffer, frames, &moved);
    }
    if (result == 0 && moved != frames) {
        result = shortResult;
    }
    return result;
}

} // namespace

int32_t read_frames_at(AUDIOSTREAM* stream, uint32_t frame, void* buffer, uint32_t frames) {
    return transfer_at(stream, frame, buffer, frames, KvAudioStream_Read, KVERR_READ);
}

int32_t write_frames_at(AUDIOSTREAM* stream, uint32_t frame, const void* buffer, uint32_t frames,
                        int32_t shortResult) {
    return transfer_at(stream, frame, buffer, frames, KvAudioStream_Write, shortResult);
}

} // namespace klv::edit
