// Clocks and sleeping.
#pragma once

#include <cstdint>

namespace klv::platform {

// Monotonic clock in nanoseconds; it serves as the performance counter.
uint64_t monotonic_ns();
inline uint64_t perf_counter() {
    return monotonic_ns();
}
inline constexpr uint64_t kPerfFrequency = 1000000000u;
// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t tick_count_ms();
// Reads the processor's cycle counter; false when the processor has none.
bool cycle_counter(uint64_t* value);
void sleep_ms(uint32_t milliseconds);

struct LocalTime {
    uint32_t year, month, day, hour, minute, second, millisecond;
};
LocalTime local_time_now();
// Local time of seconds since the epoch.
LocalTime local_time_of(int64_t epochSeconds);

} // namespace klv::platform
