// Real MIDI between real ports: the kernel's time-code sender and sysex channels on JACK output
// ports, the kernel's receiver and input channels on JACK input ports of the same server.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "jack_server.h"
#include "klv_midi.h"
#include "klv_smpte.h"
#include "klv_timecode.h"
#include "platform/clock.h"
#include "platform/midi_device.h"
#include "platform/midi_driver.h"
#include "platform/midi_jack.h"
#include "timecode_support.h"

namespace {

using namespace klv;
using namespace klv::platform;
using klv::test::Tc;

class JackMidi : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new test::JackServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // Built with JACK, the server must run: jackd comes with the build's dependencies.
        if (jack_midi_driver() == nullptr) {
            GTEST_SKIP() << "built without JACK";
        }
        ASSERT_TRUE(server->running()) << server->failure();
        ASSERT_TRUE(midi_select_driver("jack"));
    }
    void TearDown() override { midi_select_driver(nullptr); }
    static void connect(uint32_t output, uint32_t input) {
        ASSERT_TRUE(jack_midi_connect(jack_midi_port_name(false, output),
                                      jack_midi_port_name(true, input)));
    }
    static test::JackServer* server;
};

test::JackServer* JackMidi::server = nullptr;

// Every quarter frame an input receives, in order.
struct QuarterFrames {
    std::mutex lock;
    std::vector<uint8_t> data;
    std::atomic<uint32_t> count{0};
};

void collect(KLVHMIDI, uint32_t message, void* context, uintptr_t param1, uintptr_t) {
    auto& frames = *static_cast<QuarterFrames*>(context);
    if (message == kMimData && (param1 & 0xFF) == 0xF1) {
        std::lock_guard guard(frames.lock);
        frames.data.push_back(static_cast<uint8_t>(param1 >> 8));
        frames.count.fetch_add(1);
    }
}

SmpteTime smpte(uint32_t format, const Tc& t) {
    return SmpteTime{format, t.hours, t.minutes, t.seconds, t.frames, 0};
}

Tc plus_frames(uint32_t format, const Tc& t, uint32_t frames) {
    SmpteTime s = smpte(format, t);
    FrameCountToSMPTE(&s, SMPTEToFrameCount(&s) + frames);
    return {s.hours, s.minutes, s.seconds, s.frames};
}

// One rate's path: a sender on output `port`, a receiver on input `port` and a second input
// (`port` + 4) that records every quarter frame. What arrived is kept for the checks.
struct Path {
    uint32_t format = 0;
    uint32_t quarterFrames = 0; // sent in all: one minute of time code
    uint32_t lengthMs = 0;      // the playback time that takes
    KLVHWND window = 0;
    SyncIn* in = nullptr;
    KLVHMIDI input = 0;
    KLVHMIDI recorder = 0;
    QuarterFrames recorded;
    SyncOut* out = nullptr;
    std::vector<intptr_t> posted; // times the receiver posted
    uint16_t state = 0;
    uint32_t receivedFormat = 0;
    Tc lastTime{};
    Tc sentUpTo{}; // the sender's time code when it stopped
};

constexpr Tc kStart{0, 0, 30, 0};
constexpr uint32_t kSampleRate = 48000;
// The host plays 30 times faster than real time: a minute of time code takes two seconds.
constexpr uint32_t kSpeed = 30;

// The quarter-frame data bytes of `sequences` sequences from kStart.
std::vector<uint8_t> expected_quarter_frames(uint32_t format, uint32_t sequences) {
    std::vector<uint8_t> expected;
    const uint8_t rate = test::rate_bits(format);
    for (uint32_t sequence = 0; sequence < sequences; ++sequence) {
        Tc t = plus_frames(format, kStart, 2 * sequence);
        for (uint32_t piece = 0; piece < 8; ++piece) {
            expected.push_back(test::quarter_frame(t, rate, piece));
        }
    }
    return expected;
}

