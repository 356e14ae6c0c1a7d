// Paste (insert): the target's tail moves towards the end and the source goes into the gap.
#include "edit/block_stream.h"
#include "edit/edit_stream.h"
#include "edit/paste_job.h"

namespace klv::edit {
namespace {

// Moves count target frames from `from` to `to` in blocks of the target, counting each block:
// front to back, or back to front when the move goes towards the end over itself.
int32_t move_target(PasteJob& job, uint32_t from, uint32_t to, uint32_t count, bool backward) {
    const BlockMove move{job.target(), job.target(), job.buffer(0), job.target_block()};
    return move_blocks(move, from, to, count, backward,
                       [&](uint32_t) { return job.progress_block() == 0; });
}

// Copies count source frames from source offset `offset`, converted, to target frame `to`.
int32_t copy_source(PasteJob& job, uint32_t offset, uint32_t to, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    if (const int32_t result = job.seek_source(offset); result != 0) {
        return result;
    }
    const uint32_t block = job.source_block();
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, block);
        int32_t result = job.progress_block();
        if (result == 0) {
            result = job.read_source(0, n);
        }
        if (result == 0) {
            result = job.write_target(0, to + done, n);
        }
        if (result != 0) {
            return result;
        }
        done += n;
    }
    return 0;
}

} // namespace

int32_t PasteInsert(PasteJob& job) {
    const uint32_t len = job.target_length();
    const uint32_t pos = job.start();
    const uint32_t count = job.frames();
    const uint64_t end = uint64_t{pos} + count;
    if (end > UINT32_MAX) {
        return KVERR_RANGE;
    }
    if (const int32_t result =
            job.progress_total(block_count(len - pos, job.target_block()) + job.source_blocks());
        result != 0) {
        return result;
    }
    const auto last = static_cast<uint32_t>(end);
    int32_t result = 0;
    if (len >= last) {
        result = move_target(job, len - count, len, count, false);
        if (result == 0) {
            result = move_target(job, pos, last, len - count - pos, true);
        }
        if (result == 0) {
            result = copy_source(job, 0, pos, count);
        }
    } else {
        const uint32_t inside = len - pos; // source frames that land before the old end
        result = copy_source(job, inside, len, count - inside);
        if (result == 0) {
            result = move_target(job, pos, last, inside, false);
        }
        if (result == 0) {
            result = copy_source(job, 0, pos, inside);
        }
    }
    return result;
}

} // namespace klv::edit
