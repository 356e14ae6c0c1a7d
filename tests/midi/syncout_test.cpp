/*
 * Drives the time-code sender from a clock the tests control and reads its quarter frames back
 * from the loopback output. On each tick the sender turns a sample position, reported by the host
 * or derived from the clock when free running, into a count of quarter frames due, and sends those
 * still outstanding. Its time fields move on by two frames per eight pieces. Parameters and the
 * starting time are set before the start. The final test uses the real timer and a receiver
 * instead.
 */
#include <atomic>
#include <vector>

#include "device/clock_source.h"
#include "format/locale_table.h"
#include "klv_timecode.h"
#include "midi/syncout_sender.h"
#include "midi_loopback_fixture.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/timers.h"
#include "timecode_support.h"

namespace {

using namespace klv;
using namespace klv::platform;
using klv::test::Tc;

std::atomic<uint32_t> g_nowMs{0};
uint32_t fake_ticks() {
    return g_nowMs.load();
}
uint64_t fake_perf() {
    // One millisecond is a million counts, matching the frequency of 1000000000 given to the
    // clock, so both counters tell the same time. The product is taken in 64 bits because 5000 ms
    // already gives 5000000000.
    return uint64_t{g_nowMs.load()} * 1000000u;
}
bool no_cycles(uint64_t*) {
    return false;
}
void no_sleep(uint32_t) {}

// A sender on loopback output 0 whose clock the test moves; its timer never fires by itself, the
// test calls the tick.
class SyncOutput : public MidiLoopback {
protected:
    void SetUp() override {
        MidiLoopback::SetUp();
        // The fake counters go in before the sender exists, so it never takes a start time from
        // the real clock.
        device::clock_use_counters({fake_ticks, fake_perf, 1000000000u, no_cycles, no_sleep});
        g_nowMs = 5000;
        out = syncoutAllocHandle();
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(syncoutOpen(out, 0), 0u);
        syncoutSetParam(out, SYNCOUT_PARAM_TIMER_PERIOD, 3600000);
        syncoutSetParam(out, SYNCOUT_PARAM_TIMER_RESOLUTION, 1);
        // The largest signed 32-bit value keeps the limit out of the way; a maximum of 0 would
        // hold every position at the start.
        syncoutSetParam(out, SYNCOUT_PARAM_MAX_POSITION, 0x7FFFFFFF);
        syncoutSetParam(out, SYNCOUT_PARAM_SAMPLE_RATE, 44100);
    }
    void TearDown() override {
        // The sender is closed and freed before the real counters return, so it never sees the
        // clock jump from one source to the other.
        EXPECT_EQ(syncoutClose(out), 0u);
        EXPECT_EQ(out->midiOut, 0u);
        syncoutFreeHandle(out);
        device::clock_use_platform_counters();
        MidiLoopback::TearDown();
    }
    void start() {
        ASSERT_EQ(syncoutStartSmpte(out), 0);
        ASSERT_NE(out->timerId, 0u);
    }
    // Moves the clock on, ticks once and returns the quarter frames sent.
    std::vector<uint8_t> tick_after(uint32_t ms) {
        g_nowMs += ms;
        return tick_now();
    }
    std::vector<uint8_t> tick_now() {
        midi::tick(*out);
        std::vector<uint8_t> data;
        // Taking the messages empties the output, so each call returns only what was sent since
        // the one before.
        for (const auto& message : loopback_take(0)) {
            EXPECT_EQ(message.size(), 2u);
            EXPECT_EQ(message[0], 0xF1);
            data.push_back(message[1]);
        }
        return data;
    }
    void set_time(uint32_t format, const Tc& t) {
        syncoutSetParam(out, SYNCOUT_PARAM_FORMAT, format);
        syncoutSetParam(out, SYNCOUT_PARAM_HOURS, t.hours);
        syncoutSetParam(out, SYNCOUT_PARAM_MINUTES, t.minutes);
        syncoutSetParam(out, SYNCOUT_PARAM_SECONDS, t.seconds);
        syncoutSetParam(out, SYNCOUT_PARAM_FRAMES, t.frames);
    }
    // Reads the fields the running sender advances, so after a start this is the current time and
    // not the one set.
    Tc time() const { return {out->hours, out->minutes, out->seconds, out->frames}; }
    SyncOut* out = nullptr;
};

bool operator==(const Tc& a, const Tc& b) {
    return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds &&
           a.frames == b.frames;
}

TEST_F(SyncOutput, FollowingTheHostAtTwentyFiveFrames) {
    set_time(2, {0, 0, 0, 0});
    start();
    for (int32_t i = 1; i <= 8; ++i) {
        // The clock moves before the position is reported, so the position has no age at the tick
        // and nothing is extrapolated. 4410 samples are 100 ms, and 25 fps makes 100 quarter
        // frames per second, hence ten per step.
        g_nowMs += 100;
        syncoutUpdateSamplePosition(out, 4410 * i, 0);
        std::vector<uint8_t> sent = tick_now();
        ASSERT_EQ(sent.size(), 10u) << i;
    }
    // 80 quarter frames are ten sequences: the frames field has advanced by 20.
    EXPECT_TRUE(time() == (Tc{0, 0, 0, 20}));
    EXPECT_EQ(out->piece, 0u);
}

TEST_F(SyncOutput, QuarterFramesCarryTheTimeCodeAndTheRate) {
    set_time(1, {0, 0, 59, 29});
    syncoutSetParam(out, SYNCOUT_PARAM_FREE_RUNNING, 1);
    syncoutSetParam(out, SYNCOUT_PARAM_SAMPLE_RATE, 48000);
    start();
    // 8 quarter frames at 29.97 frames/s take 66.7 ms.
    std::vector<uint8_t> sent = tick_after(67);
    // Each byte is the piece number followed by a nibble, low nibble first. Frame 29 is 0x1D and
    // gives 0D and 11; second 59 is 0x3B and gives 2B and 33. The last byte holds the drop-frame
    // rate bits 0x40 as nibble 4.
    EXPECT_EQ(sent, (std::vector<uint8_t>{0x0D, 0x11, 0x2B, 0x33, 0x40, 0x50, 0x60, 0x74}));
    EXPECT_TRUE(time() == (Tc{0, 1, 0, 3})); // frames 00 and 01 of minute 1 are skipped
    struct Case {
        uint32_t format;
        uint8_t piece7; // hours 0
    };
    for (Case c : {Case{0, 0x76}, Case{2, 0x72}, Case{3, 0x70}}) {
        syncoutSetParam(out, SYNCOUT_PARAM_FORMAT, c.format);
        EXPECT_EQ(midi::quarter_frame_data(*out, 7), c.piece7);
    }
    // Hour 23 is 0x17 and the format left by the loop, 3, has zero rate bits, so the nibbles are 7
    // and 1.
    syncoutSetParam(out, SYNCOUT_PARAM_HOURS, 23);
    EXPECT_EQ(midi::quarter_frame_data(*out, 6), 0x67);
    EXPECT_EQ(midi::quarter_frame_data(*out, 7), 0x71);
}

TEST_F(SyncOutput, ThirtyFramesOrTwentyNinePointNineSevenByTheSetting) {
    set_time(0, {0, 0, 0, 0});
    syncoutSetParam(out, SYNCOUT_PARAM_FREE_RUNNING, 1);
    start();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(tick_after(100).size(), 12u);
    }
    ASSERT_TRUE(profile_write_string("Kalvora", "SMPTENonDropIs30", "Off", "KALVO32D.INI"));
    format::load_internationals();
    // Stopping and starting again makes the count of quarter frames begin at zero, which the
    // running total below relies on.
    syncoutStopSmpte(out);
    start();
    size_t total = 0;
    for (int i = 1; i <= 100; ++i) {
        size_t n = tick_after(100).size();
        EXPECT_TRUE(n == 11 || n == 12) << n;
        total += n;
        // 29.97 fps is 119.88 quarter frames per second, or 2997/25000 per millisecond. The first
        // 100 ms are worth 11.988, so 11 go out; after 200 ms 23.976 are due, so 12 follow.
        EXPECT_EQ(total, size_t(i) * 100 * 2997 / 25000); // the fraction is carried, never lost
    }
    // The fixture does not restore this setting, so the test undoes its change and loads the
    // settings again for whatever runs next.
    profile_write_string("Kalvora", "SMPTENonDropIs30", nullptr, "KALVO32D.INI");
    format::load_internationals();
}

