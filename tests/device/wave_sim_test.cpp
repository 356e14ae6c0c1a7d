// Wave playback and recording on the simulated driver: the test decides when buffers complete.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "device/clock_source.h"
#include "klv_host.h"
#include "klv_settings.h"
#include "klv_wave.h"
#include "platform/audio_sim.h"
#include "platform/fault_plan.h"
#include "platform/profile.h"
#include "wave_host.h"

namespace {

namespace sim = klv::platform::audio::sim;
using klv::platform::audio::Direction;
using klv::platform::audio::Position;
using klv::platform::audio::PositionUnit;
using klv::test::held;
using klv::test::Notice;
using klv::test::NoticeWindow;
using klv::test::pattern_bytes;
using klv::test::pcm_format;

// One unit is a millisecond. Both fake counters are derived from this variable, so time stands
// still until a test adds to it, and elapsed time in the position tests is exact.
uint32_t fakeNow = 0;
uint32_t fake_ticks() {
    return fakeNow;
}
// SetUp declares 1,000,000,000 counts a second, so one millisecond of fakeNow is 1,000,000 counts.
// The multiplication has to be 64-bit: the starting value of 1000 already gives 1,000,000,000, and
// 5000 would pass 32 bits.
uint64_t fake_perf() {
    return uint64_t{fakeNow} * 1000000;
}
bool no_cycles(uint64_t*) {
    return false;
}
void no_sleep(uint32_t) {}

void set_setting(const char* key, const char* value) {
    klv::platform::profile_write_string("Kalvora", key, value, "KALVO32D.INI");
}

// FreeWaveDevice also closes a device that is still open, so a test that leaves early through an
// ASSERT still ends with its device closed. Locals of the test body die before TearDown runs,
// while the window is still there.
struct DeviceFree {
    void operator()(WaveDevice* device) const { FreeWaveDevice(device); }
};
using DevicePtr = std::unique_ptr<WaveDevice, DeviceFree>;

// Each test gets a reset host, the simulated driver, a fake clock and a window that collects
// notifications. A test hands over buffers, completes them through sim::complete, and then pumps
// messages with take_notices to see what the host would see.
class WaveSim : public ::testing::Test {
protected:
    void SetUp() override {
        KlvHost_Reset();
        sim::restore_devices();
        set_setting("WaveDriver", "sim");
        unsetenv("KLV_WAVE_DRIVER"); // it would override the setting
        fakeNow = 1000;
        klv::device::clock_use_counters(
            klv::device::ClockCounters{&fake_ticks, &fake_perf, 1000000000, &no_cycles, &no_sleep});
        window_ = std::make_unique<NoticeWindow>();
    }
    void TearDown() override {
        window_.reset();
        set_setting("WaveDriver", nullptr);
        // Metrics 998 and 999 hold gap thresholds and outlive a test's device. Zero puts back the
        // value that the gap tests without a KvSetMetric call count on.
        KvSetMetric(998, 0);
        KvSetMetric(999, 0);
        klv::device::clock_use_platform_counters();
        sim::restore_devices();
        KlvHost_Reset();
    }

    DevicePtr make(uint32_t count, uint32_t bufferBytes) {
        DevicePtr device(AllocWaveDevice(count, bufferBytes));
        EXPECT_NE(device, nullptr);
        window_->attach(device.get());
        return device;
    }
    // Opens for 16-bit stereo at 44,100 Hz with a transfer of `bytes`.
    sim::Device* open_play(WaveDevice* device, uint32_t bytes) {
        // Both counts start at the size of the transfer, then part ways: bytesToQueue falls when a
        // buffer is handed over, bytesToFinish when one comes back.
        device->bytesToFinish = bytes;
        device->bytesToQueue = bytes;
        device->maxPosition = INT32_MAX;
        // This format has 4 bytes to a frame and 176,400 bytes a second; byte counts in the
        // playback position tests are divided by 4 to give frames.
        const WAVEFORMATEX format = pcm_format(44100, 2, 16);
        EXPECT_EQ(waveOpenPlay(device, &format), 0u);
        return sim::open_device(Direction::output);
    }
    sim::Device* open_record(WaveDevice* device, uint32_t bytes) {
        device->bytesToFinish = bytes;
        device->bytesToQueue = bytes;
        const WAVEFORMATEX format = pcm_format(22050, 1, 8);
        EXPECT_EQ(waveOpenRecord(device, &format), 0u);
        return sim::open_device(Direction::input);
    }
    std::vector<Notice> take_notices() {
        // Handlers set through onNotice run inside this pump, so on return they may already have
        // handed over further buffers.
        KlvHost_PumpMessages();
        std::vector<Notice> notices = std::move(window_->notices);
        window_->notices.clear();
        return notices;
    }

