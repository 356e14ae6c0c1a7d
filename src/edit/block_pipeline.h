// The block loop of the edits that read a block, change it and write it back, with the change of
// one block on a helper thread while the caller's thread writes the block before it and reads the
// block after it.
//
// Seen from the document and the progress calls, the order is the plain one: progress for a block
// comes after every earlier block is written and before anything of it is, and the first failure
// (or stop) ends the loop with its code, leaving the same frames written. Only the reads move:
// each block is read while the one before it is being changed, before that one is written and
// before its own progress call, so the ranges read must not overlap the ranges written.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/job_thread.h"

namespace klv::edit {

// Steps, for block b in slot s (0 or 1, the buffers the block is read into):
//   int32_t before(b)     progress before the block; non-zero ends the loop with that code
//   int32_t read(b, s)    0 or the failure
//   void change(b, s)     runs on the helper; the blocks are changed one at a time, in order
//   int32_t write(b, s)   0 or the failure
// Without a helper every block uses slot 0.
template <typename Steps>
int32_t RunBlockPipeline(uint32_t blocks, Steps& steps, platform::JobThread* helper) {
    if (helper == nullptr) {
        for (uint32_t b = 0; b < blocks; ++b) {
            int32_t result = steps.before(b);
            if (result == 0) {
                result = steps.read(b, 0);
            }
            if (result != 0) {
                return result;
            }
            steps.change(b, 0);
            if (result = steps.write(b, 0); result != 0) {
                return result;
            }
        }
        return 0;
    }
    if (blocks == 0) {
        return 0;
    }
    struct Change {
        Steps* steps;
        uint32_t block;
        uint32_t slot;
    } change{&steps, 0, 0};
    const auto run = [](void* context) {
        auto* c = static_cast<Change*>(context);
        c->steps->change(c->block, c->slot);
    };
    if (int32_t result = steps.before(0); result != 0 || (result = steps.read(0, 0)) != 0) {
        return result;
    }
    helper->submit(run, &change);
    int32_t ahead = blocks > 1 ? steps.read(1, 1) : 0;
    helper->wait();
    for (uint32_t b = 0;; ++b) {
        // Block b is changed and block b + 1 read (unless `ahead` says why not); the helper
        // changes b + 1 while b is written and b + 2 is read into b's slot.
        const uint32_t slot = b % 2;
        const uint32_t next = b + 1;
        const bool nextReady = next < blocks && ahead == 0;
        if (nextReady) {
            change = {&steps, next, slot ^ 1};
            helper->submit(run, &change);
        }
        int32_t result = steps.write(b, slot);
        if (result == 0 && next < blocks) {
            result = steps.before(next);
            if (result == 0) {
                result = ahead;
            }
            if (result == 0 && next + 1 < blocks) {
                ahead = steps.read(next + 1, slot);
            }
        }
        if (nextReady) {
            helper->wait();
        }
        if (result != 0 || next == blocks) {
            return result;
        }
    }
}

// A helper for a loop of `blocks` blocks: none for fewer than two, where there is nothing to
// overlap, or when none can be started.
inline std::unique_ptr<platform::JobThread> block_pipeline_helper(uint32_t blocks) {
    return blocks < 2 ? nullptr : platform::JobThread::start();
}

} // namespace klv::edit
