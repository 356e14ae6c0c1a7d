// MIDI input and output devices: open by number with an event callback and context, short and
// long messages, receive buffers, start, stop, reset, close. Result codes and event numbers are
// the classic multimedia ones (klv_midi.h).
//
// Callbacks run on the driver's thread (for opening, closing, resetting and sent blocks on the
// calling thread), one at a time per device and with the device's lock held: a callback must not
// call the functions of its own device.
#pragma once

#include <cstdint>

#include "klv_midi.h"

namespace klv::platform {

inline constexpr uint32_t kMimOpen = 0x3C1;
inline constexpr uint32_t kMimClose = 0x3C2;
inline constexpr uint32_t kMimData = 0x3C3;     // param1: the short message, param2: ms since start
inline constexpr uint32_t kMimLongData = 0x3C4; // param1: the MIDIHDR*, param2: ms since start
inline constexpr uint32_t kMimError = 0x3C5;    // param1: the invalid bytes packed as a message
inline constexpr uint32_t kMimLongError = 0x3C6; // a block broken off or without buffer; param1 0
inline constexpr uint32_t kMomOpen = 0x3C7;
inline constexpr uint32_t kMomClose = 0x3C8;
inline constexpr uint32_t kMomDone = 0x3C9; // param1: the MIDIHDR*

using MidiCallback = void (*)(KLVHMIDI device, uint32_t message, void* context, uintptr_t param1,
                              uintptr_t param2);

uint32_t midi_in_count();
uint32_t midi_out_count();

// Input. Received data is delivered only while the device is started. A system-exclusive block
// fills the queued buffers in order (a full buffer is handed back and the block goes on in the
// next one); without a queued buffer the rest of the block is dropped (kMimLongError). A block
// broken off by another status byte is dropped from the buffer it was in (kMimLongError). Data
// bytes without a status are reported with kMimError and dropped.
uint32_t midi_in_open(KLVHMIDI* device, uint32_t deviceId, MidiCallback callback, void* context);
uint32_t midi_in_prepare(KLVHMIDI device, MIDIHDR* header);
uint32_t midi_in_unprepare(KLVHMIDI device, MIDIHDR* header);
uint32_t midi_in_add_buffer(KLVHMIDI device, MIDIHDR* header);
uint32_t midi_in_start(KLVHMIDI device);
// Stops input; a partly filled buffer is handed back, empty ones stay queued.
uint32_t midi_in_stop(KLVHMIDI device);
// Stops input and hands back every queued buffer.
uint32_t midi_in_reset(KLVHMIDI device);
// MIDIERR_STILLPLAYING while buffers are queued.
uint32_t midi_in_close(KLVHMIDI device);

// Output.
uint32_t midi_out_open(KLVHMIDI* device, uint32_t deviceId, MidiCallback callback, void* context);
// Sends status + 256 * data 1 + 65536 * data 2 with as many data bytes as the status takes.
uint32_t midi_out_short(KLVHMIDI device, uint32_t message);
uint32_t midi_out_prepare(KLVHMIDI device, MIDIHDR* header);
uint32_t midi_out_unprepare(KLVHMIDI device, MIDIHDR* header);
// Sends dwBufferLength bytes of lpData as one message; kMomDone follows when the driver has it.
uint32_t midi_out_long(KLVHMIDI device, MIDIHDR* header);
// Turns every note off (controller 123 on all sixteen channels).
uint32_t midi_out_reset(KLVHMIDI device);
uint32_t midi_out_close(KLVHMIDI device);

} // namespace klv::platform
