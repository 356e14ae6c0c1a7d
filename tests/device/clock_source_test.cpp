/*
 * Tests how the clock chooses between tick count, performance counter and cycle counter, and the
 * times read through each. The Clock tests install fake counters that share one simulated time
 * line, which moves only when a test or a fake sleep advances it. clock_select makes the first
 * choice, and clock_calibrate may then move on to the cycle counter. Both the machine and the
 * clock's state are global, so SetUp installs a fresh machine and TearDown returns to the platform
 * counters. The last two tests run on the platform counters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "device/clock_source.h"
#include "klv_clock.h"
#include "platform/clock.h"
#include "test_support.h"

namespace {

using namespace klv::device;

// A simulated machine: one time line in nanoseconds read by all three counters.
struct FakeMachine {
    uint64_t ns = 0;
    uint64_t perfFrequency = 1000000000;
    uint64_t cycleKHz = 166000; // cycles per millisecond
    bool hasCycleCounter = true;
    uint64_t cycleReadCost = 20; // cycles each reading of the counter takes
    // Sum of all reading costs so far, added to the cycles that the time line gives.
    uint64_t cyclesRead = 0;
    // When false, a sleep is recorded but no time passes.
    bool sleepAdvances = true;
    std::vector<uint32_t> sleeps;
};
// Global because the counters are plain functions with no context argument to carry it.
FakeMachine machine;

uint32_t fake_ticks() {
    // The cast makes the count wrap after 2^32 milliseconds, which the wrap test relies on.
    return static_cast<uint32_t>(machine.ns / 1000000);
}
uint64_t fake_perf() {
    const uint64_t f = machine.perfFrequency;
    // Whole seconds and the remainder are scaled apart, because ns * f would overflow 64 bits
    // after about 18 seconds at 1 GHz.
    return machine.ns / 1000000000u * f + machine.ns % 1000000000u * f / 1000000000u;
}
bool fake_cycles(uint64_t* value) {
    // Each reading moves the counter on, so two readings at the same moment differ by
    // cycleReadCost.
    machine.cyclesRead += machine.cycleReadCost;
    *value = machine.ns * machine.cycleKHz / 1000000 + machine.cyclesRead;
    return machine.hasCycleCounter;
}
void fake_sleep(uint32_t ms) {
    machine.sleeps.push_back(ms);
    if (machine.sleepAdvances) {
        machine.ns += uint64_t{ms} * 1000000;
    }
}

void advance_ms(uint64_t ms) {
    machine.ns += ms * 1000000;
}

class Clock : public ::testing::Test {
protected:
    void SetUp() override { use(FakeMachine{}); }
    void TearDown() override { clock_use_platform_counters(); }

    static void use(const FakeMachine& m) {
        // Must come first: the frequency handed to the clock below is taken from machine.
        machine = m;
        clock_use_counters(ClockCounters{&fake_ticks, &fake_perf, machine.perfFrequency,
                                         &fake_cycles, &fake_sleep});
    }
};

TEST_F(Clock, ScaleValuesFollowThePerformanceCounterFrequency) {
    struct Case {
        uint64_t frequency;
        ClockKind kind;
        ClockScale scale;
    };
    // The expected correction is frequency / ticksPerMicrosecond rounded down, as in 3579545 / 3 =
    // 1193181, or 0 when the frequency is a whole number of megahertz. At 999999 there is less
    // than one tick per microsecond, so the clock stays on the tick count with its 1000 ticks a
    // second.
    const Case cases[] = {
        {1193182, ClockKind::perfCounter, {1193182, 1193, 1, 1193182}},
        {3579545, ClockKind::perfCounter, {3579545, 3579, 3, 1193181}},
        {1000000, ClockKind::perfCounter, {1000000, 1000, 1, 0}},
        {1000000000, ClockKind::perfCounter, {1000000000, 1000000, 1000, 0}},
        {2500000, ClockKind::perfCounter, {2500000, 2500, 2, 1250000}},
        {999999, ClockKind::tickCount, {1000, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        FakeMachine m;
        m.perfFrequency = c.frequency;
        use(m);
        clock_select(1000);
        const ClockScale s = clock_scale();
        EXPECT_EQ(clock_kind(), c.kind) << c.frequency;
        EXPECT_EQ(s.ticksPerSecond, c.scale.ticksPerSecond) << c.frequency;
        EXPECT_EQ(s.ticksPerMillisecond, c.scale.ticksPerMillisecond) << c.frequency;
        EXPECT_EQ(s.ticksPerMicrosecond, c.scale.ticksPerMicrosecond) << c.frequency;
        EXPECT_EQ(s.microsecondCorrection, c.scale.microsecondCorrection) << c.frequency;
    }
}

// Without the correction these would fail: 3579545 ticks divided by the truncated 3 ticks per
// microsecond give 1193181 microseconds for one second.
TEST_F(Clock, OneSecondOfAnOddFrequencyReadsAsOneSecond) {
    for (const uint64_t frequency : {1193182u, 3579545u, 2500000u}) {
        FakeMachine m;
        m.perfFrequency = frequency;
        use(m);
        clock_select(1);
        KVCLOCKCONTEXT context{};
        // The first call on a zeroed context stores the starting point; its result means nothing
        // here.
        KvDeltaMicrosecEx(&context);
        advance_ms(1000);
        EXPECT_EQ(clock_table().rawSince(&context), frequency);
        EXPECT_EQ(KvGetMillisecEx(&context), 1000u) << frequency;
        EXPECT_NEAR(KvGetMicrosecEx(&context), 1000000u, 1) << frequency;
        EXPECT_EQ(KvGetMillisec(), 1000u) << frequency;
    }
}

TEST_F(Clock, MetricZeroKeepsTheTickCountWithMicrosecondsInSteps) {
    clock_select(0);
    EXPECT_EQ(clock_kind(), ClockKind::tickCount);
    KVCLOCKCONTEXT context{};
    KvDeltaMicrosecEx(&context);
    machine.ns += 400000; // 0.4 ms: below one tick
    EXPECT_EQ(KvGetMicrosecEx(&context), 0u);
    // Now 1.1 ms in total, which is tick 1 and reads as 1000; two more milliseconds make 3.1 ms,
    // tick 3, and 3000.
    machine.ns += 700000;
    EXPECT_EQ(KvGetMicrosecEx(&context), 1000u);
    advance_ms(2);
    EXPECT_EQ(KvGetMicrosecEx(&context), 3000u);
    EXPECT_EQ(clock_calibrate(), 0u);
    EXPECT_TRUE(machine.sleeps.empty());
}

TEST_F(Clock, TickCountWrapsAtTwoToTheThirtyTwo) {
    machine.ns = (uint64_t{UINT32_MAX} - 4) * 1000000; // five ticks before the wrap
    KVCLOCKCONTEXT context{};
    KvDeltaMillisecEx(&context);
    EXPECT_EQ(context.high, 0u);
    // The tick runs from 4294967291 past the wrap to 5, and the 32-bit difference is still 10.
    advance_ms(10);
    EXPECT_EQ(KvGetMillisecEx(&context), 10u);
}

TEST_F(Clock, DeltaReturnsTheTimeSinceThePreviousCall) {
    clock_select(1000);
    KVCLOCKCONTEXT context{};
    KvDeltaMillisecEx(&context);
    advance_ms(25);
    EXPECT_EQ(KvDeltaMillisecEx(&context), 25u);
    advance_ms(7);
    EXPECT_EQ(KvDeltaMillisecEx(&context), 7u);
    EXPECT_EQ(KvDeltaMillisecEx(&context), 0u);
    // The 1500 ns read as 1 microsecond and the odd 500 ns are dropped: the next 2500 ns give 2,
    // where carrying the rest over would give 3.
    machine.ns += 1500;
    EXPECT_EQ(KvDeltaMicrosecEx(&context), 1u);
    machine.ns += 2500;
    EXPECT_EQ(KvDeltaMicrosecEx(&context), 2u); // measured from the previous call
    EXPECT_EQ(KvGetMillisecEx(nullptr), 0u);
    EXPECT_EQ(KvDeltaMillisecEx(nullptr), 0u);
    EXPECT_EQ(KvDeltaMicrosecEx(nullptr), 0u);
}

TEST_F(Clock, LateCalibrationSleepsUpToHalfASecondAndRoundsToWholeMegahertz) {
    clock_select(1000);
    // Of the half second that calibration measures over, 200 ms are already gone, so it sleeps for
    // the other 300.
    advance_ms(200);
    // The cost of the readings skews the measured rate a little; rounding to whole megahertz
    // removes that.
    EXPECT_EQ(clock_calibrate(), 166000000u);
    EXPECT_EQ(machine.sleeps, std::vector<uint32_t>{300});
    EXPECT_EQ(clock_kind(), ClockKind::cycleCounter);
    const ClockScale s = clock_scale();
    EXPECT_EQ(s.ticksPerMicrosecond, 166u);
    EXPECT_EQ(s.ticksPerMillisecond, 166000u);
    EXPECT_EQ(s.microsecondCorrection, 0u);

    KVCLOCKCONTEXT context{};
    KvDeltaMicrosecEx(&context);
    advance_ms(3);
    EXPECT_EQ(KvGetMillisecEx(&context), 3u);
    EXPECT_NEAR(KvGetMicrosecEx(&context), 3000u, 1);
    // The source never changes again.
    advance_ms(1000);
    EXPECT_EQ(clock_calibrate(), 166000000u);
    EXPECT_EQ(machine.sleeps.size(), 1u);
}

TEST_F(Clock, CalibrationLongAfterLoadNeedsNoSleepAndKeepsLargeCycleCounts) {
    FakeMachine m;
    m.cycleKHz = 3600000; // 3.6 GHz: 36e9 cycles in ten seconds, more than 32 bits hold
    use(m);
    clock_select(1000);
    advance_ms(10000);
    EXPECT_EQ(clock_calibrate(), 3600000000u);
    EXPECT_TRUE(machine.sleeps.empty());
}

TEST_F(Clock, FastProcessorsReportASaturatedTicksPerSecond) {
    FakeMachine m;
    m.cycleKHz = 5000000;
    use(m);
    clock_select(1000);
    // 5000000000 does not fit the 32-bit result, which stops at its maximum, while the scale keeps
    // the full rate.
    EXPECT_EQ(clock_calibrate(), UINT32_MAX);
    EXPECT_EQ(clock_scale().ticksPerSecond, 5000000000u);
}

TEST_F(Clock, CycleCounterIsSkippedWhenAbsentSlowOrNotAskedFor) {
    struct Case {
        const char* what;
        int32_t metric;
        FakeMachine machine;
    };
    FakeMachine none;
    none.hasCycleCounter = false;
    FakeMachine slowReads;
    // Two readings in a row now lie 1001 cycles apart, too far for calibration, which accepts the
    // default 20.
    slowReads.cycleReadCost = 1001;
    FakeMachine noSleep;
    noSleep.sleepAdvances = false;
    FakeMachine tooSlow;
    tooSlow.cycleKHz = 400; // 0.4 MHz rounds to 0
    const Case cases[] = {
        {"metric below 5", 4, FakeMachine{}},    {"no cycle counter", 1000, none},
        {"readings far apart", 1000, slowReads}, {"sleep cut short", 1000, noSleep},
        {"below one megahertz", 1000, tooSlow},
    };
    for (const Case& c : cases) {
        use(c.machine);
        // Metric 4 still selects the performance counter, as 1 does above, but rules out the cycle
        // counter even on a machine that has one.
        clock_select(c.metric);
        EXPECT_EQ(clock_calibrate(), 0u) << c.what;
        EXPECT_EQ(clock_kind(), ClockKind::perfCounter) << c.what;
        EXPECT_EQ(clock_calibrate(), 0u) << c.what; // given up for good
    }
}

TEST_F(Clock, SelectionHappensOnce) {
    clock_select(1000);
    advance_ms(5);
    EXPECT_EQ(KvGetMillisec(), 5u);
    clock_select(1000); // already on the performance counter: the global context stays
    // Had the second selection restarted the global context, this would read 0.
    EXPECT_EQ(KvGetMillisec(), 5u);
}

TEST(ClockAttach, ReadsMetric599FromTheSettingsFile) {
    klv::test::TempDir dir;
    const char* old = std::getenv("KLV_SETTINGS_DIR");
    // Copied because the setenv below may invalidate the pointer from getenv.
    const std::string oldDir = old != nullptr ? old : "";
    setenv("KLV_SETTINGS_DIR", dir.path().c_str(), 1);
    // Starts from the platform counters, since clock_attach is to choose among the real ones.
    clock_use_platform_counters();
    klv::test::write_file_text(dir.file("KALVO32D.INI"), "[Metrics]\n599=0\n");
    clock_attach();
    EXPECT_EQ(clock_kind(), ClockKind::tickCount);
    klv::test::write_file_text(dir.file("KALVO32D.INI"), "[Metrics]\n599=-3\n");
    clock_attach();
    EXPECT_EQ(clock_kind(), ClockKind::tickCount);
    // Without a 599 entry the default applies, and the clock moves from the tick count to the
    // performance counter.
    klv::test::write_file_text(dir.file("KALVO32D.INI"), "[Metrics]\n");
    clock_attach();
    EXPECT_EQ(clock_kind(), ClockKind::perfCounter);
    EXPECT_EQ(clock_scale().ticksPerSecond, klv::platform::kPerfFrequency);
    clock_use_platform_counters();
    setenv("KLV_SETTINGS_DIR", oldDir.c_str(), 1);
}

TEST(ClockPlatform, MeasuresRealSleepsOnEverySource) {
    clock_use_platform_counters();
    clock_select(1000);
    KVCLOCKCONTEXT context{};
    KvDeltaMicrosecEx(&context);
    klv::platform::sleep_ms(20);
    // Only a lower bound is checked, since a real sleep may last longer than asked.
    EXPECT_GE(KvDeltaMicrosecEx(&context), 20000u);
    // Calibration gives 0 where the cycle counter cannot be used, and the rest is then skipped.
    if (clock_calibrate() != 0) {
        EXPECT_EQ(clock_kind(), ClockKind::cycleCounter);
        klv::platform::sleep_ms(20);
        EXPECT_GE(KvGetMillisecEx(&context), 19u); // whole-megahertz rounding may lose a little
    }
    clock_use_platform_counters();
}

} // namespace