// The receiver's posts for those sequences: the first (set-up) sequence posts no valid time
// three times; then each time + 2 frames at piece 7 and + 3 at the next piece 3.
std::vector<intptr_t> expected_posts(uint32_t format, uint32_t sequences) {
    const uint8_t rate = test::rate_bits(format);
    std::vector<intptr_t> wanted{-1, -1, -1};
    for (uint32_t sequence = 1; sequence < sequences; ++sequence) {
        Tc t = plus_frames(format, kStart, 2 * sequence);
        if (sequence > 1) {
            Tc before = plus_frames(format, kStart, 2 * (sequence - 1));
            wanted.push_back(test::packed(plus_frames(format, before, 3), before.hours | rate));
        }
        wanted.push_back(test::packed(plus_frames(format, t, 2), t.hours | rate));
    }
    return wanted;
}

bool arrived_exactly(const Path& path) {
    uint32_t sequences = path.quarterFrames / 8;
    Tc last = plus_frames(path.format, kStart, 2 * (sequences - 1));
    return path.recorded.data == expected_quarter_frames(path.format, sequences) &&
           path.posted == expected_posts(path.format, sequences) && path.state == SYNCIN_LOCKED &&
           path.receivedFormat == path.format && path.lastTime.frames == last.frames &&
           path.lastTime.seconds == last.seconds && path.lastTime.minutes == last.minutes;
}

// Plays a minute of time code at the four rates at once, through JACK, and keeps what arrived.
void play_minute(std::array<std::unique_ptr<Path>, 4>& paths) {
    struct Rate {
        uint32_t format;
        uint32_t quarterFrames; // 00:00:30:00 to 00:01:30:00
    };
    // Drop-frame time code leaves out frames 00 and 01 of minute 1: 1798 frames.
    const Rate rates[] = {{3, 1440 * 4}, {2, 1500 * 4}, {1, 1798 * 4}, {0, 1800 * 4}};
    for (uint32_t port = 0; port < 4; ++port) {
        auto path = std::make_unique<Path>();
        path->format = rates[port].format;
        path->quarterFrames = rates[port].quarterFrames;
        // The pacing fraction of the format: the first millisecond at which all are due.
        static constexpr uint64_t kNum[4] = {3, 2997, 1, 12}, kDen[4] = {25, 25000, 10, 125};
        uint64_t num = kNum[path->format], den = kDen[path->format];
        path->lengthMs = static_cast<uint32_t>((path->quarterFrames * den + num - 1) / num);
        path->window = test::notify_window();
        path->in = syncinAllocInstance();
        path->in->notifyWindow = path->window;
        path->in->notifyMessage = 0x0401;
        path->in->options = SYNCIN_POST_TIMES;
        path->in->advanceFormat = path->format;
        ASSERT_EQ(syncinOpenMidiChannelIn(&path->input, port, path->in), 0u);
        ASSERT_EQ(midi_in_open(&path->recorder, port + 4, collect, &path->recorded), 0u);
        path->out = syncoutAllocHandle();
        ASSERT_EQ(syncoutOpen(path->out, port), 0u);
        ASSERT_TRUE(
            jack_midi_connect(jack_midi_port_name(false, port), jack_midi_port_name(true, port)));
        ASSERT_TRUE(jack_midi_connect(jack_midi_port_name(false, port),
                                      jack_midi_port_name(true, port + 4)));
        KlvMidi_InStart(path->input);
        midi_in_start(path->recorder);
        SyncOut* out = path->out;
        syncoutSetParam(out, SYNCOUT_PARAM_NO_EXTRAPOLATION, 1);
        syncoutSetParam(out, SYNCOUT_PARAM_TIMER_PERIOD, 2);
        syncoutSetParam(out, SYNCOUT_PARAM_TIMER_RESOLUTION, 1);
        syncoutSetParam(out, SYNCOUT_PARAM_FORMAT, path->format);
        syncoutSetParam(out, SYNCOUT_PARAM_HOURS, kStart.hours);
        syncoutSetParam(out, SYNCOUT_PARAM_MINUTES, kStart.minutes);
        syncoutSetParam(out, SYNCOUT_PARAM_SECONDS, kStart.seconds);
        syncoutSetParam(out, SYNCOUT_PARAM_FRAMES, kStart.frames);
        syncoutSetParam(out, SYNCOUT_PARAM_SAMPLE_RATE, kSampleRate);
        syncoutSetParam(out, SYNCOUT_PARAM_MAX_POSITION, path->lengthMs * (kSampleRate / 1000));
        paths[port] = std::move(path);
    }
    for (auto& path : paths) {
        ASSERT_EQ(syncoutStartSmpte(path->out), 0);
    }
    // The host's transport: positions reported as playback proceeds, on this thread.
    uint64_t started = monotonic_ns();
    for (bool playing = true; playing;) {
        uint64_t playedMs = (monotonic_ns() - started) / 1000000 * kSpeed;
        playing = false;
        for (auto& path : paths) {
            uint64_t ms = std::min<uint64_t>(playedMs, path->lengthMs);
            syncoutUpdateSamplePosition(path->out, static_cast<int32_t>(ms * (kSampleRate / 1000)),
                                        0);
            playing = playing || ms < path->lengthMs;
        }
        sleep_ms(1);
    }
    for (auto& path : paths) {
        for (int i = 0; i < 500 && path->recorded.count.load() < path->quarterFrames; ++i) {
            sleep_ms(10);
        }
    }
    sleep_ms(50); // nothing more may come
    for (auto& path : paths) {
        EXPECT_EQ(syncoutStopSmpte(path->out), 0);
        EXPECT_EQ(syncinCloseMidiChannel(path->input), 0u);
        EXPECT_EQ(midi_in_reset(path->recorder), 0u);
        EXPECT_EQ(midi_in_close(path->recorder), 0u);
        for (const KLVMSG& m : test::take_posts(path->window)) {
            if (m.wParam == SYNCIN_TIME_MESSAGE) {
                path->posted.push_back(m.lParam);
            }
        }
        path->state = path->in->state & (SYNCIN_LOCKED | SYNCIN_SEQ_ERROR);
        path->receivedFormat = path->in->receivedFormat;
        path->lastTime = {path->in->lastTime[3], path->in->lastTime[2], path->in->lastTime[1],
                          path->in->lastTime[0]};
        path->sentUpTo = {path->out->hours, path->out->minutes, path->out->seconds,
                          path->out->frames};
        EXPECT_EQ(syncoutClose(path->out), 0u);
        syncoutFreeHandle(path->out);
        syncinFreeInstance(path->in);
        KlvHost_DestroyWindow(path->window);
    }
}

