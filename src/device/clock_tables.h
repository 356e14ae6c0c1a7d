// The function tables of the clock sources, generated for a counter reader and a scale record.
#pragma once

#include <cstdint>

#include "device/clock_source.h"

namespace klv::device::tables {

inline uint64_t context_value(const KVCLOCKCONTEXT* context) {
    // The high word is widened before the shift; shifting a 32-bit value by 32 is undefined.
    return (uint64_t{context->high} << 32) | context->low;
}

inline void set_context(KVCLOCKCONTEXT* context, uint64_t value) {
    context->low = static_cast<uint32_t>(value);
    context->high = static_cast<uint32_t>(value >> 32);
}

// (ticks / ticks-per-microsecond), scaled by 1,000,000 / correction with rounding when there is
// a correction; split so that the product cannot overflow.
inline uint32_t ticks_to_microseconds(uint64_t ticks, const ClockScale& scale) {
    // With 3 ticks per microsecond and correction 1193181, 3579545 ticks give 1193181 units, which
    // scale to exactly 1000000 microseconds. Whole multiples of the correction are scaled apart
    // from the remainder, and half the correction is added to round. The result keeps the low 32
    // bits, so it wraps after about 71.6 minutes.
    uint64_t units = ticks / scale.ticksPerMicrosecond;
    if (const uint64_t correction = scale.microsecondCorrection; correction != 0) {
        units = units / correction * 1000000u +
                ((units % correction) * 1000000u + correction / 2) / correction;
    }
    return static_cast<uint32_t>(units);
}

inline uint32_t ticks_to_milliseconds(uint64_t ticks, const ClockScale& scale) {
    return static_cast<uint32_t>(ticks / scale.ticksPerMillisecond);
}

// The millisecond tick count: 32-bit raw values in the context's low word.
template <uint32_t (*Read)()> struct TickClock {
    // Unsigned subtraction stays right across the counter's wrap: a reading of 5 against a stored
    // 0xFFFFFFFB gives 10.
    static uint32_t since(const KVCLOCKCONTEXT* context) { return Read() - context->low; }
    static uint32_t delta(KVCLOCKCONTEXT* context) {
        const uint32_t now = Read();
        const uint32_t elapsed = now - context->low;
        // Stores the same reading that elapsed was computed from; a second Read here would lose
        // the ticks in between. The high word becomes 0.
        set_context(context, now);
        return elapsed;
    }
    static uint64_t raw_since(const KVCLOCKCONTEXT* c) { return since(c); }
    // The product is taken modulo 2^32, so microseconds wrap about every 71.6 minutes although the
    // tick count itself runs for about 49.7 days.
    static uint32_t us_since(const KVCLOCKCONTEXT* c) { return since(c) * 1000u; }
    static uint32_t ms_since(const KVCLOCKCONTEXT* c) { return since(c); }
    static uint64_t raw_delta(KVCLOCKCONTEXT* c) { return delta(c); }
    static uint32_t us_delta(KVCLOCKCONTEXT* c) { return delta(c) * 1000u; }
    static uint32_t ms_delta(KVCLOCKCONTEXT* c) { return delta(c); }
    static constexpr ClockTable table{&raw_since, &us_since, &ms_since,
                                      &raw_delta, &us_delta, &ms_delta};
};

// A 64-bit counter (performance or cycle counter) with its scale values.
template <uint64_t (*Read)(), const ClockScale* Scale> struct WideClock {
    static uint64_t since(const KVCLOCKCONTEXT* context) { return Read() - context_value(context); }
    static uint64_t delta(KVCLOCKCONTEXT* context) {
        const uint64_t now = Read();
        const uint64_t elapsed = now - context_value(context);
        set_context(context, now);
        return elapsed;
    }
    static uint64_t raw_since(const KVCLOCKCONTEXT* c) { return since(c); }
    static uint32_t us_since(const KVCLOCKCONTEXT* c) {
        // Scale is dereferenced at each call, so the constant table picks up values that are set
        // at run time.
        return ticks_to_microseconds(since(c), *Scale);
    }
    static uint32_t ms_since(const KVCLOCKCONTEXT* c) {
        return ticks_to_milliseconds(since(c), *Scale);
    }
    static uint64_t raw_delta(KVCLOCKCONTEXT* c) { return delta(c); }
    // The context advances by the full tick count while the result is truncated, so fractions are
    // not carried over: at 10 ticks per microsecond, two deltas of 15 ticks report 1 each, not 3
    // together.
    static uint32_t us_delta(KVCLOCKCONTEXT* c) { return ticks_to_microseconds(delta(c), *Scale); }
    static uint32_t ms_delta(KVCLOCKCONTEXT* c) { return ticks_to_milliseconds(delta(c), *Scale); }
    static constexpr ClockTable table{&raw_since, &us_since, &ms_since,
                                      &raw_delta, &us_delta, &ms_delta};
};

} // namespace klv::device::tables
