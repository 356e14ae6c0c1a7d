/*
 * Reads the system clocks and sleeps. Intervals and tick counts come from the monotonic clock,
 * which setting the date does not move, while calendar time comes from the real-time clock and is
 * split up in the local time zone.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace klv::platform {

uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint32_t tick_count_ms() {
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; unsigned
    // subtraction still gives the right short interval.
    return static_cast<uint32_t>(monotonic_ns() / 1000000u);
}

bool cycle_counter(uint64_t* value) {
#if defined(__x86_64__) || defined(__i386__)
    // A null pointer just asks whether there is a counter.
    if (value != nullptr) {
        *value = __rdtsc();
    }
    return true;
#else
    (void)value;
    return false;
#endif
}

void sleep_ms(uint32_t milliseconds) {
    timespec wait{static_cast<time_t>(milliseconds / 1000u),
                  static_cast<long>(milliseconds % 1000u) * 1000000L};
    // An interrupted nanosleep stores the time left in wait, so the loop sleeps only the
    // remainder.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

LocalTime local_time_of(int64_t epochSeconds) {
    const time_t seconds = static_cast<time_t>(epochSeconds);
    tm parts{};
    localtime_r(&seconds, &parts);
    // tm counts years from 1900 and months from 0.
    return LocalTime{static_cast<uint32_t>(parts.tm_year + 1900),
                     static_cast<uint32_t>(parts.tm_mon + 1),
                     static_cast<uint32_t>(parts.tm_mday),
                     static_cast<uint32_t>(parts.tm_hour),
                     static_cast<uint32_t>(parts.tm_min),
                     static_cast<uint32_t>(parts.tm_sec),
                     0};
}

LocalTime local_time_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    LocalTime result = local_time_of(now.tv_sec);
    result.millisecond = static_cast<uint32_t>(now.tv_nsec / 1000000);
    return result;
}

} // namespace klv::platform
