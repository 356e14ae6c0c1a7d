// The frame every paste mode shares: the source and target streams, the block sizes, the
// channel map, the progress counter and the block transfers with their result codes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "edit/block_pipeline.h"
#include "edit/cut_file.h"
#include "edit/mix_math.h"
#include "edit/progress.h"
#include "klv_paste.h"
#include "klv_stream.h"
#include "platform/heap.h"

namespace klv::edit {

// Samples of one 131,072-byte block.
constexpr uint32_t kBlockSamples = KV_STREAM_BUFFER_BYTES / 2;

// Opens the source of a paste: the cut file named by the target's cutPath, or the document
// params.source. *header receives the source's rate, channel count and frame count (the frame
// count left after the start), *outPosition the source frame the paste starts at. Returns 0,
// -6 when the source cannot be opened, -4 when the cut file's header is damaged or cannot be read
// whole, or the seek's result.
int32_t OpenPasteSource(AUDIOSTREAM** outStream, const PASTEPARAMS& params, CutHeader* header,
                        uint32_t* outPosition);

// Converts one block of frames source frames in place with the channel map; the buffer holds a
// whole 131,072-byte block. Returns frames.
uint32_t ConvertPasteBlock(int16_t* buffer, uint32_t frames, uint32_t channelMap);

// The target channels that receive source audio under a map.
Receive paste_map_receive(uint32_t channelMap, uint32_t targetChannels);

class PasteJob {
public:
    PasteJob(PASTEPARAMS& params) : params_(params) {}
    PasteJob(const PasteJob&) = delete;
    PasteJob& operator=(const PasteJob&) = delete;
    ~PasteJob();

    // Opens the source and stores its rate into *sampleRate; frames() is 0 for an empty source.
    int32_t open_source();
    // Opens the target stream with bufferCount 131,072-byte buffers and sets the block sizes.
    int32_t open_target(uint32_t bufferCount);
    // Closes both streams; the result is reported unless it is 0 or -20.
    int32_t finish(int32_t result);

    [[nodiscard]] uint32_t frames() const { return frames_; }
    [[nodiscard]] uint32_t target_block() const { return targetBlock_; }
    [[nodiscard]] uint32_t source_block() const { return sourceBlock_; }
    [[nodiscard]] uint32_t target_channels() const { return targetChannels_; }
    [[nodiscard]] uint32_t target_length() const { return KvAudioStream_GetLength(target_); }
    // The target frame the paste starts at: its position, at most the target's end.
    [[nodiscard]] uint32_t start() const { return std::min(params_.position, target_length()); }
    // The blocks of source_block() frames the source is pasted in.
    [[nodiscard]] uint32_t source_blocks() const { return block_count(frames_, sourceBlock_); }
    [[nodiscard]] Receive receive() const { return receive_; }
    [[nodiscard]] AUDIOSTREAM* target() const { return target_; }
    // Buffers 0 and 1 are the target stream's; 2 and 3, the helper thread's slot of a block loop
    // shared out between two threads, exist once reserve_second_slot has succeeded.
    [[nodiscard]] int16_t* buffer(uint32_t index) const { return buffers_[index]; }
    [[nodiscard]] static uint32_t source_index(uint32_t slot) { return 2 * slot; }
    [[nodiscard]] static uint32_t target_index(uint32_t slot) { return 2 * slot + 1; }
    bool reserve_second_slot();
    [[nodiscard]] std::span<int16_t> samples(uint32_t index, uint32_t frames) const {
        return {buffers_[index], size_t{frames} * targetChannels_};
    }
    [[nodiscard]] PASTEPARAMS& params() const { return params_; }

    // Progress stage 0 with the total, stage 1 with the running block counter: -20 on a 0 answer.
    int32_t progress_total(uint32_t blocks);
    int32_t progress_block();

