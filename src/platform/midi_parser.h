// Splits a received MIDI byte stream into messages: channel messages with running status,
// system common and real-time messages (real-time bytes may come inside anything), and
// system-exclusive blocks byte by byte.
#pragma once

#include <cstdint>

namespace klv::platform {

struct MidiParser {
    uint8_t status = 0;   // status of the message being collected, 0 for none
    bool running = false; // status may be reused (channel messages)
    uint8_t needed = 0;
    uint8_t have = 0;
    uint8_t data[2] = {};
    bool inSysex = false;
};

enum class MidiParsed { none, shortMessage, error, sysexByte, sysexEnd, sysexAbort };

// What one byte completes. For shortMessage and error, message holds status + 256 * data 1 +
// 65536 * data 2; for sysexByte the byte. An abort (a status byte inside a block) comes before
// the message that status starts, so a byte can give two results: `then` holds the second.
struct MidiParseResult {
    MidiParsed kind = MidiParsed::none;
    uint32_t message = 0;
    MidiParsed then = MidiParsed::none;
    uint32_t thenMessage = 0;
};

MidiParseResult midi_parse_byte(MidiParser& parser, uint8_t byte);

// Bytes of a short message from its status byte: 1 to 3, 0 for a status that is not a short
// message (F0, F4, F5, F7) or a data byte.
uint32_t midi_short_length(uint8_t status);

} // namespace klv::platform
