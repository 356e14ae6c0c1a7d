// Play and record positions in sample frames, smoothed with the millisecond clock.
#include <algorithm>
#include <limits>

#include "device/wave_device.h"
#include "klv_clock.h"
#include "klv_wave.h"

namespace {

namespace audio = klv::platform::audio;

// Turns the device's position into sample frames that never run backwards within one opening. The
// position is handled as a signed byte count: read from the driver, advanced by the clock while
// the driver's value stands still, shifted by the offset, limited, and finally divided into
// frames. The last position, its time and the last reported value live in the device, so each call
// builds on the one before.
int32_t saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The device's byte position; the last one seen (0 before any) when the device is not asked or
// cannot answer.
int32_t raw_position(const WaveDevice& device, KLVHANDLE handle, bool estimateOnly) {
    const int32_t last = std::max(device.lastDevicePos, 0);
    audio::Position position{};
    if (estimateOnly || audio::position(handle, &position) != MMSYSERR_NOERROR) {
        return last;
    }
    uint32_t bytes = position.value;
    if (position.unit == audio::PositionUnit::samples) {
        // A count of 1000 at 16-bit stereo becomes 1000 * 2 * 2 = 4000 bytes.
        bytes = position.value * device.channels * (device.bitsPerSample / 8);
    }
    return static_cast<int32_t>(bytes);
}

int32_t current_position(WaveDevice* device, KLVHANDLE handle, bool estimateOnly, bool limited) {
    if (device == nullptr || device->channels == 0) {
        return 0;
    }
    int64_t p = raw_position(*device, handle, estimateOnly);
    if (device->smoothPosition != 0 || estimateOnly) {
        const auto now = static_cast<int32_t>(KvGetMillisec());
        // A new driver value becomes the base for later estimates and restarts the clock. With
        // estimateOnly the raw value equals the stored one, so only the very first call comes
        // through here, with a base of 0.
        if (device->lastDevicePos < 0 || device->lastDevicePos != p) {
            device->lastDeviceTime = now;
            device->lastDevicePos = static_cast<int32_t>(p);
        } else {
            // Differences of clock readings wrap like the clock itself.
            const int64_t elapsed = static_cast<int32_t>(
                static_cast<uint32_t>(now) - static_cast<uint32_t>(device->lastDeviceTime));
            // At 44100 Hz, 10 ms gives 441 samples; 16-bit stereo makes that 882 and then 1764
            // bytes. The 64-bit product cannot overflow.
            int64_t samples = int64_t{device->samplesPerSec} * elapsed / 1000;
            if (device->bitsPerSample == 16) {
                samples *= 2;
            }
            p += int64_t{device->channels} * samples;
        }
    }
    p += device->positionOffset;
    // A negative offset could push the position below the start.
    p = std::max<int64_t>(p, 0);
    if (limited) {
        p = std::min<int64_t>(p, device->maxPosition);
    }
    int32_t reported = saturate(p);
    // An estimate can run ahead of the driver. If 5764 was reported and the driver then says 5200,
    // 5764 is repeated until the position passes it.
    if (reported < device->lastReportedPos) {
        reported = device->lastReportedPos;
    } else {
        device->lastReportedPos = reported;
    }
    // Bytes become frames in two divisions: 1764 / 2 channels / 2 bytes = 441.
    uint32_t frames = static_cast<uint32_t>(std::max(reported, 0)) / device->channels;
    if (device->bitsPerSample == 16) {
        frames /= 2;
    }
    return static_cast<int32_t>(frames);
}

} // namespace

// Playing is capped at maxPosition, recording is not. A null device yields 0.
KLVAPI int32_t waveGetCurrPlayPos(WaveDevice* device, int32_t estimateOnly) noexcept {
    return current_position(device, device == nullptr ? 0 : device->waveOut, estimateOnly != 0,
                            true);
}

KLVAPI int32_t waveGetCurrRecordPos(WaveDevice* device, int32_t estimateOnly) noexcept {
    return current_position(device, device == nullptr ? 0 : device->waveIn, estimateOnly != 0,
                            false);
}
