// The simulated wave driver, for tests. Nothing moves by itself: the test decides when buffers
// complete, what a recording receives, what position the device reports and when it fails. Each
// open device has its own thread on which buffers come back, as a real driver's would; every
// control call below has finished its work on that thread when it returns.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_device.h"

namespace klv::platform::audio::sim {

struct DeviceSpec {
    std::string name = "Simulated";
    uint32_t minRate = 8000;
    uint32_t maxRate = 48000;
    uint32_t maxChannels = 2;
    // The next opens that fail as busy (MMSYSERR_ALLOCATED).
    uint32_t busyOpens = 0;
};

// The devices the driver offers in a direction (one default device each until set).
void set_devices(Direction direction, std::vector<DeviceSpec> devices);
void restore_devices();

struct Device;
// The most recently opened device of a direction that is still open, or null.
Device* open_device(Direction direction);

size_t queued(Device* device);
// Returns the `count` oldest buffers (fewer when fewer are queued). Output: their bytes are
// appended to played(). Input: they are filled up from the fed bytes, as far as those reach.
void complete(Device* device, size_t count = 1);
// Input: moves up to `bytes` fed bytes into the oldest buffer without returning it.
void fill_partly(Device* device, uint32_t bytes);
// Input: bytes the device will record.
void feed(Device* device, std::span<const uint8_t> bytes);
void set_position(Device* device, Position position);
// The device fails: every queued buffer comes back now, and every later one as soon as queued.
void fail(Device* device);
// Waits until the device thread has returned what it owes (after fail).
void settle(Device* device);
std::vector<uint8_t> played(Device* device);
bool started(Device* device);
bool paused(Device* device);

} // namespace klv::platform::audio::sim
