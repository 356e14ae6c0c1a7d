// Device calls the host makes itself: device counts, starting and stopping input.
#include "klv_midi.h"
#include "platform/midi_device.h"

using namespace klv;

KLV_EXTERN_C uint32_t KlvMidi_InGetNumDevs(void) noexcept {
    return platform::midi_in_count();
}

KLV_EXTERN_C uint32_t KlvMidi_OutGetNumDevs(void) noexcept {
    return platform::midi_out_count();
}

KLV_EXTERN_C uint32_t KlvMidi_InStart(KLVHMIDI device) noexcept {
    return platform::midi_in_start(device);
}

KLV_EXTERN_C uint32_t KlvMidi_InStop(KLVHMIDI device) noexcept {
    return platform::midi_in_stop(device);
}
