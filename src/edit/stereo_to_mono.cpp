// A stereo document turned into a mono one in place: the reduced samples are written behind the
// read position, so every sample still to be read stays intact.
#include <algorithm>

#include "edit/channel_convert.h"
#include "edit/edit_stream.h"
#include "klv_buffers.h"

namespace klv::edit {
namespace {

// Reduces n mono-view samples (n / 2 stereo pairs) in place to n / 2 mono samples.
void reduce(int16_t* buffer, uint32_t n, uint32_t mode, ChannelLevels levels) {
    if (mode == kLevelMode) {
        stereo_to_mono_levels({buffer, n}, levels);
    } else {
        StereoToMono16Bit(buffer, n * 2, mode);
    }
}

} // namespace

int32_t StereoToMonoDocument(PCM* pcm, uint32_t mode, ChannelLevels levels, ProgressProc progress) {
    if (mode > kLevelMode) {
        return KVERR_UNSUPPORTED;
    }
    EditStream edit;
    int32_t result = open_conversion(pcm, 2, edit);
    if (result != 0) {
        return result;
    }
    AUDIOSTREAM* stream = edit.stream.get();
    const uint32_t frames = pcm->frames;
    result = KvAudioStream_PrestoChangoChannels(stream, 1);
    if (result != 0) {
        return result;
    }
    if (frames == 0) {
        rebuild_stale_peaks(pcm, progress);
        return 0;
    }
    const uint32_t total = frames * 2;
    const uint32_t block = KvAudioStream_GetMetric(stream, KV_METRIC_FRAMES_PER_BUFFER);
    if (progress_stops(progress, 0, block_count(total, block))) {
        return abandon_conversion(stream, 2, frames, progress, KVERR_CANCELLED);
    }
    uint32_t index = 0;
    for (uint32_t read = 0, written = 0; read < total; ++index) {
        if (progress_stops(progress, 1, index)) {
            return abandon_conversion(stream, 2, frames, progress, KVERR_CANCELLED);
        }
        const uint32_t n = std::min(total - read, block);
        result = read_frames_at(stream, read, edit.buffer, n);
        if (result == 0) {
            reduce(edit.buffer, n, mode, levels);
            result = write_frames_at(stream, written, edit.buffer, n / 2);
        }
        if (result != 0) {
            return abandon_conversion(stream, 2, frames, progress, result);
        }
        read += n;
        written += n / 2;
    }
    result = KvAudioStream_SetSize(stream, frames);
    if (result != 0) {
        return abandon_conversion(stream, 2, frames, progress, result);
    }
    rebuild_stale_peaks(pcm, progress);
    return 0;
}

} // namespace klv::edit
