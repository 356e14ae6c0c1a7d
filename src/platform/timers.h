// Multimedia timers: periodic and one-shot callbacks, each timer on its own thread.
//
// A timer fires at absolute deadlines (start + k * period), so a periodic timer does not drift;
// a tick that comes more than a period late is not made up for. The thread sleeps with a timer
// slack of a tenth of the requested resolution (at least 50 microseconds), which keeps each tick
// within the resolution of its deadline on an idle system.
#pragma once

#include <cstdint>

namespace klv::platform {

using TimerProc = void (*)(uint32_t timerId, void* context);

enum class TimerKind { periodic, oneShot };

// Starts a timer calling proc(id, context) every periodMs (periodic) or once after periodMs
// (one-shot) milliseconds. Returns its id, 0 when it cannot be started (a period of 0 or no
// thread).
uint32_t timer_start(TimerKind kind, uint32_t periodMs, uint32_t resolutionMs, TimerProc proc,
                     void* context);
// Stops a timer from any thread. Called from another thread, it returns once the callback is not
// running and will never run again; called from the timer's own callback, the current call is
// the last one. A one-shot timer that has fired is stopped already. False for an unknown id.
bool timer_stop(uint32_t timerId);
// Number of timers whose thread still runs (for tests).
uint32_t timer_running_count();

// Raising and restoring the system timer resolution: the requests are counted; each timer
// already keeps its own resolution. 0 on success, 97 (no can do) for a resolution of 0.
uint32_t timer_begin_period(uint32_t resolutionMs);
uint32_t timer_end_period(uint32_t resolutionMs);
uint32_t timer_period_requests();

} // namespace klv::platform