TEST_F(SyncOutput, PositionsAreHeldAtTheMaximumAndNeverGoBack) {
    set_time(2, {0, 0, 0, 0});
    syncoutSetParam(out, SYNCOUT_PARAM_MAX_POSITION, 0);
    syncoutSetParam(out, SYNCOUT_PARAM_FREE_RUNNING, 1);
    start();
    EXPECT_TRUE(tick_after(1000).empty()); // max position 0: nothing is ever sent
    syncoutStopSmpte(out);
    syncoutSetParam(out, SYNCOUT_PARAM_FREE_RUNNING, 0);
    syncoutSetParam(out, SYNCOUT_PARAM_MAX_POSITION, 44100);
    start();
    syncoutUpdateSamplePosition(out, 22050, 0);
    // 22050 samples are half a second, which is 50 of the 100 quarter frames per second. A tick
    // without clock movement uses exactly the reported position.
    EXPECT_EQ(tick_after(0).size(), 50u);
    syncoutUpdateSamplePosition(out, 11025, 0); // the host jumps back: held
    EXPECT_TRUE(tick_after(0).empty());
    syncoutUpdateSamplePosition(out, 88200, 0); // beyond the maximum: held there
    // 88200 is cut to 44100, one second or 100 quarter frames in all; 50 have gone out, so 50
    // remain.
    EXPECT_EQ(tick_after(0).size(), 50u);
    EXPECT_TRUE(tick_after(1000).empty());
}

