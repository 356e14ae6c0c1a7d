// The common wave-device layer: header bookkeeping, driver choice and device names.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "klv_wave.h"
#include "platform/audio_device.h"
#include "platform/audio_driver.h"
#include "platform/audio_sim.h"

namespace {

namespace audio = klv::platform::audio;
using audio::Direction;
using audio::DriverChoice;

// The counter is atomic so the count stays right whichever thread the driver returns a header on.
struct Returns {
    std::atomic<int> count{0};
};
// The context is the pointer given to audio::open. The driver choice test passes nullptr there,
// which works only because each of those opens fails and no header is ever queued.
void count_return(void* context, WAVEHDR*) {
    ++static_cast<Returns*>(context)->count;
}

// The derived fields have to agree with the basic ones: one channel of 8 bits makes a 1-byte
// block, and 8000 blocks a second make 8000 bytes a second.
WAVEFORMATEX mono8() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.nAvgBytesPerSec = 8000;
    f.nBlockAlign = 1;
    f.wBitsPerSample = 8;
    return f;
}

// Takes one header through its whole life: refused while unprepared, then prepared, queued,
// returned by a reset and unprepared.
TEST(AudioDevice, HeadersMustBePreparedAndAreNeverQueuedTwice) {
    const DriverChoice sim{"sim", ""};
    Returns returns;
    uint32_t handle = 0;
    ASSERT_EQ(
        audio::open(sim, Direction::output, WAVE_MAPPER, mono8(), count_return, &returns, &handle),
        0u);
    ASSERT_NE(handle, 0u);
    uint8_t data[16] = {};
    WAVEHDR header{};
    header.lpData = data;
    header.dwBufferLength = sizeof data;
    EXPECT_EQ(audio::queue(handle, &header), WAVERR_UNPREPARED);
    EXPECT_EQ(audio::prepare(handle, &header), 0u);
    EXPECT_EQ(audio::queue(handle, &header), 0u);
    // From here until the reset the device holds the header, so queueing, unpreparing or preparing
    // it again and closing the device all answer WAVERR_STILLPLAYING.
    EXPECT_TRUE(audio::held_by_device(header));
    EXPECT_EQ(audio::queue(handle, &header), WAVERR_STILLPLAYING);
    EXPECT_EQ(audio::unprepare(handle, &header), WAVERR_STILLPLAYING);
    EXPECT_EQ(audio::prepare(handle, &header), WAVERR_STILLPLAYING);
    EXPECT_EQ(audio::close(handle), WAVERR_STILLPLAYING);
    audio::sim::Device* device = audio::sim::open_device(Direction::output);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(audio::sim::paused(device));
    EXPECT_EQ(audio::pause(handle), 0u);
    EXPECT_TRUE(audio::sim::paused(device));
    EXPECT_EQ(audio::start(handle), 0u);
    EXPECT_FALSE(audio::sim::paused(device));
    // The reset hands the held header back through the callback. Its flags end as prepared and
    // done with no queued flag left, which is what lets unprepare and close succeed below.
    EXPECT_EQ(audio::reset(handle), 0u);
    EXPECT_EQ(returns.count, 1);
    EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(audio::reset(handle), 0u); // nothing left to return
    EXPECT_EQ(returns.count, 1);
    EXPECT_EQ(audio::unprepare(handle, &header), 0u);
    EXPECT_EQ(audio::close(handle), 0u);
    // After the close the handle is stale, and every call with it is refused, even with a header
    // that was valid before.
    for (uint32_t result : {audio::prepare(handle, &header), audio::queue(handle, &header),
                            audio::start(handle), audio::reset(handle), audio::close(handle)}) {
        EXPECT_EQ(result, MMSYSERR_INVALHANDLE);
    }
}

TEST(AudioDevice, DeviceNamesAreACommaSeparatedList) {
    struct Case {
        const char* list;
        std::vector<std::string> names;
    };
    // Names are split at commas and trimmed, blanks inside a name stay, and empty pieces are
    // dropped. The fallback stands in only when nothing is left, as with " , ,".
    const Case cases[] = {
        {"", {"fallback"}},
        {" , ,", {"fallback"}},
        {"hw:1", {"hw:1"}},
        {" a , b c,,d ", {"a", "b c", "d"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audio::device_names(DriverChoice{"", c.list}, "fallback"), c.names) << c.list;
    }
}

TEST(AudioDevice, TheChoiceNamesTheDriver) {
    // The second simulated device is given the rate 11025, which comes back as its minRate. Device
    // numbers start at 0, so 2 is the first one out of range.
    audio::sim::set_devices(Direction::input, {audio::sim::DeviceSpec{"One"}, {"Two", 11025}});
    const DriverChoice sim{"simulated", ""};
    EXPECT_EQ(audio::device_count(sim, Direction::input), 2u);
    audio::DeviceCaps caps{};
    EXPECT_EQ(audio::device_caps(sim, Direction::input, 1, &caps), 0u);
    EXPECT_STREQ(caps.name, "Two");
    EXPECT_EQ(caps.minRate, 11025u);
    EXPECT_EQ(audio::device_caps(sim, Direction::input, 2, &caps), MMSYSERR_BADDEVICEID);
    // The device list outlives this test, so it is put back for the tests that follow.
    audio::sim::restore_devices();

    for (const char* name : {"none", "jack?"}) {
        const DriverChoice other{name, ""};
        EXPECT_EQ(audio::device_count(other, Direction::output), 0u) << name;
        EXPECT_EQ(audio::device_caps(other, Direction::output, 0, &caps), MMSYSERR_NODRIVER);
        // Starts as 7 so the check below proves that a failed open itself sets the handle to 0.
        uint32_t handle = 7;
        EXPECT_EQ(audio::open(other, Direction::output, 0, mono8(), count_return, nullptr, &handle),
                  MMSYSERR_NODRIVER);
        EXPECT_EQ(handle, 0u);
        EXPECT_FALSE(audio::last_error_text().empty());
    }
    // Checked only where an ALSA driver is present. The list "x, y" counts as two devices, while
    // an empty list still counts as one.
    if (audio::alsa_driver() != nullptr) {
        EXPECT_EQ(audio::device_count(DriverChoice{"", "x, y"}, Direction::output), 2u);
        EXPECT_EQ(audio::device_count(DriverChoice{"alsa", ""}, Direction::output), 1u);
    }
}

} // namespace
