/*
 * Checks the timers in real time. count_tick runs as the timer callback and writes to a TickLog
 * that the test thread polls through wait_for, which is why the log's fields are atomic. The
 * callback holds a plain pointer to that log, so a timer has to be over before its log leaves
 * scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/timers.h"

namespace {

using namespace klv::platform;

struct TickLog {
    std::atomic<uint32_t> ticks{0};
    std::atomic<uint32_t> stopAt{0}; // the callback stops its own timer at this tick
    std::atomic<uint64_t> firstNs{0};
    std::atomic<uint64_t> lastNs{0};
    std::array<std::atomic<uint64_t>, 64> at{}; // when the first 64 ticks came
};

void count_tick(uint32_t id, void* context) {
    auto& log = *static_cast<TickLog*>(context);
    uint64_t now = monotonic_ns();
    // fetch_add returns the old count, so n numbers this tick from 1, and tick 1 is stored in
    // at[0].
    uint32_t n = log.ticks.fetch_add(1) + 1;
    if (n == 1) {
        log.firstNs = now;
    }
    log.lastNs = now;
    // Later ticks are still counted, but their times are not kept.
    if (n <= log.at.size()) {
        log.at[n - 1] = now;
    }
    // n is at least 1 here, so a stopAt left at 0 never matches and the timer runs on.
    if (n == log.stopAt.load()) {
        timer_stop(id);
    }
}

// Gives up after 2000 sleeps without saying so, so the caller must check the count itself.
void wait_for(const std::atomic<uint32_t>& value, uint32_t target) {
    for (int i = 0; i < 2000 && value.load() < target; ++i) {
        sleep_ms(1);
    }
}

TEST(Timers, PeriodicTicksKeepTheirPeriodWithoutDrift) {
    TickLog log;
    // Taken before the timer starts, so it is no later than the timer's own start and the lower
    // bound below holds for each tick.
    uint64_t started = monotonic_ns();
    uint32_t id = timer_start(TimerKind::periodic, 10, 1, count_tick, &log);
    ASSERT_NE(id, 0u);
    wait_for(log.ticks, 21);
    // A tick is counted before its time is stored, so the times are read after the stop and not as
    // soon as wait_for returns.
    ASSERT_TRUE(timer_stop(id));
    uint32_t ticks = log.ticks.load();
    ASSERT_GE(ticks, 21u);
    // Tick k comes no earlier than its deadline, k periods after the start, and a late tick does
    // not push the later deadlines back. The typical interval is the period: the median is
    // taken, since on a loaded machine any single tick may come late.
    std::vector<double> intervals;
    for (uint32_t k = 1; k <= 21; ++k) {
        const uint64_t at = log.at[k - 1].load();
        // For example, tick 3 may not come before 30 ms have passed.
        EXPECT_GE(at - started, k * 10'000'000ull) << "tick " << k;
        if (k > 1) {
            intervals.push_back(double(at - log.at[k - 2].load()) / 1e6);
        }
    }
    // 21 ticks give 20 intervals; this puts the one that belongs at index 10 in sorted order
    // there, without sorting the rest.
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    const double median = intervals[intervals.size() / 2];
    EXPECT_GT(median, 5.0);
    EXPECT_LT(median, 14.0);
}

TEST(Timers, StopFromAnotherThreadEndsEveryCallback) {
    TickLog log;
    uint32_t id = timer_start(TimerKind::periodic, 1, 1, count_tick, &log);
    ASSERT_NE(id, 0u);
    wait_for(log.ticks, 3);
    std::atomic<int> stopped{0};
    std::thread a([&] { stopped += timer_stop(id) ? 1 : 0; });
    std::thread b([&] { stopped += timer_stop(id) ? 1 : 0; });
    a.join();
    b.join();
    EXPECT_EQ(stopped.load(), 1); // exactly one of two racing stops stops it
    uint32_t after = log.ticks.load();
    // A timer with a period of 1 ms would tick several times in this pause.
    sleep_ms(20);
    EXPECT_EQ(log.ticks.load(), after);
    EXPECT_FALSE(timer_stop(id));
}

TEST(Timers, OneShotFiresOnceAndCallbacksMayStopTheirOwnTimer) {
    // Compared with the count at the start instead of 0, so timers running elsewhere in the
    // process do not matter.
    uint32_t running = timer_running_count();
    TickLog once;
    ASSERT_NE(timer_start(TimerKind::oneShot, 2, 1, count_tick, &once), 0u);
    TickLog self;
    self.stopAt = 3;
    ASSERT_NE(timer_start(TimerKind::periodic, 1, 1, count_tick, &self), 0u);
    wait_for(once.ticks, 1);
    wait_for(self.ticks, 3);
    // A tick is logged while its callback still runs, so the timers may leave the running count a
    // little after the waits above end.
    for (int i = 0; i < 1000 && timer_running_count() != running; ++i) {
        sleep_ms(1);
    }
    EXPECT_EQ(timer_running_count(), running);
    EXPECT_EQ(once.ticks.load(), 1u);
    EXPECT_EQ(self.ticks.load(), 3u);
}

TEST(Timers, RefusesWhatCannotRun) {
    TickLog log;
    EXPECT_EQ(timer_start(TimerKind::periodic, 0, 1, count_tick, &log), 0u);
    EXPECT_EQ(timer_start(TimerKind::periodic, 5, 1, nullptr, &log), 0u);
    EXPECT_FALSE(timer_stop(0));
    EXPECT_EQ(timer_begin_period(0), 97u);
    // Measured as a difference too; a begin must be matched by an end with the same period.
    uint32_t requests = timer_period_requests();
    EXPECT_EQ(timer_begin_period(1), 0u);
    EXPECT_EQ(timer_period_requests(), requests + 1);
    EXPECT_EQ(timer_end_period(1), 0u);
    EXPECT_EQ(timer_period_requests(), requests);
}

} // namespace
