// AddBlanksToTmpFile and InsertSpaceInTmpFile: silence at the end, a gap in the middle.
#include "edit/block_stream.h"
#include "klv_edit.h"

namespace klv::edit {
namespace {

// Lengthens a document in place, either by silence at its end or by moving the frames from a
// position upwards. The exported functions return early on a zero count and check the channels
// before the workers divide by pcm->channels to turn sample counts into frames. Both workers
// announce a progress total before they write, so a stop at that stage leaves the audio as it was.
// add_blanks counts its progress in frames, insert_space in blocks.
int32_t add_blanks(PCM* pcm, uint32_t sampleCount, const Progress& progress) {
    EditStream stream;
    if (const int32_t result = open_edit_stream(pcm, stream); result != 0) {
        return result;
    }
    const uint32_t frames = sampleCount / pcm->channels;
    const uint32_t end = stream.length();
    if (uint64_t{end} + frames > UINT32_MAX) {
        return KVERR_RANGE;
    }
    if (!progress.start(frames)) {
        return KVERR_CANCELLED;
    }
    return write_silence(stream.get(), stream.buffer, stream.blockFrames, end, frames,
                         [&](uint32_t written) { return progress.step(written); });
}

int32_t insert_space(PCM* pcm, uint32_t samplePos, uint32_t sampleCount, const Progress& progress) {
    // Positions and counts cover all channels together and round down to whole frames: stereo
    // sample 101 lies in frame 50.
    const uint32_t pos = samplePos / pcm->channels;
    const uint32_t count = sampleCount / pcm->channels;
    if (count == 0) {
        return 0;
    }
    // This keeps pos + count within 32 bits, so that end below cannot wrap.
    if (uint64_t{pos} + count > UINT32_MAX) {
        return KVERR_RANGE;
    }
    EditStream stream;
    if (const int32_t result = open_edit_stream(pcm, stream); result != 0) {
        return result;
    }
    const uint32_t end = pos + count;
    const uint32_t len = stream.length();
    if (len >= end && uint64_t{len} + count > UINT32_MAX) {
        return KVERR_RANGE;
    }
    const uint32_t block = stream.blockFrames;
    // The total covers the frames to be written: the whole tail from pos, or, when the gap reaches
    // past the end, the silence plus the shorter tail, which add up to count.
    if (!progress.start(block_count(len >= end ? len - pos : count, block))) {
        return KVERR_CANCELLED;
    }
    // The steps number the blocks from 0 across every loop of the operation.
    uint32_t steps = 0;
    const auto step = [&](uint32_t) { return progress.step(steps++); };
    const BlockMove self{stream.get(), stream.get(), stream.buffer, block};
    if (len >= end) {
        // Lengthen by the last count frames, then shift the rest up from the back, so that the
        // overlapping move never overwrites frames it has still to read.
        if (const int32_t result = move_blocks(self, len - count, len, count, false, step);
            result != 0) {
            return result;
        }
        return move_blocks(self, pos, end, len - count - pos, true, step);
    }
    // The gap reaches past the end, so the stream is first filled up to end. With len 40, pos 20
    // and count 30, silence goes to 40 .. 49, then frames 20 .. 39 are copied to 50 .. 69.
    if (const int32_t result =
            write_silence(stream.get(), stream.buffer, block, len, end - len, step);
        result != 0) {
        return result;
    }
    // The tail is shorter than count here, so its source and destination cannot overlap and a
    // forward copy works. A pos at or beyond the old end has no tail to move.
    return pos < len ? move_blocks(self, pos, end, len - pos, false, step) : 0;
}

} // namespace
} // namespace klv::edit

KLVAPI int32_t AddBlanksToTmpFile(PCM* pcm, uint32_t sampleCount, ProgressProc progress) noexcept {
    if (sampleCount == 0) {
        return 0;
    }
    if (!klv::edit::edit_channels_supported(pcm)) {
        return KVERR_UNSUPPORTED;
    }
    return klv::edit::add_blanks(pcm, sampleCount, klv::edit::Progress(progress));
}

KLVAPI int32_t InsertSpaceInTmpFile(PCM* pcm, uint32_t samplePos, uint32_t sampleCount,
                                    ProgressProc progress) noexcept {
    if (sampleCount == 0) {
        return 0;
    }
    if (!klv::edit::edit_channels_supported(pcm)) {
        return KVERR_UNSUPPORTED;
    }
    return klv::edit::insert_space(pcm, samplePos, sampleCount, klv::edit::Progress(progress));
}
