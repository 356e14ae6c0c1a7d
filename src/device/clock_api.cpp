// The exported millisecond and microsecond clock calls.
#include "device/clock_source.h"
#include "klv_clock.h"

using klv::device::clock_global_context;
using klv::device::clock_table;

extern "C" {

// Counts from the reading held in the global context. That is zero until clock_select stores one,
// so with metric 0 the result is the raw tick count.
KLVAPI uint32_t KvGetMillisec(void) noexcept {
    return clock_table().millisecondsSince(&clock_global_context());
}

KLVAPI uint32_t KvGetMicrosec(void) noexcept {
    return clock_table().microsecondsSince(&clock_global_context());
}

KLVAPI uint32_t KvGetMillisecEx(const KVCLOCKCONTEXT* context) noexcept {
    return context != nullptr ? clock_table().millisecondsSince(context) : 0;
}

// The call moves the context to the reading it has just used, so the next call measures from
// there. A zeroed context yields the counter's own value first.
KLVAPI uint32_t KvDeltaMillisecEx(KVCLOCKCONTEXT* context) noexcept {
    return context != nullptr ? clock_table().millisecondsDelta(context) : 0;
}

KLVAPI uint32_t KvGetMicrosecEx(const KVCLOCKCONTEXT* context) noexcept {
    return context != nullptr ? clock_table().microsecondsSince(context) : 0;
}

KLVAPI uint32_t KvDeltaMicrosecEx(KVCLOCKCONTEXT* context) noexcept {
    return context != nullptr ? clock_table().microsecondsDelta(context) : 0;
}

} // extern "C"
