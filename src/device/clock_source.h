// The kernel's clock source: the millisecond tick count, the performance counter or the
// processor's cycle counter, read through one table of functions that is replaced as a whole.
#pragma once

#include <atomic>
#include <cstdint>

#include "klv_clock.h"

namespace klv::device {

// The counters a clock reads, and the services its set-up needs.
struct ClockCounters {
    uint32_t (*tickCount)();         // milliseconds, wrapping at 2^32
    uint64_t (*perfCounter)();       // the performance counter
    uint64_t perfFrequency;          // its ticks per second
    bool (*cycleCounter)(uint64_t*); // false when the processor has none
    void (*sleep)(uint32_t milliseconds);
};

enum class ClockKind { tickCount, perfCounter, cycleCounter };

struct ClockScale {
    uint64_t ticksPerSecond;
    uint64_t ticksPerMillisecond;
    uint64_t ticksPerMicrosecond; // 0 for the tick count: microseconds are milliseconds * 1000
    uint64_t microsecondCorrection;
};

// The six functions of a source; the raw ones give counter ticks.
struct ClockTable {
    uint64_t (*rawSince)(const KVCLOCKCONTEXT*);
    uint32_t (*microsecondsSince)(const KVCLOCKCONTEXT*);
    uint32_t (*millisecondsSince)(const KVCLOCKCONTEXT*);
    uint64_t (*rawDelta)(KVCLOCKCONTEXT*);
    uint32_t (*microsecondsDelta)(KVCLOCKCONTEXT*);
    uint32_t (*millisecondsDelta)(KVCLOCKCONTEXT*);
};

// Chooses the source when the library is attached, from metric 599 of the settings file.
void clock_attach();
// The same with the metric's value given (0 keeps the tick count; 5 and more also tests the
// cycle counter for a later calibration).
void clock_select(int32_t metric599);
// Calibrates the cycle counter when it was found usable and switches the clock to it
// (KlvKrnLateInitialize). Returns its ticks per second (at most 0xFFFFFFFF), or 0 when the clock
// stays on its source.
uint32_t clock_calibrate();

namespace detail {
extern std::atomic<const ClockTable*> installedTable;
extern KVCLOCKCONTEXT globalContext;
} // namespace detail

// The installed table; every reading is one call through it. Replaced whole when the source
// changes, before any device thread runs.
inline const ClockTable& clock_table() {
    return *detail::installedTable.load(std::memory_order_acquire);
}
// The kernel's own context of KvGetMillisec and KvGetMicrosec.
inline KVCLOCKCONTEXT& clock_global_context() {
    return detail::globalContext;
}
ClockKind clock_kind();
ClockScale clock_scale();

// Reads the given counters from now on and returns to the state before attach (tick count,
// global context zero, cycle counter untested). For tests.
void clock_use_counters(const ClockCounters& counters);
// The same with the platform's counters.
void clock_use_platform_counters();

} // namespace klv::device
