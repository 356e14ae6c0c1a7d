// The JACK MIDI driver: the open devices are MIDI ports of one JACK client of the process,
// "kalvora:midi_in_N" and "kalvora:midi_out_N" (N = device number + 1; JACK may change the
// client name when it is taken). The server is the one JACK_DEFAULT_SERVER names; the driver
// never starts one. Connections are made by the user's patchbay, or with jack_midi_connect.
#pragma once

#include <cstdint>
#include <string>

namespace klv::platform {

inline constexpr uint32_t kJackMidiDevices = 8;

// The full name of the port of an open device, "" when it is not open (or JACK is not built in).
std::string jack_midi_port_name(bool input, uint32_t deviceId);
// Connects two JACK ports by full name through an open device's client; false when that fails.
// (jack_midi_xruns below: cycles the server reported dropped since the process started.)
bool jack_midi_connect(const std::string& source, const std::string& destination);
uint32_t jack_midi_xruns();

} // namespace klv::platform