    std::unique_ptr<NoticeWindow> window_;
};

TEST_F(WaveSim, AllocationClampsTheBufferCountAndRefusesEmptyBuffers) {
    struct Case {
        uint32_t count;
        uint32_t expected;
    };
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{5, 5}, Case{64, 64}, Case{65, 64}}) {
        DevicePtr device(AllocWaveDevice(c.count, 16));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->bufferCount, c.expected) << c.count;
        for (uint32_t i = 0; i < KLV_WAVE_MAX_BUFFERS; ++i) {
            EXPECT_EQ(device->headers[i] != nullptr, i < c.expected);
        }
        EXPECT_EQ(device->flags, 0u);
        EXPECT_EQ(device->waveOut, 0u);
    }
    EXPECT_EQ(AllocWaveDevice(4, 0), nullptr);
}

TEST_F(WaveSim, AllocationReleasesEverythingWhenAnyAllocationFails) {
    klv::platform::FaultPlanScope plan;
    FreeWaveDevice(AllocWaveDevice(3, 32));
    const uint32_t allocations = klv::platform::fault_allocation_count();
    EXPECT_EQ(allocations, 7u); // the record, three blocks, three data areas
    for (uint32_t nth = 1; nth <= allocations; ++nth) {
        klv::platform::fault_plan_clear();
        klv::platform::fault_fail_allocation(nth);
        EXPECT_EQ(AllocWaveDevice(3, 32), nullptr) << nth; // LeakSanitizer checks the release
    }
}

TEST_F(WaveSim, GapThresholdsComeFromTheMetricsLimitedByTheBufferCount) {
    KvSetMetric(998, 10);
    KvSetMetric(999, 1);
    DevicePtr device = make(4, 16);
    // The device takes the metric as it stands when allocated. Opening lowers it to one less than
    // the buffer count, here from 10 to 3; the recording threshold of 1 is under that limit and
    // stays.
    EXPECT_EQ(device->playGapThreshold, 10);
    open_play(device.get(), 64);
    EXPECT_EQ(device->playGapThreshold, 3);
    // Playback opens in the restart state, in which the next hand-over is not tested for a gap.
    // Recording stays idle until its first buffer is handed over.
    EXPECT_EQ(device->state, KLV_WAVE_STATE_RESTART);
    waveClosePlay(device.get());
    open_record(device.get(), 64);
    EXPECT_EQ(device->recordGapThreshold, 1);
    EXPECT_EQ(device->state, KLV_WAVE_STATE_IDLE);
    waveCloseRecord(device.get());
}

TEST_F(WaveSim, PlaybackReturnsBuffersInOrderAndShortensTheLastOne) {
    DevicePtr device = make(4, 8);
    sim::Device* sd = open_play(device.get(), 20); // two and a half buffers
    const std::vector<uint8_t> data = pattern_bytes(20, 1);
    for (int32_t i = 0; i < 3; ++i) {
        // Each round copies into the buffer that the next PlayNextBuffer call hands over, 8, 8 and
        // then 4 bytes. The calls ask for 8 each time; the third is cut to the 4 bytes left of 20.
        std::memcpy(GetWavePreBuffPtr(device.get()), data.data() + 8 * i, i < 2 ? 8 : 4);
        EXPECT_EQ(PlayNextBuffer(device.get(), 8), 3 - i);
    }
    EXPECT_EQ(device->headers[2]->header.dwBufferLength, 4u);
    EXPECT_EQ(device->bytesToQueue, 0u);
    // One buffer is still free, but all 20 bytes are queued, so the call returns 0 and changes
    // neither the queue nor nextBuffer.
    EXPECT_EQ(PlayNextBuffer(device.get(), 8), 0);
    EXPECT_EQ(sim::queued(sd), 3u);
    EXPECT_EQ(device->nextBuffer, 3u);

    sim::complete(sd, 3);
    const std::vector<Notice> notices = take_notices();
    ASSERT_EQ(notices.size(), 3u);
    const intptr_t expectedLeft[] = {12, 4, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(notices[i].wParam, 0u);
        EXPECT_EQ(notices[i].lParam, expectedLeft[i]);
    }
    EXPECT_EQ(sim::played(sd), data);
    EXPECT_EQ(device->queuedBuffers, 0u);
    waveClosePlay(device.get());

    open_play(device.get(), 20);
    // The third header was cut to 4 bytes in the transfer before. Opening has to restore the full
    // 8 and leave no done or queued flag behind.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(device->headers[i]->header.dwBufferLength, 8u);
        EXPECT_EQ(device->headers[i]->header.dwFlags, WHDR_PREPARED);
    }
    waveClosePlay(device.get());
}

