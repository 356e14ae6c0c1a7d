// Wave playback and recording through ALSA without a sound card: the test's own ALSA
// configuration defines devices of the "file" plugin over the "null" device, which write what is
// played to a file and read what is recorded from one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "klv_host.h"
#include "klv_wave.h"
#include "platform/audio_driver.h"
#include "test_support.h"
#include "wave_host.h"

namespace {

using klv::test::NoticeWindow;
using klv::test::pattern_bytes;
using klv::test::pcm_format;

class WaveAlsa : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, but TearDown still runs, so it may only
        // undo things that are harmless to undo twice.
        if (klv::platform::audio::alsa_driver() == nullptr) {
            GTEST_SKIP() << "built without ALSA";
        }
        KlvHost_Reset();
        played_ = dir_.file("played.raw");
        fed_ = dir_.file("fed.raw");
        config_ = dir_.file("asound.conf");
        // The configuration text contains both file paths, so they have to be set first, and the
        // environment has to name the file before a test opens a device.
        klv::test::write_file_text(config_, klv::test::alsa_file_devices(played_, fed_));
        setenv("ALSA_CONFIG_PATH", config_.c_str(), 1);
        // No driver named: ALSA is the default. Device 0 plays, device 1 records.
        unsetenv("KLV_WAVE_DRIVER");
        setenv("KLV_WAVE_DEVICE", "klvplay, klvrec", 1);
    }
    void TearDown() override {
        unsetenv("ALSA_CONFIG_PATH");
        unsetenv("KLV_WAVE_DEVICE");
        KlvHost_Reset();
    }

    // Pumps the host's messages until `done` holds; false after five seconds.
    template <typename Done> bool pump_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            KlvHost_PumpMessages();
            if (done()) {
                return true;
            }
            // Gives the driver's thread time to finish buffers between two rounds of messages.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    klv::test::TempDir dir_;
    std::string played_, fed_, config_;
};

struct FormatCase {
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
    size_t bytes;
};
// The sizes leave a short last buffer of 4096 bytes. 50152 bytes need 13 buffers, more than the 4
// allocated, so buffers must be reused; 4113 bytes need 2 and 100 bytes fit in 1.
const FormatCase kFormats[] = {
    {44100, 2, 16, 4 * 4096 * 3 + 1000},
    {22050, 1, 8, 4096 + 17},
    {8000, 2, 8, 100},
};

TEST_F(WaveAlsa, ADocumentPlayedArrivesInTheFileBitExactly) {
    for (const FormatCase& c : kFormats) {
        // Output left by the previous format must not be mistaken for this one's.
        std::remove(played_.c_str());
        WaveDevice* device = AllocWaveDevice(4, 4096);
        ASSERT_NE(device, nullptr);
        NoticeWindow window;
        window.attach(device);
        device->deviceId = 0;
        device->maxPosition = INT32_MAX;
        const std::vector<uint8_t> document = pattern_bytes(c.bytes, c.rate);
        // The feeder enters the document's length in the device, so it is created before the
        // device is opened; the first fill has to wait until after.
        klv::test::PlaybackFeeder feeder(device, document);
        window.onNotice = &klv::test::PlaybackFeeder::refill;
        window.context = &feeder;
        const WAVEFORMATEX format = pcm_format(c.rate, c.channels, c.bits);
        ASSERT_EQ(waveOpenPlay(device, &format), 0u) << c.rate;
        feeder.fill();
        // Playback is over when the latest notice has both parameters 0; a wParam of 1 asks the
        // feeder for more data.
        EXPECT_TRUE(pump_until([&] {
            return !window.notices.empty() && window.notices.back().lParam == 0 &&
                   window.notices.back().wParam == 0;
        })) << c.rate;
        // One notice arrives per buffer, the last one included: (50152 + 4095) / 4096 = 13. The
        // position counts frames, here 50152 / 4 = 12538.
        EXPECT_EQ(window.notices.size(), (c.bytes + 4095) / 4096);
        EXPECT_EQ(waveGetCurrPlayPos(device, 0),
                  static_cast<int32_t>(c.bytes / format.nBlockAlign));
        // The file is compared only after the close, when nothing more can be written to it.
        EXPECT_EQ(waveClosePlay(device), 0u);
        FreeWaveDevice(device);
        EXPECT_EQ(klv::test::read_file_bytes(played_), document) << c.rate;
    }
}

