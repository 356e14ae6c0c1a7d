// The block loop of the operations that rewrite a frame range of a document in place.
#pragma once

#include <cstdint>
#include <span>

#include "klv_sampleops.h"

namespace klv::edit {

// What is done to each block: apply(context, interleaved samples of the block, channels).
struct BlockOperation {
    void (*apply)(const void* context, std::span<int16_t> samples, uint32_t channels);
    const void* context;
};

// Reads, changes and writes back frames [first, first + count) of the document one stream block
// at a time. Progress: stage 0 with the number of blocks, stage 1 with each block's index.
// Returns 0, -20 (stopped), the stream's open, seek, read or write failure, -2 for a short read,
// -1 for a short write. The range must lie inside the document.
int32_t ModifyFrameBlocks(PCM* pcm, uint32_t first, uint32_t count, ProgressProc progress,
                          BlockOperation operation);

// The checks the range operations share: 0, -9 (null document or a channel count other than 1
// or 2), -10 (the range reaches past the end).
int32_t check_frame_range(const PCM* pcm, uint32_t first, uint32_t count);

} // namespace klv::edit
