/*
 * Turns a byte stream into MIDI messages, one byte per call, with all state between calls in the
 * caller's MidiParser. midi_parse_byte sorts bytes by kind: status bytes go through start_status,
 * which closes what was unfinished, and data bytes fill the current message until
 * midi_short_length's count is met. A call yields at most two results, and add puts them in order.
 */
#include "platform/midi_parser.h"

namespace klv::platform {
namespace {

// 0x90, 0x3C, 0x40 becomes 0x403C90. With fewer data bytes the upper bytes stay zero.
uint32_t pack(uint8_t status, const uint8_t* data, uint8_t count) {
    uint32_t message = status;
    for (uint8_t i = 0; i < count; ++i) {
        message |= uint32_t{data[i]} << (8 * (i + 1));
    }
    return message;
}

void add(MidiParseResult& result, MidiParsed kind, uint32_t message) {
    if (result.kind == MidiParsed::none) {
        result.kind = kind;
        result.message = message;
    } else {
        result.then = kind;
        result.thenMessage = message;
    }
}

// A status byte other than real-time and F7: ends what was being collected.
void start_status(MidiParser& parser, MidiParseResult& result, uint8_t byte) {
    if (parser.inSysex) {
        parser.inSysex = false;
        add(result, MidiParsed::sysexAbort, 0);
    } else if (parser.status != 0 && parser.have != 0) {
        add(result, MidiParsed::error, pack(parser.status, parser.data, parser.have));
    }
    parser.status = 0;
    parser.running = false;
    parser.have = 0;
    if (byte == 0xF0) {
        parser.inSysex = true;
        add(result, MidiParsed::sysexByte, byte);
        return;
    }
    uint32_t length = midi_short_length(byte);
    if (length == 0) {
        add(result, MidiParsed::error, byte);
    } else if (length == 1) {
        add(result, MidiParsed::shortMessage, byte);
    } else {
        parser.status = byte;
        // Only channel messages may repeat without a status byte.
        parser.running = byte < 0xF0;
        parser.needed = static_cast<uint8_t>(length - 1);
    }
}

} // namespace

uint32_t midi_short_length(uint8_t status) {
    if (status < 0x80) {
        return 0;
    }
    if (status < 0xF0) {
        // The mask matches C0 to DF, the two channel messages with one data byte.
        return (status & 0xE0) == 0xC0 ? 2 : 3;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF0:
    case 0xF4:
    case 0xF5:
    case 0xF7:
        return 0;
    default:
        return 1; // F6 and the real-time bytes
    }
}

MidiParseResult midi_parse_byte(MidiParser& parser, uint8_t byte) {
    MidiParseResult result;
    // Real-time bytes leave the parser untouched, so the message or block around them continues.
    if (byte >= 0xF8) {
        add(result, MidiParsed::shortMessage, byte);
    } else if (byte == 0xF7) {
        if (parser.inSysex) {
            parser.inSysex = false;
            add(result, MidiParsed::sysexByte, byte);
            add(result, MidiParsed::sysexEnd, 0);
        } else {
            start_status(parser, result, byte);
        }
    } else if (byte >= 0x80) {
        start_status(parser, result, byte);
    } else if (parser.inSysex) {
        add(result, MidiParsed::sysexByte, byte);
    } else if (parser.status == 0) {
        add(result, MidiParsed::error, byte);
    } else {
        // needed is 1 or 2 here and have returns to zero on reaching it, so the index stays inside
        // data.
        parser.data[parser.have++] = byte;
        if (parser.have == parser.needed) {
            add(result, MidiParsed::shortMessage, pack(parser.status, parser.data, parser.have));
            parser.have = 0;
            if (!parser.running) {
                parser.status = 0;
            }
        }
    }
    return result;
}

} // namespace klv::platform
