// Wave devices: open by number with a completion callback and context, prepare and unprepare
// buffer headers, queue (write or add), start, pause, reset, position, close.
//
// Results are the multimedia result codes of klv_wave.h. Every buffer that queue() accepts comes
// back exactly once through the callback, on the driver's thread: when it is played or filled,
// when the device is reset (reset returns only after every queued buffer is back), and when the
// device fails part-way (then it comes back at once, with what it holds). The callback gets the
// header with WHDR_INQUEUE already cleared and WHDR_DONE set.
#pragma once

#include <cstdint>
#include <string>

#include "klv_wave.h"

namespace klv::platform::audio {

enum class Direction : uint8_t { output, input };

using BufferDone = void (*)(void* context, WAVEHDR* header);

// Which driver and devices: names as in the environment and the settings ("" = automatic: the
// real driver when it can open a device) and a comma-separated device-name list.
struct DriverChoice {
    std::string driver;
    std::string devices;
};

struct DeviceCaps {
    char name[64];
    uint32_t minRate;
    uint32_t maxRate;
    uint32_t maxChannels;
};

enum class PositionUnit : uint8_t { bytes, samples };
struct Position {
    PositionUnit unit;
    uint32_t value;
};

uint32_t device_count(const DriverChoice& choice, Direction direction);
uint32_t device_caps(const DriverChoice& choice, Direction direction, uint32_t deviceId,
                     DeviceCaps* caps);

// Opens a device; *handle is a nonzero 32-bit handle on success, 0 otherwise. On failure the
// reason is kept for last_error_text.
uint32_t open(const DriverChoice& choice, Direction direction, uint32_t deviceId,
              const WAVEFORMATEX& format, BufferDone callback, void* context, uint32_t* handle);
uint32_t prepare(uint32_t handle, WAVEHDR* header);
uint32_t unprepare(uint32_t handle, WAVEHDR* header);
uint32_t queue(uint32_t handle, WAVEHDR* header);
// Input: begins recording. Output: resumes after pause.
uint32_t start(uint32_t handle);
uint32_t pause(uint32_t handle);
uint32_t reset(uint32_t handle);
uint32_t position(uint32_t handle, Position* position);
// WAVERR_STILLPLAYING while buffers are queued.
uint32_t close(uint32_t handle);

// Whether the device still holds the buffer (safe on any thread).
bool held_by_device(const WAVEHDR& header);
// Stops a sound the system itself is playing, so that a busy device may be opened.
void stop_system_sound();

// The reason the calling thread's last open failed, "" after a successful one.
const std::string& last_error_text();

} // namespace klv::platform::audio