TEST_F(WaveSim, StreamingRefillsOnEveryNotificationUntilTheTransferEnds) {
    DevicePtr device = make(2, 6);
    sim::Device* sd = open_play(device.get(), 0);
    const std::vector<uint8_t> data = pattern_bytes(40, 2);
    klv::test::PlaybackFeeder feeder(device.get(), data);
    window_->onNotice = &klv::test::PlaybackFeeder::refill;
    window_->context = &feeder;
    feeder.fill();
    std::vector<Notice> all;
    // The refill handler runs inside take_notices, so the queue empties once the feeder has
    // nothing more to give. Completing one buffer at a time leaves the other with the device,
    // which is why no gap is counted.
    while (sim::queued(sd) != 0) {
        sim::complete(sd, 1);
        for (const Notice& n : take_notices()) {
            all.push_back(n);
        }
    }
    EXPECT_EQ(sim::played(sd), data);
    ASSERT_EQ(all.size(), 7u); // six full buffers and one of four bytes
    EXPECT_EQ(all.front().wParam, 1u);
    EXPECT_EQ(all.front().lParam, 34);
    EXPECT_EQ(all.back().wParam, 0u);
    EXPECT_EQ(all.back().lParam, 0);
    EXPECT_EQ(device->gapCount, 0u);
    waveClosePlay(device.get());
}

TEST_F(WaveSim, AShortHandOverEndsTheTransferAndLowersBytesToFinish) {
    struct Case {
        uint32_t transfer;
        uint32_t bytes;
        uint32_t finishAfter;
    };
    // A hand-over shorter than the 8-byte buffer is taken as the last. With 5 of 100 bytes the
    // other 95 are given up and bytesToFinish becomes 5; with 0 an empty buffer is still queued; 6
    // of 6 leaves the count as it was.
    for (const Case c : {Case{100, 5, 5}, Case{100, 0, 0}, Case{6, 6, 6}}) {
        DevicePtr device = make(4, 8);
        open_play(device.get(), c.transfer);
        EXPECT_EQ(PlayNextBuffer(device.get(), c.bytes), 3);
        EXPECT_EQ(device->bytesToQueue, 0u);
        EXPECT_EQ(device->bytesToFinish, c.finishAfter);
        EXPECT_EQ(device->headers[0]->header.dwBufferLength, c.bytes);
        EXPECT_EQ(PlayNextBuffer(device.get(), 8), 0);
        waveClosePlay(device.get());
    }
}

TEST_F(WaveSim, AGapIsCountedOnceExactlyWhenTheDeviceRanDry) {
    DevicePtr device = make(4, 4);
    sim::Device* sd = open_play(device.get(), 4000);
    for (int i = 0; i < 4; ++i) {
        PlayNextBuffer(device.get(), 4);
    }
    for (int i = 0; i < 10; ++i) { // kept full: never a gap
        sim::complete(sd, 1);
        PlayNextBuffer(device.get(), 4);
    }
    EXPECT_EQ(device->gapCount, 0u);
    sim::complete(sd, 4); // the host was late: the device holds nothing
    // With a threshold of 0 a gap is counted when the device holds nothing at the moment of the
    // hand-over. The state then goes back to restart, and two more hand-overs bring it to running
    // without counting the same gap again.
    PlayNextBuffer(device.get(), 4);
    EXPECT_EQ(device->gapCount, 1u);
    EXPECT_EQ(device->gapCountTotal, 1u);
    EXPECT_EQ(device->state, KLV_WAVE_STATE_RESTART);
    PlayNextBuffer(device.get(), 4);
    PlayNextBuffer(device.get(), 4);
    EXPECT_EQ(device->gapCount, 1u);
    EXPECT_EQ(device->state, KLV_WAVE_STATE_RUNNING);
    waveClosePlay(device.get());
    EXPECT_EQ(device->gapCountTotal, 1u); // the counters survive a close
}

