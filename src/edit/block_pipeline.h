// The block loop of the edits that read a block, change it and write it back, with the blocks
// shared out between the caller's thread and a helper thread: each thread reads, changes and
// writes every other block, so a block's samples never move between processors, and one
// thread's change runs while the other thread moves its blocks to and from the file.
//
// The file is used by one thread at a time, in a fixed order: read 0, read 1, then for each block
// b: write b, read b + 2. Seen from the document and the progress calls that is the plain order:
// progress for a block comes after every earlier block is written and before anything of it is,
// and the first failure (or stop) ends the loop with its code, leaving the same frames written.
// Only the reads move ahead, by up to two blocks, so the ranges read must not be written by the
// blocks before them. Progress is reported on the caller's thread only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "edit/progress.h"
#include "platform/job_thread.h"

namespace klv::edit {

// A frame count cut into blocks of blockFrames: block b starts done(b) frames in and holds
// frames(b) of them.
struct FrameBlocks {
    uint32_t total;
    uint32_t blockFrames;

    [[nodiscard]] uint32_t count() const { return block_count(total, blockFrames); }
    [[nodiscard]] uint32_t done(uint32_t block) const { return block * blockFrames; }
    [[nodiscard]] uint32_t frames(uint32_t block) const {
        return std::min(total - done(block), blockFrames);
    }
};

// Steps, for block b in slot s (the buffers the block is read into: 0 on the caller's thread,
// 1 on the helper's):
//   int32_t before(b)     progress before the block; non-zero ends the loop with that code
//   int32_t read(b, s)    0 or the failure
//   void change(b, s)     0 .. blocks - 1 in any order, two at a time: depends on b alone
//   int32_t write(b, s)   0 or the failure
// Without a helper every block uses slot 0, in order.
template <typename Steps> class BlockLanes {
public:
    BlockLanes(Steps& steps, uint32_t blocks) : steps_(steps), blocks_(blocks) {}

    // Runs the caller's lane (slot 0: the even blocks) while the helper runs the other.
    int32_t run(platform::JobThread& helper) {
        if (const int32_t result = steps_.before(0); result != 0) {
            return result;
        }
        helper.submit([](void* lanes) { static_cast<BlockLanes*>(lanes)->lane(1); }, this);
        lane(0);
        helper.wait();
        return result_;
    }

private:
    // Turn p reads block p (p = 0, 1); turn 2 + b writes block b and reads block b + 2.
    static constexpr uint32_t kFinished = UINT32_MAX;

    // Waits for the turn; false when the loop has finished instead.
    bool take_turn(uint32_t turn) {
        uint32_t now = turn_.load(std::memory_order_acquire);
        while (now != turn && now != kFinished) {
            now = platform::wait_for_change(turn_, now);
        }
        return now == turn;
    }
    void pass(uint32_t value) {
        turn_.store(value, std::memory_order_release);
        turn_.notify_one();
    }
    void finish(int32_t result) {
        result_ = result;
        pass(kFinished);
    }

    void lane(uint32_t slot) {
        if (!take_turn(slot)) {
            return;
        }
        uint32_t b = slot;
        int32_t readResult = steps_.read(b, slot);
        if (slot == 0 && readResult != 0) {
            // The plain loop would stop at the first block's read.
            finish(readResult);
            return;
        }
        pass(slot + 1);
        for (;;) {
            if (readResult == 0) {
                steps_.change(b, slot);
            }
            if (!take_turn(2 + b)) {
                return;
            }
            // The caller reports progress for its own blocks just before writing them, and for
            // the helper's next block as soon as its own is written.
            int32_t result = slot == 0 && b > 0 ? steps_.before(b) : 0;
            if (result == 0) {
                result = readResult;
            }
            if (result == 0) {
                result = steps_.write(b, slot);
            }
            if (result == 0 && b + 2 < blocks_) {
                readResult = steps_.read(b + 2, slot);
            }
            if (result == 0 && slot == 0 && b + 1 < blocks_) {
                result = steps_.before(b + 1);
            }
            if (result != 0 || b + 1 == blocks_) {
                finish(result);
                return;
            }
            pass(3 + b);
            if (b + 2 >= blocks_) {
                return;
            }
            b += 2;
        }
    }

    Steps& steps_;
    const uint32_t blocks_;
    std::atomic<uint32_t> turn_{0};
    int32_t result_ = 0; // written by the thread that finishes, read after the helper's wait
};

template <typename Steps>
int32_t RunBlockPipeline(uint32_t blocks, Steps& steps, platform::JobThread* helper) {
    if (helper != nullptr && blocks >= 2) {
        return BlockLanes<Steps>(steps, blocks).run(*helper);
    }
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

// A helper for a loop of `blocks` blocks: none for fewer than two, where there is nothing to
// share out, or when none can be started.
inline std::unique_ptr<platform::JobThread> block_pipeline_helper(uint32_t blocks) {
    return blocks < 2 ? nullptr : platform::JobThread::start();
}

} // namespace klv::edit
