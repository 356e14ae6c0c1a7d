// The block loop of the operations that rewrite a frame range of a document in place.
#include "edit/frame_blocks.h"

#include <algorithm>

#include "edit/block_stream.h"

namespace klv::edit {

// Validates frame ranges and applies a caller's operation to one, block by block, reading and
// writing the same stream through one buffer. ModifyFrameBlocks does not check the range itself,
// so check_frame_range belongs before it. That check compares count with the frames left after
// first, because first + count could wrap; in a 100-frame document, 90 with 10 passes and 90 with
// 11 fails.
int32_t check_frame_range(const PCM* pcm, uint32_t first, uint32_t count) {
    if (!edit_channels_supported(pcm)) {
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
    const uint32_t block = edit.blockFrames;
    const uint32_t channels = stream->viewAttribs.channels;
    if (progress_stops(progress, 0, block_count(count, block))) {
        return KVERR_CANCELLED;
    }
    result = KvAudioStream_Seek(stream, static_cast<int32_t>(first), KV_SEEK_SET, nullptr);
    if (result != 0) {
        return result;
    }
    // Progress reports this running block number, 0, 1, 2, in place of the frame total that the
    // callback receives.
    uint32_t index = 0;
    const BlockMove inPlace{stream, stream, edit.buffer, block};
    return move_blocks(
        inPlace, first, first, count, false,
        [&](uint32_t) { return !progress_stops(progress, 1, index++); },
        [&](void* samples, uint32_t n) {
            operation.apply(operation.context,
                            {static_cast<int16_t*>(samples), size_t{n} * channels}, channels);
        });
}

} // namespace klv::edit