// A cycle the server drops (an xrun: a client late on a loaded machine without real-time
// scheduling) loses what it carried, as on any JACK system; such a run is played again. A run
// that lost nothing passes whatever the server reported; a run that lost something without a
// dropped cycle is a fault.
TEST_F(JackMidi, AMinuteOfTimeCodeAtEveryRateArrivesExactly) {
    constexpr int kAttempts = 4;
    std::array<std::unique_ptr<Path>, 4> paths;
    for (int attempt = 1;; ++attempt) {
        uint32_t xruns = jack_midi_xruns();
        play_minute(paths);
        ASSERT_FALSE(HasFatalFailure());
        if (std::all_of(paths.begin(), paths.end(),
                        [](const auto& path) { return arrived_exactly(*path); })) {
            break;
        }
        // The server tells its clients of a dropped cycle from another thread, after the cycle.
        sleep_ms(250);
        uint32_t disturbed = jack_midi_xruns() - xruns;
        if (disturbed == 0) {
            break; // the checks below show what was lost
        }
        if (attempt == kAttempts) {
            ADD_FAILURE() << "the server dropped cycles in each of " << kAttempts << " attempts";
            break;
        }
        std::printf("the server dropped %u cycles: playing the minute again\n", disturbed);
    }
    for (auto& path : paths) {
        SCOPED_TRACE(path->format);
        uint32_t sequences = path->quarterFrames / 8;
        // Every quarter frame arrived, in order, with the time code and rate sent.
        std::vector<uint8_t> expected = expected_quarter_frames(path->format, sequences);
        EXPECT_EQ(path->recorded.data.size(), expected.size());
        EXPECT_TRUE(path->recorded.data == expected);
        // The receiver decoded exactly the times sent.
        std::vector<intptr_t> wanted = expected_posts(path->format, sequences);
        EXPECT_EQ(path->posted.size(), wanted.size());
        EXPECT_TRUE(path->posted == wanted);
        EXPECT_EQ(path->receivedFormat, path->format);
        EXPECT_EQ(path->state, SYNCIN_LOCKED);
        EXPECT_TRUE(arrived_exactly(*path));
        // The sender's time code has moved a minute on.
        EXPECT_EQ(path->sentUpTo.minutes, 1u);
        EXPECT_EQ(path->sentUpTo.seconds, 30u);
        EXPECT_EQ(path->sentUpTo.frames, 0u);
    }
}