TEST_F(SyncOutput, HostPositionsAreExtrapolatedOnlyWhileYoungEnough) {
    set_time(2, {0, 0, 0, 0});
    start();
    // The last argument is the age in milliseconds up to which a position may be extrapolated. At
    // 100 ms the clock adds 4410 samples; at 200 ms the limit of 150 is passed.
    syncoutUpdateSamplePosition(out, 4410, 150);
    EXPECT_EQ(tick_after(0).size(), 10u);
    EXPECT_EQ(tick_after(100).size(), 10u); // extrapolated to 8820
    EXPECT_TRUE(tick_after(100).empty());   // 200 ms old: not extrapolated any more
    syncoutSetParam(out, SYNCOUT_PARAM_NO_EXTRAPOLATION, 1);
    // 13230 samples are 300 ms or 30 quarter frames, of which 20 have already been sent.
    syncoutUpdateSamplePosition(out, 13230, 0);
    EXPECT_EQ(tick_after(0).size(), 10u);
    EXPECT_TRUE(tick_after(500).empty()); // bit 1: never extrapolated
}

TEST_F(SyncOutput, LongPositionsDoNotOverflow) {
    // 62.5 s at 48 kHz: the position times 1000 passes 32 bits.
    set_time(2, {0, 0, 0, 0});
    syncoutSetParam(out, SYNCOUT_PARAM_SAMPLE_RATE, 48000);
    syncoutSetParam(out, SYNCOUT_PARAM_NO_EXTRAPOLATION, 1);
    start();
    syncoutUpdateSamplePosition(out, 3000000, 0);
    // 62.5 s make 6250 quarter frames: 781 whole sequences and two pieces. Those sequences advance
    // 1562 frames, which is 62 seconds and 12 frames.
    EXPECT_EQ(tick_after(0).size(), 6250u);
    EXPECT_TRUE(time() == (Tc{0, 1, 2, 12}));
    EXPECT_EQ(out->piece, 2u);
}

