// Choosing, calibrating and installing the clock source.
#include <algorithm>
#include <atomic>

#include "device/clock_source.h"
#include "device/clock_tables.h"
#include "klv_settings.h"
#include "platform/clock.h"

namespace klv::device {
namespace {

using tables::TickClock;
using tables::WideClock;

constexpr uint64_t kMicrosecondsPerSecond = 1000000;
// Two back-to-back readings of a usable cycle counter are at most this far apart.
constexpr uint64_t kCycleReadSpread = 1000;
// A measured span shorter than 500 ms is topped up by sleeping; one that still reads below 450 ms
// afterwards is rejected.
constexpr uint32_t kCalibrationMs = 500;
constexpr uint32_t kCalibrationMinimumMs = 450;

// The wide tables hold the addresses of these two records, so a record must be filled before its
// table is installed: until then its divisors are zero.
ClockScale g_perfScale{};
ClockScale g_cycleScale{};
constexpr ClockScale kTickScale{1000, 1, 0, 0};

// A cycle counter reading; 0 when the processor has none.
uint64_t cycles_of(bool (*read)(uint64_t*)) {
    uint64_t value = 0;
    read(&value);
    return value;
}

uint64_t platform_cycles() {
    return cycles_of(&platform::cycle_counter);
}

// The tables take their reader as a template argument, so counters chosen at run time are reached
// through plain functions that read this copy.
ClockCounters g_testCounters{};
uint32_t test_ticks() {
    return g_testCounters.tickCount();
}
uint64_t test_perf() {
    return g_testCounters.perfCounter();
}
uint64_t test_cycles() {
    return cycles_of(g_testCounters.cycleCounter);
}

// The tables of the three sources over one set of counters.
struct ClockFamily {
    const ClockTable* tickCount;
    const ClockTable* perfCounter;
    const ClockTable* cycleCounter;
};

constexpr ClockFamily kPlatformFamily{&TickClock<&platform::tick_count_ms>::table,
                                      &WideClock<&platform::perf_counter, &g_perfScale>::table,
                                      &WideClock<&platform_cycles, &g_cycleScale>::table};
// Shares the scale records with the platform family, so clock_select and clock_calibrate fill the
// same records for either one.
constexpr ClockFamily kTestFamily{&TickClock<&test_ticks>::table,
                                  &WideClock<&test_perf, &g_perfScale>::table,
                                  &WideClock<&test_cycles, &g_cycleScale>::table};

constexpr ClockCounters kPlatformCounters{&platform::tick_count_ms, &platform::perf_counter,
                                          platform::kPerfFrequency, &platform::cycle_counter,
                                          &platform::sleep_ms};

// family and counters must describe the same set of counters; reset replaces them together.
struct ClockState {
    const ClockFamily* family = &kPlatformFamily;
    const ClockCounters* counters = &kPlatformCounters;
    ClockKind kind = ClockKind::tickCount;
    bool cycleUsable = false;
    KVCLOCKCONTEXT calibration{}; // a context of the source the cycle counter is measured against
    uint64_t cycleStart = 0;
};

ClockState g_state;

const ClockTable* table_of(ClockKind kind) {
    switch (kind) {
    case ClockKind::perfCounter:
        return g_state.family->perfCounter;
    case ClockKind::cycleCounter:
        return g_state.family->cycleCounter;
    case ClockKind::tickCount:
        break;
    }
    return g_state.family->tickCount;
}

void install(ClockKind kind) {
    g_state.kind = kind;
    // The release store pairs with the acquire load in clock_table: a thread that sees the new
    // table also sees the scale written before it.
    detail::installedTable.store(table_of(kind), std::memory_order_release);
}

uint64_t read_cycles() {
    return cycles_of(g_state.counters->cycleCounter);
}

bool cycle_counter_usable() {
    uint64_t first = 0;
    uint64_t second = 0;
    if (!g_state.counters->cycleCounter(&first) || !g_state.counters->cycleCounter(&second)) {
        return false;
    }
    // The subtraction is unsigned, so a counter that steps backwards fails as well: 5000 followed
    // by 4990 gives a difference near 2^64.
    return second - first <= kCycleReadSpread;
}

void reset(const ClockCounters* counters, const ClockFamily* family) {
    g_state = ClockState{family, counters};
    detail::globalContext = KVCLOCKCONTEXT{};
    install(ClockKind::tickCount);
}

} // namespace

namespace detail {
// Constant-initialised to the tick count table, so the clock can be read before clock_attach and
// during other static initialisation.
constinit std::atomic<const ClockTable*> installedTable{kPlatformFamily.tickCount};
constinit KVCLOCKCONTEXT globalContext{};
} // namespace detail

void clock_attach() {
    clock_select(KvGetMetricEx(599, 0, 1000, 1000));
}

void clock_select(int32_t metric599) {
    // Once a wide counter is installed, further calls change nothing.
    if (metric599 == 0 || g_state.kind != ClockKind::tickCount) {
        return;
    }
    const uint64_t frequency = g_state.counters->perfFrequency;
    if (frequency >= kMicrosecondsPerSecond) {
        // At 3579545 Hz this gives 3 ticks per microsecond and a correction of 1193181; at
        // 10000000 Hz it gives 10 and exactly 1000000, stored as 0 for no correction. Below 1 MHz
        // the quotient would be 0 and the next division would fail, hence the check above.
        const uint64_t perMicrosecond = frequency / kMicrosecondsPerSecond;
        const uint64_t correction = frequency / perMicrosecond;
        g_perfScale = ClockScale{frequency, frequency / 1000, perMicrosecond,
                                 correction == kMicrosecondsPerSecond ? 0 : correction};
        install(ClockKind::perfCounter);
    }
    // Must follow install, so that the stored reading comes from the source just chosen.
    clock_table().rawDelta(&detail::globalContext);
    if (metric599 >= 5) {
        // The reference reading and the cycle reading are taken back to back so that both spans
        // start at nearly the same moment.
        clock_table().rawDelta(&g_state.calibration);
        g_state.cycleStart = read_cycles();
        g_state.cycleUsable = cycle_counter_usable();
    }
}

uint32_t clock_calibrate() {
    if (g_state.kind == ClockKind::cycleCounter) {
        // A rate above 4294967295 Hz, such as 5 GHz, is reported as that limit; the scale itself
        // keeps the full value.
        return static_cast<uint32_t>(std::min<uint64_t>(g_cycleScale.ticksPerSecond, UINT32_MAX));
    }
    if (!g_state.cycleUsable) {
        return 0;
    }
    // The span began in clock_select, so a call made 500 ms or more after it does not sleep.
    uint64_t ms = clock_table().millisecondsSince(&g_state.calibration);
    uint64_t cycles = read_cycles() - g_state.cycleStart;
    if (ms < kCalibrationMs) {
        g_state.counters->sleep(static_cast<uint32_t>(kCalibrationMs - ms));
        ms = clock_table().millisecondsSince(&g_state.calibration);
        cycles = read_cycles() - g_state.cycleStart;
    }
    // The cycle count is kept in 64 bits: a processor of a few gigahertz runs past 2^32 cycles
    // within the first seconds, and a late calibration would otherwise come out far too slow.
    // Below one megahertz there is no usable scale (it would divide by zero), so that gives up too.
    const uint64_t megahertz = ms < kCalibrationMinimumMs ? 0 : (cycles + ms * 500) / (ms * 1000);
    // Cycles divided by ms * 1000 are megahertz, and adding ms * 500 rounds to nearest: 1500300000
    // cycles in 500 ms give 1500550000 / 500000 = 3001. A span that was too short arrives here as
    // 0.
    if (megahertz == 0) {
        // Later calls then return 0 at once instead of sleeping again.
        g_state.cycleUsable = false;
        return 0;
    }
    g_cycleScale = ClockScale{megahertz * kMicrosecondsPerSecond, megahertz * 1000, megahertz, 0};
    install(ClockKind::cycleCounter);
    // Recurses only once, because the kind is now cycleCounter and the first branch returns the
    // rate.
    return clock_calibrate();
}

ClockKind clock_kind() {
    return g_state.kind;
}

ClockScale clock_scale() {
    switch (g_state.kind) {
    case ClockKind::perfCounter:
        return g_perfScale;
    case ClockKind::cycleCounter:
        return g_cycleScale;
    case ClockKind::tickCount:
        break;
    }
    return kTickScale;
}

void clock_use_counters(const ClockCounters& counters) {
    // Copied first because reset keeps a pointer to this global, so the caller's structure need
    // not outlive the call.
    g_testCounters = counters;
    reset(&g_testCounters, &kTestFamily);
}

void clock_use_platform_counters() {
    reset(&kPlatformCounters, &kPlatformFamily);
}

} // namespace klv::device
