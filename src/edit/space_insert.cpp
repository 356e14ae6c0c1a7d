// AddBlanksToTmpFile and InsertSpaceInTmpFile: silence at the end, a gap in the middle.
#include <algorithm>
#include <cstring>

#include "edit/block_stream.h"
#include "edit/progress.h"
#include "klv_edit.h"

namespace klv::edit {
namespace {

uint32_t blocks_for(uint32_t frames, uint32_t block) {
    return static_cast<uint32_t>((uint64_t{frames} + block - 1) / block);
}

// Walks the operation's block moves, numbering the progress steps across all of them.
class BlockMover {
public:
    BlockMover(BlockStream& stream, const Progress& progress)
        : stream_(stream), progress_(progress) {}

    // Copies frames frames at from to frames at to, block by block from the front (safe when
    // the destination lies below the source or apart from it).
    int32_t forward(uint32_t from, uint32_t to, uint32_t frames) {
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(frames - done, stream_.block_frames());
            if (const int32_t result = move(from + done, to + done, n); result != 0) {
                return result;
            }
            done += n;
        }
        return 0;
    }

    // The same from the back (safe when the destination lies above the source).
    int32_t backward(uint32_t from, uint32_t to, uint32_t frames) {
        for (uint32_t left = frames; left > 0;) {
            const uint32_t n = std::min(left, stream_.block_frames());
            left -= n;
            if (const int32_t result = move(from + left, to + left, n); result != 0) {
                return result;
            }
        }
        return 0;
    }

    // Writes silence over frames frames from at; leaves the buffer silent.
    int32_t silence(uint32_t at, uint32_t frames) {
        std::memset(stream_.buffer(), 0, size_t{stream_.block_frames()} * frame_bytes());
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(frames - done, stream_.block_frames());
            if (!progress_.step(steps_++)) {
                return KVERR_CANCELLED;
            }
            if (const int32_t result =
                    write_block(stream_.get(), stream_.buffer(), at + done, n, KVERR_WRITE);
                result != 0) {
                return result;
            }
            done += n;
        }
        return 0;
    }

private:
    [[nodiscard]] uint32_t frame_bytes() const {
        return KvAudioStream_GetMetric(stream_.get(), KV_METRIC_VIEW_FRAME_BYTES);
    }

    int32_t move(uint32_t from, uint32_t to, uint32_t frames) {
        if (!progress_.step(steps_++)) {
            return KVERR_CANCELLED;
        }
        if (const int32_t result =
                read_block(stream_.get(), stream_.buffer(), from, frames, KVERR_READ);
            result != 0) {
            return result;
        }
        return write_block(stream_.get(), stream_.buffer(), to, frames, KVERR_WRITE);
    }

    BlockStream& stream_;
    const Progress& progress_;
    uint32_t steps_ = 0;
};

int32_t add_blanks(PCM* pcm, uint32_t sampleCount, const Progress& progress) {
    if (sampleCount == 0) {
        return 0;
    }
    BlockStream stream;
    if (const int32_t result = stream.open(pcm, KV_STREAM_READWRITE); result != 0) {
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
    std::memset(stream.buffer(), 0, KV_STREAM_BUFFER_BYTES);
    for (uint32_t written = 0; written < frames;) {
        if (!progress.step(written)) {
            return KVERR_CANCELLED;
        }
        const uint32_t n = std::min(frames - written, stream.block_frames());
        if (const int32_t result =
                write_block(stream.get(), stream.buffer(), end + written, n, KVERR_WRITE);
            result != 0) {
            return result;
        }
        written += n;
    }
    return 0;
}

int32_t insert_space(PCM* pcm, uint32_t samplePos, uint32_t sampleCount, const Progress& progress) {
    if (sampleCount / pcm->channels == 0) {
        return 0;
    }
    const uint32_t pos = samplePos / pcm->channels;
    const uint32_t count = sampleCount / pcm->channels;
    if (uint64_t{pos} + count > UINT32_MAX) {
        return KVERR_RANGE;
    }
    BlockStream stream;
    if (const int32_t result = stream.open(pcm, KV_STREAM_READWRITE); result != 0) {
        return result;
    }
    const uint32_t end = pos + count;
    const uint32_t len = stream.length();
    if (len >= end && uint64_t{len} + count > UINT32_MAX) {
        return KVERR_RANGE;
    }
    const uint32_t block = stream.block_frames();
    if (!progress.start(blocks_for(len >= end ? len - pos : count, block))) {
        return KVERR_CANCELLED;
    }
    BlockMover mover(stream, progress);
    if (len >= end) {
        // Lengthen by the last count frames, then shift the rest up from the back, so that the
        // overlapping move never overwrites frames it has still to read.
        if (const int32_t result = mover.forward(len - count, len, count); result != 0) {
            return result;
        }
        return mover.backward(pos, end, len - count - pos);
    }
    if (const int32_t result = mover.silence(len, end - len); result != 0) {
        return result;
    }
    return pos < len ? mover.forward(pos, end, len - pos) : 0;
}

} // namespace
} // namespace klv::edit

KLVAPI int32_t AddBlanksToTmpFile(PCM* pcm, uint32_t sampleCount, ProgressProc progress) noexcept {
    if (sampleCount == 0) {
        return 0;
    }
    if (pcm == nullptr || pcm->channels == 0) {
        return KVERR_UNSUPPORTED;
    }
    return klv::edit::add_blanks(pcm, sampleCount, klv::edit::Progress(progress));
}

KLVAPI int32_t InsertSpaceInTmpFile(PCM* pcm, uint32_t samplePos, uint32_t sampleCount,
                                    ProgressProc progress) noexcept {
    if (sampleCount == 0) {
        return 0;
    }
    if (pcm == nullptr || pcm->channels == 0) {
        return KVERR_UNSUPPORTED;
    }
    return klv::edit::insert_space(pcm, samplePos, sampleCount, klv::edit::Progress(progress));
}