TEST_F(WaveAlsa, ARecordingHoldsWhatTheDeviceWasFed) {
    for (const FormatCase& c : kFormats) {
        const std::vector<uint8_t> fed = pattern_bytes(c.bytes, c.rate + 1);
        klv::test::write_file_bytes(fed_, fed);
        WaveDevice* device = AllocWaveDevice(3, 4096);
        ASSERT_NE(device, nullptr);
        NoticeWindow window;
        window.attach(device);
        device->deviceId = 1;
        device->bytesToFinish = static_cast<uint32_t>(c.bytes);
        device->bytesToQueue = static_cast<uint32_t>(c.bytes);
        klv::test::RecordingCollector collector(device);
        window.onNotice = &klv::test::RecordingCollector::collect;
        window.context = &collector;
        const WAVEFORMATEX format = pcm_format(c.rate, c.channels, c.bits);
        ASSERT_EQ(waveOpenRecord(device, &format), 0u) << c.rate;
        // The argument 1 starts the recording, while the collector passes 0 when it hands a buffer
        // back to a running one. All three buffers are queued before the first messages are
        // pumped.
        RecordNextBuffer(device, 1);
        RecordNextBuffer(device, 1);
        RecordNextBuffer(device, 1);
        // Only wParam tells the end here, because lParam carries the buffer's header even in the
        // last notice.
        EXPECT_TRUE(pump_until([&] {
            return !window.notices.empty() && window.notices.back().wParam == 0;
        })) << c.rate;
        EXPECT_EQ(waveCloseRecord(device), 0u);
        FreeWaveDevice(device);
        EXPECT_EQ(collector.bytes, fed) << c.rate;
    }
}

TEST_F(WaveAlsa, ClosingWhileBuffersAreQueuedReturnsThemAll) {
    // Recording that is never started keeps every buffer queued until the close.
    klv::test::write_file_bytes(fed_, pattern_bytes(1000, 7));
    WaveDevice* device = AllocWaveDevice(4, 256);
    ASSERT_NE(device, nullptr);
    NoticeWindow window;
    window.attach(device);
    device->deviceId = 1;
    device->bytesToFinish = 100000;
    device->bytesToQueue = 100000;
    const WAVEFORMATEX format = pcm_format(8000, 1, 8);
    ASSERT_EQ(waveOpenRecord(device, &format), 0u);
    for (int i = 0; i < 4; ++i) {
        RecordNextBuffer(device, 0);
    }
    EXPECT_EQ(waveCloseRecord(device), 0u);
    // No messages are pumped in this test, so all four notices must have arrived by the time the
    // close returns.
    ASSERT_EQ(window.notices.size(), 4u);
    EXPECT_EQ(window.notices.back().wParam, 0u);
    // The notices point to headers that belong to the device, so they are read before it is freed.
    for (const klv::test::Notice& n : window.notices) {
        EXPECT_EQ(reinterpret_cast<const WAVEHDR*>(n.lParam)->dwBytesRecorded, 0u);
    }
    FreeWaveDevice(device);
}

TEST_F(WaveAlsa, WithoutAnyDeviceOpeningFailsAtOnceWithAReason) {
    // A configuration without devices also lacks "default", the name that is tried when none is
    // set and that the error text has to mention.
    klv::test::write_file_text(config_, "# no devices\n");
    unsetenv("KLV_WAVE_DEVICE");
    WaveDevice* device = AllocWaveDevice(2, 256);
    ASSERT_NE(device, nullptr);
    const WAVEFORMATEX format = pcm_format(44100, 2, 16);
    EXPECT_EQ(waveOpenPlay(device, &format), MMSYSERR_NODRIVER);
    // A failed open leaves no flags and no handle behind, so the device can be opened again or
    // freed without a close.
    EXPECT_EQ(device->flags, 0u);
    EXPECT_EQ(device->waveOut, 0u);
    char text[300];
    EXPECT_GT(waveGetErrorText(text, sizeof text), 0u);
    EXPECT_NE(std::string(text).find("\"default\""), std::string::npos) << text;
    EXPECT_EQ(waveOpenRecord(device, &format), MMSYSERR_NODRIVER);
    FreeWaveDevice(device);
}

} // namespace