TEST_F(WaveSim, AThresholdCountsAGapWhileTheDeviceHoldsNoMoreThanThat) {
    KvSetMetric(998, 2);
    DevicePtr device = make(4, 4);
    sim::Device* sd = open_play(device.get(), 4000);
    struct Step {
        size_t complete;
        uint32_t gapsAfter; // after the next hand-over
    };
    // Held before each hand-over: 0, 1, 2, 3, then 4 - 1 = 3 and 4 - 2 = 2. At a threshold of 2
    // the second and last steps count a gap; the third also finds 2 but follows a gap and is not
    // tested.
    const Step steps[] = {
        {0, 0}, // the first after open is never tested
        {0, 1}, // the device held one
        {0, 1}, // restart: not tested
        {0, 1}, // three held
        {1, 1}, // three held
        {2, 2}, // two held
    };
    for (const Step& step : steps) {
        sim::complete(sd, step.complete);
        PlayNextBuffer(device.get(), 4);
        EXPECT_EQ(device->gapCount, step.gapsAfter) << &step - steps;
    }
    waveClosePlay(device.get());
}

TEST_F(WaveSim, SmoothedPositionsAdvanceWithTheClockAndNeverGoBack) {
    DevicePtr device = make(4, 4096);
    device->smoothPosition = 1;
    sim::Device* sd = open_play(device.get(), 1 << 20);
    device->maxPosition = 4 * 20000;
    sim::set_position(sd, Position{PositionUnit::bytes, 40000});
    // 40,000 bytes are 10,000 frames. The clock then adds 44.1 frames a millisecond: 100 ms give
    // 4410 and 50 ms give 2205.
    EXPECT_EQ(waveGetCurrPlayPos(device.get(), 0), 10000);
    fakeNow += 100;
    EXPECT_EQ(waveGetCurrPlayPos(device.get(), 0), 14410);
    fakeNow += 50;
    EXPECT_EQ(waveGetCurrPlayPos(device.get(), 0), 16615);
    sim::set_position(sd, Position{PositionUnit::bytes, 20000}); // a smaller report
    // The report of 20,000 bytes is frame 5000, behind the 16,615 already returned, so it is
    // passed over. The next one, frame 17,000, is ahead and becomes the new base.
    EXPECT_EQ(waveGetCurrPlayPos(device.get(), 0), 16615);
    sim::set_position(sd, Position{PositionUnit::samples, 17000}); // 68,000 bytes
    EXPECT_EQ(waveGetCurrPlayPos(device.get(), 0), 17000);
    fakeNow += 1000;
    EXPECT_EQ(waveGetCurrPlayPos(device.get(), 0), 20000); // limited by maxPosition
    // 44,100 x 100,000 is 4,410,000,000, which no longer fits in 32 bits; the product has to be
    // wider before it is limited to 20,000 frames.
    fakeNow += 100000; // a device stuck for minutes still gives a sane position
    EXPECT_EQ(waveGetCurrPlayPos(device.get(), 0), 20000);
    waveClosePlay(device.get());
}

TEST_F(WaveSim, AnEstimateRightAfterOpenIsTheOffsetAndAsksNoDevice) {
    DevicePtr device = make(4, 4096);
    device->positionOffset = 400;
    sim::Device* sd = open_play(device.get(), 1 << 20);
    sim::set_position(sd, Position{PositionUnit::bytes, 8000});
    // A second argument of 1 asks for an estimate. The offset of 400 bytes is 100 frames; the
    // direct query adds it to the report, (8000 + 400) / 4 = 2100.
    EXPECT_EQ(waveGetCurrPlayPos(device.get(), 1), 100);
    EXPECT_EQ(waveGetCurrPlayPos(device.get(), 0), 2100); // not smoothed: the device's report
    EXPECT_EQ(device->lastDevicePos, 0);                  // only estimates record reports
    waveClosePlay(device.get());
    device->positionOffset = 0;
    device->smoothPosition = 1;
    sd = open_record(device.get(), 1 << 20); // 22,050 Hz, 8-bit mono
    sim::set_position(sd, Position{PositionUnit::samples, 300});
    EXPECT_EQ(waveGetCurrRecordPos(device.get(), 0), 300);
    fakeNow += 100000; // rate x elapsed passes 32 bits; recording has no upper limit
    // 22,050 frames a second for 100 seconds are 2,205,000. The intermediate product with
    // milliseconds is 2,205,000,000, more than a signed 32-bit integer holds.
    EXPECT_EQ(waveGetCurrRecordPos(device.get(), 0), 300 + 2205000);
    waveCloseRecord(device.get());
}