    // Seeks the source to its start plus offset frames.
    int32_t seek_source(uint32_t offset);
    // Reads n source frames into the buffer and converts them to n target frames (-4 when short).
    int32_t read_source(uint32_t index, uint32_t n);
    // Reads n target frames at frame (-2 when short).
    int32_t read_target(uint32_t index, uint32_t frame, uint32_t n);
    // Reads the target frames at frame that lie before the target's end; the rest are silence.
    int32_t read_target_or_silence(uint32_t index, uint32_t frame, uint32_t n);
    // Writes n frames at frame (-1 when short).
    int32_t write_target(uint32_t index, uint32_t frame, uint32_t n);

private:
    PASTEPARAMS& params_;
    AUDIOSTREAM* source_ = nullptr;
    AUDIOSTREAM* target_ = nullptr;
    int16_t* buffers_[4] = {};
    platform::MemPtr<int16_t> secondSlot_;
    uint32_t sourceStart_ = 0;
    uint32_t sourceChannels_ = 1;
    uint32_t frames_ = 0;
    uint32_t targetChannels_ = 1;
    uint32_t targetBlock_ = 0;
    uint32_t sourceBlock_ = 0;
    uint32_t sourceInputChannels_ = 1;
    uint32_t blockCounter_ = 0;
    Receive receive_ = Receive::all;
};

// Mixes n frames of the source block of a slot with its target block from frame offset on, at
// fixed levels: every sample, or the receiving channel of a stereo target with the other
// channel's target sample added.
void mix_at_levels(PasteJob& job, uint32_t slot, uint32_t n, uint32_t offset, int32_t sourceLevel,
                   int32_t targetLevel);

// What the block loop of the combining modes reads of the target under each source block.
enum class TargetBlock { none, whole, orSilence };

// The blocks of the combining modes: for each source block of n frames, from target frame start
// on, count the block, read and convert the source into the slot's source buffer, read the target
// block into its target buffer as asked, combine(n, slot, done) the two into the source buffer
// (done: the frames of the blocks before) and write that over the target. Two blocks may be
// combined at once, so combine depends on its arguments alone.
template <typename Combine> struct CombineSteps {
    PasteJob& job;
    uint32_t start;
    TargetBlock target;
    Combine& combine;
    FrameBlocks blocks{job.frames(), job.source_block()};

    [[nodiscard]] uint32_t done(uint32_t block) const { return blocks.done(block); }
    [[nodiscard]] uint32_t frames(uint32_t block) const { return blocks.frames(block); }

    int32_t before(uint32_t /*block*/) const { return job.progress_block(); }
    int32_t read(uint32_t block, uint32_t slot) const {
        const uint32_t n = frames(block);
        const uint32_t at = start + done(block);
        int32_t result = job.read_source(PasteJob::source_index(slot), n);
        if (result == 0 && target == TargetBlock::whole) {
            result = job.read_target(PasteJob::target_index(slot), at, n);
        }
        if (result == 0 && target == TargetBlock::orSilence) {
            result = job.read_target_or_silence(PasteJob::target_index(slot), at, n);
        }
        return result;
    }
    void change(uint32_t block, uint32_t slot) const { combine(frames(block), slot, done(block)); }
    int32_t write(uint32_t block, uint32_t slot) const {
        return job.write_target(PasteJob::source_index(slot), start + done(block), frames(block));
    }
};

template <typename Combine>
int32_t combine_blocks(PasteJob& job, uint32_t start, TargetBlock target, Combine combine) {
    const uint32_t blocks = job.source_blocks();
    CombineSteps<Combine> steps{job, start, target, combine};
    // A plain copy has nothing to share out; a source in the target itself must be read after the
    // blocks before it are written.
    std::unique_ptr<platform::JobThread> helper;
    if (target != TargetBlock::none && job.params().source != job.params().target) {
        helper = block_pipeline_helper(blocks);
        if (helper != nullptr && !job.reserve_second_slot()) {
            helper.reset();
        }
    }
    return RunBlockPipeline(blocks, steps, helper.get());
}

int32_t PasteInsert(PasteJob& job);
int32_t PasteReplace(PasteJob& job);
int32_t PasteCrossfade(PasteJob& job);
int32_t PasteMix(PasteJob& job);

} // namespace klv::edit
