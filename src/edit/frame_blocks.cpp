// The block loop of the operations that rewrite a frame range of a document in place.
#include "edit/frame_blocks.h"

#include <algorithm>

#include "edit/edit_stream.h"

namespace klv::edit {

int32_t check_frame_range(const PCM* pcm, uint32_t first, uint32_t count) {
    if (pcm == nullptr || (pcm->channels != 1 && pcm->channels != 2)) {
        return KVERR_UNSUPPORTED;
    }
    if (first > pcm->frames || count > pcm->frames - first) {
        return KVERR_RANGE;
    }
    return 0;
}

int32_t ModifyFrameBlocks(PCM* pcm, uint32_t first, uint32_t count, ProgressProc progress,
                          BlockOperation operation) {
    EditStream edit;
    int32_t result = open_edit_stream(pcm, edit);
    if (result != 0) {
        return result;
    }
    AUDIOSTREAM* stream = edit.stream.get();
    const uint32_t block = KvAudioStream_GetMetric(stream, KV_METRIC_FRAMES_PER_BUFFER);
    const uint32_t channels = stream->viewAttribs.channels;
    if (progress_stops(progress, 0, block_count(count, block))) {
        return KVERR_CANCELLED;
    }
    result = KvAudioStream_Seek(stream, static_cast<int32_t>(first), KV_SEEK_SET, nullptr);
    uint32_t index = 0;
    for (uint32_t done = 0; result == 0 && done < count; done += block, ++index) {
        if (progress_stops(progress, 1, index)) {
            return KVERR_CANCELLED;
        }
        const uint32_t n = std::min(block, count - done);
        result = read_frames_at(stream, first + done, edit.buffer, n);
        if (result == 0) {
            operation.apply(operation.context, {edit.buffer, size_t{n} * channels}, channels);
            result = write_frames_at(stream, first + done, edit.buffer, n);
        }
    }
    return result;
}

} // namespace klv::edit