TEST_F(SyncOutput, OpeningTwiceKeepsTheDeviceAndRestartingKeepsOneTimer) {
    KLVHMIDI device = out->midiOut;
    EXPECT_EQ(syncoutOpen(out, 0), 0u);
    EXPECT_EQ(out->midiOut, device);
    // The running timers are counted first, so the check holds even if something else in the
    // process has one.
    uint32_t timers = timer_running_count();
    start();
    start();
    EXPECT_EQ(timer_running_count(), timers + 1);
    EXPECT_EQ(syncoutStopSmpte(out), 0);
    EXPECT_EQ(out->timerId, 0u);
    EXPECT_EQ(syncoutStopSmpte(out), 0); // not running: nothing
    // With a period of 0 no timer can be started, and the start reports -1, the same result as for
    // a null handle.
    syncoutSetParam(out, SYNCOUT_PARAM_TIMER_PERIOD, 0);
    EXPECT_EQ(syncoutStartSmpte(out), -1);
    EXPECT_EQ(syncoutStopSmpte(nullptr), -1);
    EXPECT_EQ(syncoutStartSmpte(nullptr), -1);
    syncoutSetParam(nullptr, 3, 1);
    syncoutUpdateSamplePosition(nullptr, 0, 0);
    EXPECT_EQ(syncoutClose(nullptr), 0u);
    syncoutFreeHandle(nullptr);
}

// Without the loopback fixture, this test picks the driver itself and puts the default back. The
// failed open leaves the handle at 0, so the sender is freed without a close.
TEST(SyncOutputDevice, OpenFailuresLeaveTheDeviceClosed) {
    ASSERT_TRUE(midi_select_driver("none"));
    SyncOut* out = syncoutAllocHandle();
    EXPECT_EQ(syncoutOpen(out, 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(out->midiOut, 0u);
    syncoutFreeHandle(out);
    midi_select_driver(nullptr);
}

// The real timer drives the sender; its quarter frames reach a receiver on the loopback link.
TEST_F(MidiLoopback, TheTimerDrivesTheSenderIntoAReceiver) {
    // Immediate delivery passes each message on as it is sent, since no test code calls the
    // delivery step here.
    loopback_set_immediate(1, true);
    KLVHWND window = klv::test::notify_window();
    SyncIn* in = syncinAllocInstance();
    in->notifyWindow = window;
    in->notifyMessage = 0x0500;
    KLVHMIDI input = 0;
    ASSERT_EQ(syncinOpenMidiChannelIn(&input, 1, in), 0u);
    KlvMidi_InStart(input);
    SyncOut* out = syncoutAllocHandle();
    ASSERT_EQ(syncoutOpen(out, 1), 0u);
    syncoutSetParam(out, SYNCOUT_PARAM_FREE_RUNNING, 1);
    syncoutSetParam(out, SYNCOUT_PARAM_TIMER_PERIOD, 2);
    syncoutSetParam(out, SYNCOUT_PARAM_TIMER_RESOLUTION, 1);
    syncoutSetParam(out, SYNCOUT_PARAM_FORMAT, 3);
    syncoutSetParam(out, SYNCOUT_PARAM_SAMPLE_RATE, 48000);
    syncoutSetParam(out, SYNCOUT_PARAM_MAX_POSITION, 0x7FFFFFFF);
    syncoutSetParam(out, SYNCOUT_PARAM_HOURS, 10);
    ASSERT_EQ(syncoutStartSmpte(out), 0);
    // The state changes while the timer is running, so it is read atomically. The loop gives up
    // after 3000 sleeps, and the lock check further down then fails.
    for (int i = 0; i < 3000 && (std::atomic_ref(in->state).load() & SYNCIN_LOCKED) == 0; ++i) {
        sleep_ms(1);
    }
    // At 24 fps a sequence takes about 83 ms, so this wait lets at least one more pass under lock.
    sleep_ms(100);
    // Stopped from another thread while it ticks; afterwards nothing moves.
    std::thread stopper([&] { EXPECT_EQ(syncoutStopSmpte(out), 0); });
    stopper.join();
    uint32_t frames = out->frames;
    sleep_ms(20);
    EXPECT_EQ(out->frames, frames);
    EXPECT_NE(in->state & SYNCIN_LOCKED, 0);
    EXPECT_EQ(in->state & SYNCIN_SEQ_ERROR, 0);
    EXPECT_EQ(in->receivedFormat, 3u);
    EXPECT_EQ(in->lastTime[3], 10);
    // The sender goes first because it delivers straight into the receiver, which must outlive the
    // last message.
    EXPECT_EQ(syncoutClose(out), 0u);
    syncoutFreeHandle(out);
    syncinCloseMidiChannel(input);
    syncinFreeInstance(in);
    KlvHost_DestroyWindow(window);
}

} // namespace