std::vector<uint8_t> sysex_block(uint32_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 31 + seed) % 128);
    }
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

TEST_F(JackMidi, SysexBlocksOfSeveralKilobytesArriveByteForByte) {
    MidiOutChannel* out = midiOutAllocateCBS(8192);
    MidiInChannel* in = midiInAllocateCBS(4, 4096);
    ASSERT_EQ(midiOutOpenChannel(out, 5), 0u);
    ASSERT_EQ(midiInOpenChannel(in, 5), 0u);
    connect(5, 5);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(midiInQueueBlock(in), 0);
    }
    KlvMidi_InStart(in->handle);
    // 6000 bytes fill one 4096-byte buffer and go on in the next; 3000 fit one.
    std::vector<uint8_t> first = sysex_block(6000, 1), second = sysex_block(3000, 2);
    for (const auto* block : {&first, &second}) {
        ASSERT_EQ(midiOutSendBlock(out, block->data(), static_cast<uint32_t>(block->size())), 0u);
        EXPECT_NE(out->status & MIDI_OUT_STATUS_DONE, 0u);
    }
    std::vector<uint8_t> received;
    std::vector<uint8_t> buffer(4096);
    for (int i = 0; i < 300 && received.size() < 9000; ++i) {
        uint32_t n = midiInGetSysexData(in, buffer.data(), 4096);
        received.insert(received.end(), buffer.begin(), buffer.begin() + n);
        if (n == 0) {
            sleep_ms(10);
        }
    }
    std::vector<uint8_t> sent = first;
    sent.insert(sent.end(), second.begin(), second.end());
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(in->status & MIDI_IN_STATUS_LONGERROR, 0u);
    EXPECT_EQ(midiInCloseChannel(in), 0u);
    EXPECT_EQ(midiOutCloseChannel(out), 0u);
    midiInFreeCBS(in);
    midiOutFreeCBS(out);
}

// Without a choice the sequencer is taken where it opens, else the running JACK server;
// KLV_MIDI_DRIVER names another.
TEST_F(JackMidi, TheDriverIsChosenByDefaultWhereItCanOpenDevices) {
    ASSERT_TRUE(midi_select_driver(nullptr));
    const MidiDriver* alsa = alsa_midi_driver();
    bool sequencer = alsa != nullptr && alsa->usable();
    EXPECT_EQ(midi_driver(), sequencer ? alsa : jack_midi_driver());
    EXPECT_EQ(KlvMidi_OutGetNumDevs(), sequencer ? alsa->output_count() : kJackMidiDevices);
    setenv("KLV_MIDI_DRIVER", "loopback", 1);
    midi_select_driver(nullptr);
    EXPECT_EQ(midi_driver(), &loopback_midi_driver());
    unsetenv("KLV_MIDI_DRIVER");
    midi_select_driver(nullptr);
}

// A server that goes away under an open output: sends give up instead of waiting, and without
// a server there is no device.
TEST_F(JackMidi, AServerThatEndsLeavesNoDeviceAndNoWaiting) {
    test::JackServer other("-gone");
    ASSERT_TRUE(other.running()) << other.failure();
    KLVHMIDI out = 0;
    ASSERT_EQ(midi_out_open(&out, 7, nullptr, nullptr), 0u);
    other.stop();
    uint64_t started = monotonic_ns();
    uint32_t result = 0;
    for (int i = 0; i < 100000 && result == 0; ++i) {
        result = midi_out_short(out, 0x00F1 | uint32_t(i % 128) << 8);
    }
    EXPECT_EQ(result, MIDIERR_NOTREADY);
    EXPECT_LT(monotonic_ns() - started, 1'500'000'000u);
    EXPECT_EQ(midi_out_close(out), 0u);
    KLVHMIDI again = 0;
    EXPECT_EQ(midi_out_open(&again, 7, nullptr, nullptr), MMSYSERR_BADDEVICEID);
    server->use();
}

} // namespace