TEST_F(WaveSim, ClosingWithQueuedBuffersReturnsEachOnceAndDropsTheirNotifications) {
    DevicePtr device = make(4, 8);
    sim::Device* sd = open_play(device.get(), 1000);
    for (int i = 0; i < 3; ++i) {
        PlayNextBuffer(device.get(), 8);
    }
    sim::complete(sd, 1); // its notification is still queued
    KlvHost_PostMessage(window_->handle(), KLV_WM_USER + 99, 0, 0);
    EXPECT_EQ(waveClosePlay(device.get()), 0u);
    EXPECT_EQ(device->queuedBuffers, 0u);
    EXPECT_EQ(device->flags, 0u);
    EXPECT_EQ(device->waveOut, 0u);
    EXPECT_EQ(device->state, KLV_WAVE_STATE_IDLE);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(device->headers[i]->header.dwFlags & (WHDR_INQUEUE | WHDR_PREPARED), 0u);
    }
    EXPECT_EQ(device->headers[1]->header.dwFlags, WHDR_DONE);
    KLVMSG other{};
    EXPECT_EQ(KlvHost_PeekMessage(&other, 0, 0, 0, KLV_PM_NOREMOVE), 1); // only ours went
    EXPECT_EQ(other.message, KLV_WM_USER + 99);
    EXPECT_TRUE(take_notices().empty());
    // After the close nothing can be handed over, and closing again does nothing.
    EXPECT_EQ(PlayNextBuffer(device.get(), 8), 0);
    EXPECT_EQ(waveClosePlay(device.get()), 0u);
}

TEST_F(WaveSim, ABufferStillHeldByTheDeviceIsNotHandedInAgain) {
    DevicePtr device = make(2, 8);
    sim::Device* sd = open_play(device.get(), 1000);
    EXPECT_EQ(PlayNextBuffer(device.get(), 8), 1);
    EXPECT_EQ(PlayNextBuffer(device.get(), 8), 0);
    // The third call finds both buffers with the device and hands over nothing: 1000 - 2 x 8 = 984
    // bytes still to queue. The second call also returned 0, though it did queue a buffer, so 0
    // alone does not mean refusal.
    EXPECT_EQ(PlayNextBuffer(device.get(), 8), 0);
    EXPECT_EQ(device->bytesToQueue, 984u);
    EXPECT_EQ(device->queuedBuffers, 2u);
    EXPECT_EQ(sim::queued(sd), 2u);
    sim::complete(sd, 1);
    EXPECT_EQ(PlayNextBuffer(device.get(), 8), 0); // both held again
    EXPECT_EQ(device->bytesToQueue, 976u);
    waveClosePlay(device.get());
}

