// CoolFade: a linear level ramp over a frame range of a document.
#include <algorithm>

#include "edit/block_pipeline.h"
#include "edit/edit_messages.h"
#include "edit/edit_stream.h"
#include "edit/fade_range.h"
#include "edit/frame_blocks.h"
#include "klv_paste.h"
#include "klv_tmpfiles.h"
#include "platform/heap.h"

namespace klv::edit {

namespace {

// The blocks of a fade: the second slot is a buffer of its own, the first the fade's buffer.
// Each block's ramp position follows from the block itself, so two blocks can be ramped at once.
struct FadeSteps {
    AUDIOSTREAM* stream;
    const FADESTATE& fade;
    uint32_t firstFrame;
    FrameBlocks blocks;
    ProgressProc progress;
    int16_t* buffers[2];

    [[nodiscard]] uint32_t done(uint32_t block) const { return blocks.done(block); }
    [[nodiscard]] uint32_t frames(uint32_t block) const { return blocks.frames(block); }

    int32_t before(uint32_t block) const {
        return progress_stops(progress, 1, done(block)) ? KVERR_CANCELLED : 0;
    }
    int32_t read(uint32_t block, uint32_t slot) const {
        return read_frames_at(stream, firstFrame + done(block), buffers[slot], frames(block));
    }
    [[nodiscard]] uint32_t position_after(uint64_t frames) const {
        return static_cast<uint32_t>(std::min<uint64_t>(fade.position + frames, fade.rampLength));
    }
    void change(uint32_t block, uint32_t slot) const {
        FADESTATE blockFade = fade;
        blockFade.position = position_after(done(block));
        FadeBlock16(blockFade, {buffers[slot], size_t{frames(block)} * fade.channels});
    }
    int32_t write(uint32_t block, uint32_t slot) const {
        return write_frames_at(stream, firstFrame + done(block), buffers[slot], frames(block));
    }
};

} // namespace

int32_t FadeRange(AUDIOSTREAM* stream, FADESTATE& fade, uint32_t firstFrame, uint32_t frameCount,
                  ProgressProc progress) {
    if (frameCount == 0) {
        return 0;
    }
    const uint32_t frameBytes = stream->viewAttribs.frameBytes;
    const uint32_t blockFrames = std::max<uint32_t>(1, fade.blockBytes / frameBytes);
    if (progress_stops(progress, 0, frameCount)) {
        return KVERR_CANCELLED;
    }
    const FrameBlocks blocks{frameCount, blockFrames};
    FadeSteps steps{stream, fade, firstFrame, blocks, progress, {fade.buffer}};
    std::unique_ptr<platform::JobThread> helper = block_pipeline_helper(blocks.count());
    platform::MemPtr<int16_t> second;
    if (helper != nullptr) {
        second = platform::mem_make<int16_t>(size_t{blockFrames} * fade.channels);
        steps.buffers[1] = second.get();
        if (second == nullptr) {
            helper.reset();
        }
    }
    const int32_t result = RunBlockPipeline(blocks.count(), steps, helper.get());
    if (result == 0) {
        fade.position = steps.position_after(frameCount);
    }
    return result;
}

namespace {

// Bytes per fade block: the document's sample cache size, at most one stream buffer; a document
// without a cache (or with one smaller than a frame) uses a whole stream buffer.
uint32_t fade_block_bytes(const PCM& pcm) {
    if (pcm.cacheBuffer == nullptr || pcm.cacheSize < pcm.channels * 2u) {
        return KV_STREAM_BUFFER_BYTES;
    }
    return std::min(pcm.cacheSize, KV_STREAM_BUFFER_BYTES);
}

int32_t cool_fade(PCM* pcm, uint32_t firstFrame, uint32_t frameCount, int32_t startLevel,
                  int32_t endLevel, uint32_t channelSelect, ProgressProc progress) {
    if (pcm != nullptr && pcm->readOnly != 0) {
        return KVERR_ACCESS;
    }
    if (const int32_t checked = check_frame_range(pcm, firstFrame, frameCount); checked != 0) {
        // A range past the end is refused before anything changes, with the code of the short
        // read it would meet.
        return checked == KVERR_RANGE ? KVERR_READ : checked;
    }
    EditStream edit;
    if (const int32_t opened = open_edit_stream(pcm, edit); opened != 0) {
        return opened;
    }
    FADESTATE fade{.channels = pcm->channels,
                   .channelSelect = channelSelect,
                   .startLevel = startLevel,
                   .step = ramp_step(startLevel, endLevel),
                   .position = 0,
                   .rampLength = frameCount,
                   .blockBytes = fade_block_bytes(*pcm),
                   .buffer = edit.buffer};
    return FadeRange(edit.stream.get(), fade, firstFrame, frameCount, progress);
}

} // namespace
} // namespace klv::edit

KLVAPI int32_t CoolFade(PCM* pcm, uint32_t firstFrame, uint32_t frameCount, int32_t startLevel,
                        int32_t endLevel, uint32_t channelSelect, uint32_t /*reserved*/,
                        ProgressProc progress) noexcept {
    return klv::edit::report_edit_failure(klv::edit::cool_fade(
        pcm, firstFrame, frameCount, startLevel, endLevel, channelSelect, progress));
}
