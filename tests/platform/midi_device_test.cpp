/*
 * Checks the MIDI layer at two levels. parse_all feeds single bytes to the parser and flattens the
 * results into one string, so a whole stream is compared with one expected text. The
 * LoopbackDevice fixture selects the loopback driver, opens input and output 0 and logs their
 * callbacks through record; short messages, blocks and injected bytes are handed to the input by
 * loopback_deliver. The last tests select drivers themselves and, like the fixture, end with
 * midi_select_driver(nullptr).
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/midi_device.h"
#include "platform/midi_driver.h"
#include "platform/midi_loopback.h"
#include "platform/midi_parser.h"

namespace {

using namespace klv::platform;

// ---- the byte-stream parser ----

std::string parse_all(const std::vector<uint8_t>& bytes) {
    // One parser serves the whole stream, because running status and half-finished messages carry
    // over from one byte to the next.
    MidiParser parser;
    std::string out;
    // Messages are printed as one number with the status in the lowest byte: 91 3C 64 is 0x643C91
    // and shows as m643C91.
    auto put = [&](MidiParsed kind, uint32_t message) {
        char text[16];
        switch (kind) {
        case MidiParsed::none:
            return;
        case MidiParsed::shortMessage:
            std::snprintf(text, sizeof text, "m%06X ", message);
            break;
        case MidiParsed::error:
            std::snprintf(text, sizeof text, "e%06X ", message);
            break;
        case MidiParsed::sysexByte:
            std::snprintf(text, sizeof text, "s%02X ", message);
            break;
        case MidiParsed::sysexEnd:
            std::snprintf(text, sizeof text, "end ");
            break;
        case MidiParsed::sysexAbort:
            std::snprintf(text, sizeof text, "abort ");
            break;
        }
        out += text;
    };
    for (uint8_t byte : bytes) {
        MidiParseResult result = midi_parse_byte(parser, byte);
        // One byte can yield two results, and their order shows in the text: a closing F7 gives
        // the byte and then the end ("sF7 end "), while an F0 inside an open block gives the abort
        // before its own byte ("abort sF0 ").
        put(result.kind, result.message);
        put(result.then, result.thenMessage);
    }
    return out;
}

TEST(MidiParser, SplitsStreamsIntoMessages) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* expected;
    };
    // Data bytes after a complete channel message reuse its status, so 91 3C 64 3E 00 makes two
    // messages. After F1 21 the status is spent, and the 33 that follows is an error. Real-time
    // bytes come out at once and leave the message around them whole: 90 3C F8 40 gives F8 first,
    // then 403C90. A message cut short by a new status is reported with what had arrived, as
    // e003C90.
    const Case cases[] = {
        {"running status", {0x91, 0x3C, 0x64, 0x3E, 0x00}, "m643C91 m003E91 "},
        {"two-byte channel message", {0xC2, 0x05, 0x06}, "m0005C2 m0006C2 "},
        {"real-time inside a message", {0x90, 0x3C, 0xF8, 0x40}, "m0000F8 m403C90 "},
        {"quarter frames do not run", {0xF1, 0x21, 0x33}, "m0021F1 e000033 "},
        {"stray data without status", {0x10, 0x20}, "e000010 e000020 "},
        {"end without start", {0xF7}, "e0000F7 "},
        {"undefined status", {0xF4, 0xF6}, "e0000F4 m0000F6 "},
        {"broken-off message", {0x90, 0x3C, 0x80, 0x3C, 0x00}, "e003C90 m003C80 "},
        {"whole block", {0xF0, 0x41, 0xF7}, "sF0 s41 sF7 end "},
        {"real-time inside a block",
         {0xF0, 0x41, 0xFE, 0x42, 0xF7},
         "sF0 s41 m0000FE s42 sF7 end "},
        {"block broken off by a message", {0xF0, 0x41, 0x90, 0x3C, 0x64}, "sF0 s41 abort m643C90 "},
        {"block broken off by a block", {0xF0, 0x41, 0xF0, 0xF7}, "sF0 s41 abort sF0 sF7 end "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_all(c.bytes), c.expected) << c.what;
    }
}

// ---- devices over the loopback driver ----

struct Event {
    uint32_t message;
    // The meaning depends on the message: for kMimData the packed short message, for kMimLongData
    // the address of the MIDIHDR that came back.
    uintptr_t param1;
};

struct Recorder {
    std::vector<Event> events;
};

// The context is used unchecked, so record may be paired with a null context only where the open
// is expected to fail, as in the bad-device tests below.
void record(KLVHMIDI, uint32_t message, void* context, uintptr_t param1, uintptr_t) {
    static_cast<Recorder*>(context)->events.push_back({message, param1});
}

struct Buffer {
    std::vector<char> bytes;
    // lpData points into bytes, so resizing bytes or copying a Buffer would leave the header aimed
    // at other storage.
    MIDIHDR header{};
    explicit Buffer(uint32_t size) : bytes(size) {
        header.lpData = bytes.data();
        header.dwBufferLength = size;
    }
};

// Input and output callbacks go to separate logs, so kMomDone does not mix with the input events a
// test compares. Opening the input logs kMimOpen, which a test has to expect or clear before it
// checks kinds().
class LoopbackDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no body runs on handles
        // that were never opened.
        ASSERT_TRUE(midi_select_driver("loopback"));
        loopback_reset();
        ASSERT_EQ(midi_in_open(&in, 0, record, &received), MMSYSERR_NOERROR);
        ASSERT_EQ(midi_out_open(&out, 0, record, &sent), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        midi_in_reset(in);
        EXPECT_EQ(midi_in_close(in), MMSYSERR_NOERROR);
        EXPECT_EQ(midi_out_close(out), MMSYSERR_NOERROR);
        loopback_reset();
        midi_select_driver(nullptr);
    }
    void queue(Buffer& buffer) {
        // The order is fixed: adding an unprepared header is refused with MIDIERR_UNPREPARED.
        // Buffers are filled in the order they were queued.
        ASSERT_EQ(midi_in_prepare(in, &buffer.header), MMSYSERR_NOERROR);
        ASSERT_EQ(midi_in_add_buffer(in, &buffer.header), MMSYSERR_NOERROR);
    }
    // Puts raw bytes on link 0 without going through the output calls, so a test can break a block
    // off wherever it likes.
    void inject(const std::vector<uint8_t>& bytes) {
        loopback_inject(0, bytes);
        loopback_deliver(0);
    }
    std::vector<uint32_t> kinds() const {
        std::vector<uint32_t> list;
        for (const Event& e : received.events) {
            list.push_back(e.message);
        }
        return list;
    }
    KLVHMIDI in = 0;
    KLVHMIDI out = 0;
    Recorder received;
    Recorder sent;
};

// Builds a block of exactly length bytes, F0 and F7 included, so length must be at least 2. The
// filler stays below 128, so no inner byte can be taken for a status: sysex(10) is F0 07 0E and so
// on up to 38 F7.
std::vector<uint8_t> sysex(uint32_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 % 128);
    }
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

TEST_F(LoopbackDevice, ShortAndLongMessagesArriveWhileStarted) {
    ASSERT_EQ(kinds(), std::vector<uint32_t>{kMimOpen});
    received.events.clear();
    EXPECT_EQ(midi_out_short(out, 0x643C91), MMSYSERR_NOERROR);
    loopback_deliver(0);
    EXPECT_TRUE(received.events.empty()); // not started: dropped
    Buffer buffer(64);
    queue(buffer);
    ASSERT_EQ(midi_in_start(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midi_out_short(out, 0x643C91), MMSYSERR_NOERROR);
    std::vector<uint8_t> block = sysex(10);
    MIDIHDR header{};
    header.lpData = reinterpret_cast<char*>(block.data());
    header.dwBufferLength = 10;
    // The refused send must put nothing on the link; the count of 2 further down would show it.
    EXPECT_EQ(midi_out_long(out, &header), MIDIERR_UNPREPARED);
    ASSERT_EQ(midi_out_prepare(out, &header), MMSYSERR_NOERROR);
    EXPECT_EQ(midi_out_long(out, &header), MMSYSERR_NOERROR);
    // The output is finished with the block when midi_out_long returns: the done callback is
    // logged and the flag set before anything has been delivered to the input.
    EXPECT_EQ(sent.events.back().message, kMomDone);
    EXPECT_NE(header.dwFlags & MHDR_DONE, 0u);
    // Two items are the short message and the block sent since the start. The message sent before
    // it was used up by the first delivery.
    EXPECT_EQ(loopback_deliver(0), 2u);
    ASSERT_EQ(kinds(), (std::vector<uint32_t>{kMimData, kMimLongData}));
    EXPECT_EQ(received.events[0].param1, 0x643C91u);
    EXPECT_EQ(received.events[1].param1, reinterpret_cast<uintptr_t>(&buffer.header));
    EXPECT_EQ(buffer.header.dwBytesRecorded, 10u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.bytes.begin(), buffer.bytes.begin() + 10), block);
    // Both flags are masked in one check: DONE must be set and INQUEUE cleared when a buffer comes
    // back.
    EXPECT_EQ(buffer.header.dwFlags & (MHDR_DONE | MHDR_INQUEUE), MHDR_DONE);
    // Short messages must be whole: no data byte with the top bit, no block status.
    EXPECT_EQ(midi_out_short(out, 0xF0), MMSYSERR_INVALPARAM);
    // From the low byte up this reads 90 C0 80, so both data bytes have the top bit set.
    EXPECT_EQ(midi_out_short(out, 0x80C090), MMSYSERR_INVALPARAM);
}

TEST_F(LoopbackDevice, BlocksLongerThanABufferGoOnInTheNext) {
    Buffer first(256), second(256);
    queue(first);
    queue(second);
    midi_in_start(in);
    inject(sysex(300));
    ASSERT_EQ(kinds(), (std::vector<uint32_t>{kMimOpen, kMimLongData, kMimLongData}));
    // 300 bytes fill the first buffer with 256 and leave 300 - 256 = 44, so the closing F7 lands
    // at index 43 of the second.
    EXPECT_EQ(first.header.dwBytesRecorded, 256u);
    EXPECT_EQ(second.header.dwBytesRecorded, 44u);
    EXPECT_EQ(uint8_t(second.bytes[43]), 0xF7);
}

TEST_F(LoopbackDevice, BlocksWithoutRoomOrBrokenOffAreDroppedWithALongError) {
    Buffer only(8);
    queue(only);
    midi_in_start(in);
    received.events.clear();
    inject(sysex(20)); // fills the one buffer, the remaining 12 bytes have none
    // The full buffer still comes back as ordinary data; the loss of the rest is told by a
    // separate error event.
    ASSERT_EQ(kinds(), (std::vector<uint32_t>{kMimLongData, kMimLongError}));
    EXPECT_EQ(only.header.dwBytesRecorded, 8u);
    received.events.clear();
    Buffer next(64);
    queue(next);
    inject({0xF0, 0x41, 0x10, 0xF1, 0x21}); // broken off by a quarter frame
    // The error for the broken block comes before the quarter frame that broke it, so the receiver
    // sees them in stream order.
    ASSERT_EQ(kinds(), (std::vector<uint32_t>{kMimLongError, kMimData}));
    EXPECT_EQ(received.events[1].param1, 0x21F1u);
    EXPECT_EQ(next.header.dwBytesRecorded, 0u); // still queued, empty, for the next block
    EXPECT_NE(next.header.dwFlags & MHDR_INQUEUE, 0u);
    received.events.clear();
    inject({0x41, 0x42}); // data bytes without F0
    // Each stray byte gives its own error, and neither is written to the waiting buffer.
    ASSERT_EQ(kinds(), (std::vector<uint32_t>{kMimError, kMimError}));
    EXPECT_EQ(next.header.dwBytesRecorded, 0u);
}

TEST_F(LoopbackDevice, StopHandsBackAPartBlockAndResetEveryBuffer) {
    Buffer a(64), b(64), c(64);
    queue(a);
    queue(b);
    queue(c);
    // A queued header belongs to the input: it can be neither queued again nor unprepared until it
    // has come back.
    EXPECT_EQ(midi_in_add_buffer(in, &a.header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midi_in_unprepare(in, &a.header), MIDIERR_STILLPLAYING);
    midi_in_start(in);
    // Four bytes without an F7 leave a block open in the first buffer, which is the one stop has
    // to return.
    inject({0xF0, 1, 2, 3});
    received.events.clear();
    EXPECT_EQ(midi_in_stop(in), MMSYSERR_NOERROR);
    ASSERT_EQ(kinds(), std::vector<uint32_t>{kMimLongData});
    EXPECT_EQ(a.header.dwBytesRecorded, 4u);
    EXPECT_EQ(midi_in_close(in), MIDIERR_STILLPLAYING); // b and c are still queued
    received.events.clear();
    // Reset has to come before close and unprepare, since both are refused while buffers are
    // queued. It returns b and c, hence two events; a already went back at the stop.
    EXPECT_EQ(midi_in_reset(in), MMSYSERR_NOERROR);
    ASSERT_EQ(kinds(), (std::vector<uint32_t>{kMimLongData, kMimLongData}));
    EXPECT_EQ(c.header.dwFlags & MHDR_INQUEUE, 0u);
    EXPECT_EQ(midi_in_unprepare(in, &c.header), MMSYSERR_NOERROR);
    Buffer unprepared(16);
    EXPECT_EQ(midi_in_add_buffer(in, &unprepared.header), MIDIERR_UNPREPARED);
}

TEST(MidiDevices, ClosedHandlesAndMissingDevicesAreRefused) {
    ASSERT_TRUE(midi_select_driver("loopback"));
    // Starts at a nonzero value, so the check for 0 shows that a failed open overwrites the
    // handle.
    KLVHMIDI device = 99;
    EXPECT_EQ(midi_in_open(&device, kLoopbackLinks, record, nullptr), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(device, 0u);
    ASSERT_EQ(midi_out_open(&device, 1, nullptr, nullptr), MMSYSERR_NOERROR);
    KLVHMIDI second = 0;
    // An output has one holder at a time; it is a different answer from the one for a device
    // number that does not exist.
    EXPECT_EQ(midi_out_open(&second, 1, nullptr, nullptr), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midi_out_close(device), MMSYSERR_NOERROR);
    // A closed handle stays refused, by a second close, by sends and by the input calls alike.
    EXPECT_EQ(midi_out_close(device), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midi_out_short(device, 0x90), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midi_in_start(device), MMSYSERR_INVALHANDLE);

    EXPECT_FALSE(midi_select_driver("winmm"));
    // "none" is a valid driver with no devices, so selecting it succeeds and only opening device 0
    // fails.
    ASSERT_TRUE(midi_select_driver("none"));
    EXPECT_EQ(midi_in_count(), 0u);
    EXPECT_EQ(midi_out_count(), 0u);
    EXPECT_EQ(midi_out_open(&device, 0, nullptr, nullptr), MMSYSERR_BADDEVICEID);
    midi_select_driver(nullptr);
}

// Where the machine has no sequencer (no /dev/snd/seq), the ALSA driver has no device.
TEST(MidiDevices, AlsaWithoutSequencerHasNoDevice) {
    const MidiDriver* alsa = alsa_midi_driver();
    if (alsa == nullptr) {
        GTEST_SKIP() << "built without ALSA";
    }
    // With a sequencer present the device counts depend on the machine, so the zeros below could
    // not be expected.
    if (alsa->usable()) {
        GTEST_SKIP() << "this machine has a sequencer";
    }
    ASSERT_TRUE(midi_select_driver("alsa"));
    EXPECT_EQ(midi_in_count(), 0u);
    EXPECT_EQ(midi_out_count(), 0u);
    KLVHMIDI device = 0;
    EXPECT_EQ(midi_in_open(&device, 0, record, nullptr), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midi_out_open(&device, 0, nullptr, nullptr), MMSYSERR_BADDEVICEID);
    midi_select_driver(nullptr);
}

} // namespace
