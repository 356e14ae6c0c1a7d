// The MIDI drivers under the device layer of midi_device.h. A driver moves whole messages: its
// outputs send one message at a time (a short message or a whole system-exclusive block), its
// inputs hand the bytes they receive to the device layer, which parses them.
#pragma once

#include <cstdint>
#include <span>

namespace klv::platform {

// Receives bytes of an open input, on the driver's own thread (the loopback driver: on the thread
// that delivers). Never called once close_input has returned.
using MidiReceiveProc = void (*)(void* sink, std::span<const uint8_t> bytes);

struct MidiDriver {
    const char* name;
    // True when the driver can reach its MIDI system.
    bool (*usable)();
    uint32_t (*input_count)();
    uint32_t (*output_count)();
    // Results are multimedia result codes (MMSYSERR_BADDEVICEID for a device that does not exist).
    uint32_t (*open_input)(uint32_t deviceId, MidiReceiveProc receive, void* sink, void** port);
    void (*close_input)(void* port);
    uint32_t (*open_output)(uint32_t deviceId, void** port);
    uint32_t (*send)(void* port, std::span<const uint8_t> message);
    void (*close_output)(void* port);
};

const MidiDriver& loopback_midi_driver();
// Null when the library was built without the system's library.
const MidiDriver* alsa_midi_driver();
const MidiDriver* jack_midi_driver();

// The driver new devices open on: the one selected, else the one KLV_MIDI_DRIVER names, else
// the ALSA sequencer when it can be opened, else JACK when a server answers; null for none.
const MidiDriver* midi_driver();
// Selects a driver by name ("alsa", "jack", "loopback", "none"; null or "" goes back to the
// automatic choice). False, nothing changed, for a name unknown or not built in.
bool midi_select_driver(const char* name);
// The driver of that name when it is built in.
const MidiDriver* midi_find_driver(const char* name);

} // namespace klv::platform
