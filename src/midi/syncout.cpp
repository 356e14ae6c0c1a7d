// The time-code sender: its record, parameters, output device and timer.
#include "device/clock_source.h"
#include "klv_timecode.h"
#include "midi/record_words.h"
#include "midi/syncout_sender.h"
#include "platform/heap.h"
#include "platform/midi_device.h"
#include "platform/timers.h"

namespace {

using namespace klv;
using midi::load_word;
using midi::store_word;

// A record whose companion word is set belongs to the companion 16-bit library, which never
// exists on this system: its operations have nobody to carry them out.
bool belongs_to_companion(const SyncOut* out) {
    return out->companion != 0;
}

// The context is the record that syncoutStartSmpte gave to the timer, so the record may not be
// freed while the timer runs.
void on_tick(uint32_t, void* context) {
    midi::tick(*static_cast<SyncOut*>(context));
}

// A timerId of 0 means that no timer runs, which makes repeated stops harmless. The end of the
// period answers the timer_begin_period made in syncoutStartSmpte after a successful start.
void stop_timer(SyncOut& out) {
    uint32_t timer = load_word(out.timerId);
    if (timer == 0) {
        return;
    }
    platform::timer_end_period(out.timerResolution);
    platform::timer_stop(timer);
    store_word(out.timerId, 0u);
}

} // namespace

KLV_EXTERN_C SyncOut* syncoutAllocHandle(void) noexcept {
    return static_cast<SyncOut*>(platform::global_alloc_locked(sizeof(SyncOut)));
}

// The timer is stopped before the memory goes, since its ticks use the record. The output device
// is not closed here, so syncoutClose has to come before this call.
KLV_EXTERN_C void syncoutFreeHandle(SyncOut* handle) noexcept {
    if (handle != nullptr && !belongs_to_companion(handle)) {
        stop_timer(*handle);
        platform::global_free_locked(handle);
    }
}

KLV_EXTERN_C uint32_t syncoutOpen(SyncOut* handle, uint32_t deviceId) noexcept {
    if (handle == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (belongs_to_companion(handle)) {
        return MMSYSERR_NODRIVER;
    }
    // A device that is already open is kept and reported as success, even if deviceId names
    // another one.
    if (handle->midiOut != 0) {
        return 0;
    }
    KLVHMIDI device = 0;
    uint32_t result = platform::midi_out_open(&device, deviceId, nullptr, nullptr);
    // The handle is opened into a local and published in one write, so a tick reads either the old
    // value or the complete new one.
    store_word(handle->midiOut, device);
    return result;
}

KLV_EXTERN_C uint32_t syncoutClose(SyncOut* handle) noexcept {
    if (handle == nullptr || belongs_to_companion(handle)) {
        return 0;
    }
    // The timer goes first, otherwise a tick could send on a handle that is already closed.
    stop_timer(*handle);
    if (handle->midiOut != 0) {
        platform::midi_out_reset(handle->midiOut);
        platform::midi_out_close(handle->midiOut);
        store_word(handle->midiOut, 0u);
    }
    return 0;
}

KLV_EXTERN_C void syncoutSetParam(SyncOut* handle, int32_t index, uint32_t value) noexcept {
    if (handle == nullptr) {
        return;
    }
    auto option = [&](uint32_t bit) {
        if (value != 0) {
            midi::set_bits(handle->options, bit);
        } else {
            midi::clear_bits(handle->options, bit);
        }
    };
    // The parameter index is the position in this table, so the order must match the SYNCOUT_PARAM
    // constants: index 1 is timerResolution and index 12 is maxAge.
    uint32_t* const fields[] = {
        nullptr,        &handle->timerResolution, &handle->timerPeriod, &handle->format,
        &handle->hours, &handle->minutes,         &handle->seconds,     &handle->frames,
        &handle->piece, &handle->sampleRate,      &handle->maxPosition, nullptr,
        &handle->maxAge};
    if (index == SYNCOUT_PARAM_FREE_RUNNING) {
        option(SYNCOUT_FREE_RUNNING);
    } else if (index == SYNCOUT_PARAM_NO_EXTRAPOLATION) {
        option(SYNCOUT_NO_EXTRAPOLATION);
    } else if (index > 0 && index <= SYNCOUT_PARAM_MAX_AGE) {
        // Other indexes are ignored. A new format changes the rate code and the frame carry at
        // once, but the pacing fraction is computed in syncoutStartSmpte, so the format should be
        // set before the start.
        store_word(*fields[index], value);
    }
}

KLV_EXTERN_C int32_t syncoutStartSmpte(SyncOut* handle) noexcept {
    if (handle == nullptr) {
        return -1;
    }
    // A second start would leave the first timer running on the same record.
    stop_timer(*handle);
    SyncOut& out = *handle;
    // -1 stands for "no position yet" in both fields, and the first position calculation then
    // begins at 0.
    out.reportedPosition = -1;
    store_word(out.hostPosition, -1);
    uint64_t rate = device::clock_scale().ticksPerSecond;
    // A clock rate too large for the 32-bit field is held at the maximum instead of wrapping.
    out.clockRate = rate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rate);
    KvDeltaMillisecEx(&out.clockBase);
    uint32_t now = midi::position_ms(out, KvGetMillisecEx(&out.clockBase));
    midi::set_pacing(out);
    // Pacing counts from the position at the start, so no quarter frames are owed for anything
    // before it.
    out.pacingLastMs = now;
    out.pacingRemainder = 0;
    // A new run begins with piece 0, so that the receiver gets a whole sequence.
    store_word(out.piece, 0u);
    store_word(out.busy, 0u);
    if (belongs_to_companion(handle)) {
        return -1;
    }
    // The timer starts only after the record is set up, because the first tick may run before this
    // call returns.
    uint32_t timer = platform::timer_start(platform::TimerKind::periodic, out.timerPeriod,
                                           out.timerResolution, on_tick, handle);
    if (timer != 0) {
        platform::timer_begin_period(out.timerResolution);
    }
    store_word(out.timerId, timer);
    return timer != 0 ? 0 : -1;
}

// Only the timer stops: the device stays open and the time code fields keep their values, so a
// later start continues from them.
KLV_EXTERN_C int32_t syncoutStopSmpte(SyncOut* handle) noexcept {
    if (handle == nullptr) {
        return -1;
    }
    if (!belongs_to_companion(handle)) {
        stop_timer(*handle);
    }
    return 0;
}

KLV_EXTERN_C void syncoutUpdateSamplePosition(SyncOut* handle, int32_t position,
                                              uint32_t maxAge) noexcept {
    if (handle == nullptr) {
        return;
    }
    // The stamp is read from the same clock base as the ticks, which lets host_position take the
    // age of a report as a plain difference.
    store_word(handle->hostMs, KvGetMillisecEx(&handle->clockBase));
    store_word(handle->hostPosition, position);
    store_word(handle->maxAge, maxAge);
}
