#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/job_thread.h"

namespace {

using klv::platform::JobThread;

// Plain (non-atomic) data handed back and forth: the owner fills a block, the helper changes it,
// the owner checks it. A missing hand-over shows as a wrong sum, or under ThreadSanitizer.
struct Work {
    std::vector<uint32_t> block = std::vector<uint32_t>(4096);
    uint32_t runs = 0;
};

void double_block(void* context) {
    auto& work = *static_cast<Work*>(context);
    for (uint32_t& value : work.block) {
        value *= 2;
    }
    ++work.runs;
}

TEST(JobThread, RunsEachJobOnceAndHandsTheDataBack) {
    std::unique_ptr<JobThread> helper = JobThread::start();
    if (helper == nullptr) {
        GTEST_SKIP() << "one processor: the work stays on the caller's thread";
    }
    Work work;
    for (uint32_t round = 0; round < 2000; ++round) {
        for (uint32_t i = 0; i < work.block.size(); ++i) {
            work.block[i] = round + i;
        }
        helper->submit(double_block, &work);
        // A round now and then leaves the helper idle long enough to fall asleep.
        if (round % 500 == 499) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        helper->wait();
        ASSERT_EQ(work.runs, round + 1);
        ASSERT_EQ(work.block.front(), 2 * round);
        ASSERT_EQ(work.block.back(), 2 * (round + 4095));
    }
}

TEST(JobThread, StoppingFinishesTheJobInHand) {
    Work work;
    {
        std::unique_ptr<JobThread> helper = JobThread::start();
        if (helper == nullptr) {
            GTEST_SKIP() << "one processor: the work stays on the caller's thread";
        }
        work.block.assign(work.block.size(), 3);
        helper->submit(double_block, &work);
    }
    EXPECT_EQ(work.runs, 1u);
    EXPECT_EQ(work.block.back(), 6u);
}

} // namespace
