// The block loop shared out between two threads against the plain one: the same result, the same
// blocks written with the right data, and every progress call at the same point, for a failure or
// stop at each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "edit/block_pipeline.h"

namespace {

using klv::edit::RunBlockPipeline;
using klv::platform::JobThread;

constexpr int32_t kStopped = -20;
constexpr int32_t kShortRead = -2;
constexpr int32_t kWriteFailed = -1;

enum class Step { before, read, write };

// A document of blocks: reading block b gives the values 100 b + i, a change adds 7 to each, and a
// write stores what the slot holds. One step of one block can be made to fail.
struct FakeBlocks {
    uint32_t blockValues = 16;
    Step failStep = Step::before;
    uint32_t failBlock = UINT32_MAX;

    std::vector<uint32_t> slots[2];
    std::map<uint32_t, std::vector<uint32_t>> written;
    std::vector<std::string> progress; // what was written when each progress call came
    std::vector<uint32_t> changes;     // per block; the changes of two blocks may run at once
    std::vector<uint32_t> readsOf;     // per block
    uint32_t reads = 0;

    explicit FakeBlocks(uint32_t count) : changes(count), readsOf(count) {
        slots[0].resize(blockValues);
        slots[1].resize(blockValues);
    }

    int32_t before(uint32_t block) {
        std::string state = std::to_string(block) + ":";
        for (const auto& entry : written) {
            state += " " + std::to_string(entry.first);
        }
        progress.push_back(state);
        return failStep == Step::before && block == failBlock ? kStopped : 0;
    }
    int32_t read(uint32_t block, uint32_t slot) {
        ++reads;
        ++readsOf[block];
        if (failStep == Step::read && block == failBlock) {
            return kShortRead;
        }
        for (uint32_t i = 0; i < blockValues; ++i) {
            slots[slot][i] = 100 * block + i;
        }
        return 0;
    }
    void change(uint32_t block, uint32_t slot) {
        ++changes[block];
        for (uint32_t& value : slots[slot]) {
            value += 7;
        }
    }
    int32_t write(uint32_t block, uint32_t slot) {
        if (failStep == Step::write && block == failBlock) {
            return kWriteFailed;
        }
        written[block] = slots[slot];
        return 0;
    }
};

struct Outcome {
    int32_t result;
    FakeBlocks blocks;
};

Outcome run(uint32_t count, Step step, uint32_t failBlock, JobThread* helper) {
    Outcome outcome{0, FakeBlocks(count)};
    outcome.blocks.failStep = step;
    outcome.blocks.failBlock = failBlock;
    outcome.result = RunBlockPipeline(count, outcome.blocks, helper);
    return outcome;
}

TEST(BlockPipeline, SharedLoopMatchesThePlainOneAtEveryFailure) {
    std::unique_ptr<JobThread> helper = JobThread::start();
    if (helper == nullptr) {
        GTEST_SKIP() << "one processor: only the plain loop runs";
    }
    for (const uint32_t count : {0u, 1u, 2u, 3u, 4u, 5u, 8u}) {
        for (const Step step : {Step::before, Step::read, Step::write}) {
            // failBlock == count: nothing fails.
            for (uint32_t failBlock = 0; failBlock <= count; ++failBlock) {
                SCOPED_TRACE(std::to_string(count) + " blocks, step " +
                             std::to_string(static_cast<int>(step)) + " fails at block " +
                             std::to_string(failBlock));
                const Outcome plain = run(count, step, failBlock, nullptr);
                const Outcome overlapped = run(count, step, failBlock, helper.get());
                EXPECT_EQ(overlapped.blocks.progress.size(), plain.blocks.progress.size());
                EXPECT_EQ(overlapped.result, plain.result);
                EXPECT_EQ(overlapped.blocks.written, plain.blocks.written);
                EXPECT_EQ(overlapped.blocks.progress, plain.blocks.progress);
                for (const auto& [block, values] : overlapped.blocks.written) {
                    EXPECT_EQ(values.front(), 100 * block + 7);
                    EXPECT_EQ(values.back(), 100 * block + 15 + 7);
                }
                // Each block is read and changed at most once, and at most two more are read
                // than the plain loop reads.
                for (uint32_t b = 0; b < count; ++b) {
                    EXPECT_LE(overlapped.blocks.readsOf[b], 1u);
                    EXPECT_LE(overlapped.blocks.changes[b], 1u);
                }
                EXPECT_LE(overlapped.blocks.reads, plain.blocks.reads + 2);
            }
        }
    }
}

TEST(BlockPipeline, PlainLoopStopsAtTheFirstFailure) {
    const Outcome stopped = run(4, Step::before, 2, nullptr);
    EXPECT_EQ(stopped.result, kStopped);
    EXPECT_EQ(stopped.blocks.written.size(), 2u);
    const Outcome shortRead = run(4, Step::read, 1, nullptr);
    EXPECT_EQ(shortRead.result, kShortRead);
    EXPECT_EQ(shortRead.blocks.written.size(), 1u);
    const Outcome writeFailed = run(4, Step::write, 3, nullptr);
    EXPECT_EQ(writeFailed.result, kWriteFailed);
    EXPECT_EQ(writeFailed.blocks.written.size(), 3u);
    EXPECT_EQ(run(4, Step::write, 4, nullptr).blocks.written.size(), 4u);
}

} // namespace