TEST_F(WaveSim, OpeningRefusesFormatsTheDeviceCannotTake) {
    sim::set_devices(Direction::output, {sim::DeviceSpec{"Narrow", 8000, 22050, 1, 0}});
    struct Case {
        WAVEFORMATEX format;
        uint32_t result;
    };
    WAVEFORMATEX badAlign = pcm_format(11025, 1, 16);
    // Mono 16-bit samples need a block of 2 bytes, so 4 contradicts the other fields.
    badAlign.nBlockAlign = 4;
    WAVEFORMATEX notPcm = pcm_format(11025, 1, 16);
    notPcm.wFormatTag = 3;
    const Case cases[] = {
        {pcm_format(11025, 1, 16), 0},
        {pcm_format(11025, 1, 24), WAVERR_BADFORMAT},
        {pcm_format(11025, 3, 16), WAVERR_BADFORMAT},
        {pcm_format(11025, 2, 16), WAVERR_BADFORMAT}, // the device is mono
        {pcm_format(44100, 1, 16), WAVERR_BADFORMAT},
        {pcm_format(0, 1, 8), WAVERR_BADFORMAT},
        {badAlign, WAVERR_BADFORMAT},
        {notPcm, WAVERR_BADFORMAT},
    };
    DevicePtr device = make(2, 8);
    for (const Case& c : cases) {
        EXPECT_EQ(waveOpenPlay(device.get(), &c.format), c.result)
            << c.format.nSamplesPerSec << " " << c.format.nChannels << " "
            << c.format.wBitsPerSample;
        // A refused open leaves neither a handle nor the open flag, so the same device can go on
        // to the next case.
        EXPECT_EQ(device->flags, c.result == 0 ? KLV_WAVE_OPEN : 0u);
        EXPECT_EQ(device->waveOut != 0, c.result == 0);
        waveClosePlay(device.get());
    }
    EXPECT_EQ(waveOpenPlay(device.get(), nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOpenPlay(nullptr, &cases[0].format), MMSYSERR_INVALPARAM);
}

int32_t count_sounds(void* context, const KLVHOSTEVENT* event) {
    // A sound event with empty text is the request to stop the sound; other events are not
    // counted.
    if (event->kind == KLV_EVENT_SOUND && event->text[0] == '\0') {
        ++*static_cast<int*>(context);
    }
    return 0;
}

TEST_F(WaveSim, ABusyDeviceIsTriedOnceMoreAfterStoppingTheSystemSound) {
    struct Case {
        uint32_t busyOpens;
        uint32_t result;
        int silencings;
    };
    // busyOpens is how many opens fail first. At 1 the retry succeeds after one silencing; at 2
    // the retry fails as well, and there is no third attempt or second silencing.
    for (const Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{2, MMSYSERR_ALLOCATED, 1}}) {
        int silencings = 0;
        KlvHost_SetPresenter(&count_sounds, &silencings);
        sim::DeviceSpec spec;
        spec.busyOpens = c.busyOpens;
        sim::set_devices(Direction::input, {spec});
        DevicePtr device = make(2, 8);
        const WAVEFORMATEX format = pcm_format(8000, 1, 8);
        EXPECT_EQ(waveOpenRecord(device.get(), &format), c.result) << c.busyOpens;
        EXPECT_EQ(silencings, c.silencings);
        EXPECT_EQ(device->flags, c.result == 0 ? KLV_WAVE_OPEN : 0u);
        if (c.result == 0) {
            EXPECT_EQ(waveOpenRecord(device.get(), &format), MMSYSERR_ALLOCATED); // open
        }
        waveCloseRecord(device.get());
        // The presenter holds a pointer to this round's silencings, so it has to be taken out
        // before that variable goes out of scope.
        KlvHost_SetPresenter(nullptr, nullptr);
    }
}

TEST_F(WaveSim, TheDriverComesFromTheEnvironmentBeforeTheSetting) {
    const WAVEFORMATEX format = pcm_format(8000, 1, 8);
    DevicePtr device = make(2, 8);
    char text[200];
    set_setting("WaveDriver", "none");
    EXPECT_EQ(waveOpenPlay(device.get(), &format), MMSYSERR_NODRIVER);
    EXPECT_GT(waveGetErrorText(text, sizeof text), 0u);
    EXPECT_NE(std::string(text).find("none"), std::string::npos) << text;
    setenv("KLV_WAVE_DRIVER", "sim", 1);
    // The setting still says none here, so the success shows that the environment variable is
    // looked at first. It also clears the error text.
    EXPECT_EQ(waveOpenPlay(device.get(), &format), 0u);
    EXPECT_EQ(waveGetErrorText(text, sizeof text), 0u);
    waveClosePlay(device.get());
    setenv("KLV_WAVE_DRIVER", "nonsense", 1);
    EXPECT_EQ(waveOpenPlay(device.get(), &format), MMSYSERR_NODRIVER);
    unsetenv("KLV_WAVE_DRIVER");
    set_setting("WaveDriver", "sim");
    device->deviceId = 1;
    EXPECT_EQ(waveOpenPlay(device.get(), &format), MMSYSERR_BADDEVICEID);
    device->deviceId = WAVE_MAPPER;
    EXPECT_EQ(waveOpenPlay(device.get(), &format), 0u);
    waveClosePlay(device.get());
}

TEST_F(WaveSim, ADeviceFailingPartWayReturnsEveryBufferAndTheTransferEnds) {
    DevicePtr device = make(4, 8);
    sim::Device* sd = open_play(device.get(), 0);
    klv::test::PlaybackFeeder feeder(device.get(), pattern_bytes(200, 3));
    window_->onNotice = &klv::test::PlaybackFeeder::refill;
    window_->context = &feeder;
    feeder.fill();
    sim::complete(sd, 1);
    take_notices();
    sim::fail(sd);
    size_t notices = 1;
    // The handler refills inside the pump, and settle then lets the failed device give those
    // buffers back. The limit of 100 rounds turns a transfer that does not end into a failure
    // instead of a hang.
    for (int round = 0; round < 100 && device->bytesToFinish != 0; ++round) {
        notices += take_notices().size();
        sim::settle(sd);
    }
    notices += take_notices().size();
    EXPECT_EQ(device->bytesToFinish, 0u);
    EXPECT_EQ(device->bytesToQueue, 0u);
    // 200 bytes in buffers of 8 are 25; the count began at 1 for the notification taken before the
    // failure.
    EXPECT_EQ(notices, 25u); // every buffer of the transfer came back once
    EXPECT_EQ(device->queuedBuffers, 0u);
    EXPECT_GT(device->gapCount, 0u); // what the host sees of the failure
    waveClosePlay(device.get());
}

TEST_F(WaveSim, ARecordingDeviceFailingPartWayReturnsEveryBufferWithWhatItHeld) {
    DevicePtr device = make(3, 8);
    sim::Device* sd = open_record(device.get(), 80);
    sim::feed(sd, pattern_bytes(80, 6));
    klv::test::RecordingCollector collector(device.get());
    window_->onNotice = &klv::test::RecordingCollector::collect;
    window_->context = &collector;
    for (int i = 0; i < 3; ++i) {
        RecordNextBuffer(device.get(), 1);
    }
    sim::complete(sd, 1);
    sim::fill_partly(sd, 3);
    sim::fail(sd);
    std::vector<uintptr_t> goesOn;
    // back() must not be called on an empty vector, so the empty test comes first. wParam 0 marks
    // the last buffer and ends the loop.
    for (int round = 0; round < 100 && (goesOn.empty() || goesOn.back() != 0); ++round) {
        for (const Notice& n : take_notices()) {
            goesOn.push_back(n.wParam);
        }
        sim::settle(sd);
    }
    EXPECT_EQ(goesOn.size(), 10u); // 80 bytes in buffers of 8, each back once
    EXPECT_EQ(goesOn.back(), 0u);
    EXPECT_EQ(collector.bytes.size(), 8u + 3u); // the full one and the one partly filled
    EXPECT_EQ(device->queuedBuffers, 0u);
    waveCloseRecord(device.get());
}

TEST_F(WaveSim, RecordingStartsWithTheFirstBufferAndDeliversWhatTheDeviceFilled) {
    DevicePtr device = make(3, 8);
    sim::Device* sd = open_record(device.get(), 30);
    const std::vector<uint8_t> fed = pattern_bytes(30, 4);
    sim::feed(sd, fed);
    klv::test::RecordingCollector collector(device.get());
    window_->onNotice = &klv::test::RecordingCollector::collect;
    window_->context = &collector;
    EXPECT_EQ(RecordNextBuffer(device.get(), 1), 0);
    EXPECT_TRUE(sim::started(sd));
    EXPECT_EQ(device->state, KLV_WAVE_STATE_RUNNING);
    RecordNextBuffer(device.get(), 1); // not the first: no second start
    RecordNextBuffer(device.get(), 0);
    EXPECT_EQ(device->queuedBuffers, 3u);
    std::vector<uintptr_t> goesOn;
    // Three buffers take 24 of the 30 bytes. Buffer 0 is handed over a second time while
    // notifications are handled, for the remaining 6.
    while (sim::queued(sd) != 0) {
        sim::complete(sd, 1);
        for (const Notice& n : take_notices()) {
            goesOn.push_back(n.wParam);
        }
    }
    EXPECT_EQ(collector.bytes, fed);
    EXPECT_EQ(goesOn, (std::vector<uintptr_t>{1, 1, 1, 0}));
    EXPECT_EQ(device->gapCount, 0u);
    EXPECT_EQ(device->headers[0]->header.dwBufferLength, 6u); // the last of 30 bytes
    waveCloseRecord(device.get());
}

TEST_F(WaveSim, ARecordingThatRanDryCountsAGapInTheCallback) {
    DevicePtr device = make(2, 8);
    sim::Device* sd = open_record(device.get(), 800);
    RecordNextBuffer(device.get(), 1);
    RecordNextBuffer(device.get(), 0);
    sim::complete(sd, 1); // one left in the device: above the threshold
    // No message has been pumped yet, so the count can have changed only in the completion itself.
    EXPECT_EQ(device->gapCount, 0u);
    sim::complete(sd, 1); // none left
    EXPECT_EQ(device->gapCount, 1u);
    EXPECT_EQ(device->state, KLV_WAVE_STATE_RESTART);
    take_notices();
    waveCloseRecord(device.get());
}

struct CloseInsideHandler {
    WaveDevice* device = nullptr;
    std::vector<uint32_t> recorded;
    std::vector<uintptr_t> goesOn;
    // Starts at 99 so that 0 afterwards proves the nested call took place.
    uint32_t nestedCloseResult = 99;
};

void close_again(void* context, const Notice& notice) {
    auto* c = static_cast<CloseInsideHandler*>(context);
    // Recording notifications carry the buffer's header in lParam, where playback ones carry the
    // bytes left.
    const auto* header = reinterpret_cast<const WAVEHDR*>(notice.lParam);
    c->recorded.push_back(header->dwBytesRecorded);
    c->goesOn.push_back(notice.wParam);
    EXPECT_EQ(RecordNextBuffer(c->device, 0), 0);
    c->nestedCloseResult = waveCloseRecord(c->device); // inside its own pump: nothing happens
    EXPECT_NE(c->device->flags & KLV_WAVE_OPEN, 0u);
}

TEST_F(WaveSim, ClosingARecordingDispatchesEveryQueuedBufferWithWhatItHolds) {
    DevicePtr device = make(4, 8);
    sim::Device* sd = open_record(device.get(), 800);
    sim::feed(sd, pattern_bytes(5, 5));
    for (int i = 0; i < 3; ++i) {
        RecordNextBuffer(device.get(), 1);
    }
    sim::fill_partly(sd, 5);
    CloseInsideHandler handler;
    handler.device = device.get();
    window_->onNotice = &close_again;
    window_->context = &handler;
    KlvHost_PostMessage(window_->handle(), 0x100, 0, 0); // a key press is dropped
    EXPECT_EQ(waveCloseRecord(device.get()), 0u);
    // The partly filled buffer comes first with its 5 bytes, then the two empty ones. wParam is 0
    // for the last although most of the 800 bytes were not recorded.
    EXPECT_EQ(handler.recorded, (std::vector<uint32_t>{5, 0, 0}));
    EXPECT_EQ(handler.goesOn, (std::vector<uintptr_t>{1, 1, 0}));
    EXPECT_EQ(handler.nestedCloseResult, 0u);
    EXPECT_EQ(device->flags, 0u);
    EXPECT_EQ(device->waveIn, 0u);
    EXPECT_EQ(device->queuedBuffers, 0u);
    KLVMSG left{};
    EXPECT_EQ(KlvHost_PeekMessage(&left, 0, 0, 0, KLV_PM_REMOVE), 0);
}

TEST_F(WaveSim, FreeingAnOpenDeviceClosesItAndDropsItsNotifications) {
    for (Direction direction : {Direction::output, Direction::input}) {
        WaveDevice* device = AllocWaveDevice(3, 8);
        window_->attach(device);
        sim::Device* sd =
            direction == Direction::output ? open_play(device, 100) : open_record(device, 100);
        for (int i = 0; i < 3; ++i) {
            direction == Direction::output ? PlayNextBuffer(device, 8)
                                           : RecordNextBuffer(device, 1);
        }
        // This completion leaves a notification in the queue that would outlive the device;
        // freeing has to remove it before the window can see it.
        sim::complete(sd, 1);
        FreeWaveDevice(device);
        EXPECT_EQ(sim::open_device(direction), nullptr);
        EXPECT_TRUE(take_notices().empty());
    }
}

} // namespace
