// Internals shared by the wave-device calls: fields changed on two threads, the gap test, the
// driver choice, opening and closing.
#pragma once

#include <atomic>
#include <cstdint>

#include "klv_wave.h"
#include "platform/audio_device.h"

namespace klv::device::wave {

// Fields that the device callback and the host's thread both touch are read and changed only
// through these, each change one atomic read-modify-write.
template <typename T> std::atomic_ref<T> shared(T& field) {
    static_assert(sizeof(T) == 4);
    return std::atomic_ref<T>(field);
}
template <typename T> T load(T& field) {
    return shared(field).load(std::memory_order_acquire);
}
template <typename T> void store(T& field, T value) {
    shared(field).store(value, std::memory_order_release);
}
// field -= amount, never below 0; returns the new value.
uint32_t take_off(uint32_t& field, uint32_t amount);

// Counts a gap when the device holds no more than `threshold` buffers (see the state table in
// klv_wave.h); `restart` lets a pending restart resume testing.
void gap_test(WaveDevice& device, bool restart, int32_t threshold);

// The driver and devices chosen by KLV_WAVE_DRIVER / KLV_WAVE_DEVICE, else by "WaveDriver" and
// "WaveDevice" of section "Kalvora" in the settings file.
platform::audio::DriverChoice driver_choice();

using platform::audio::Direction;
uint32_t open_device(WaveDevice* device, const WAVEFORMATEX* format, Direction direction);

// What happens to notifications still queued for the host when a device closes.
enum class PendingNotifications { remove, dispatch };
void close_device(WaveDevice& device, Direction direction, PendingNotifications pending);

// The completion callbacks, bound to a WaveDevice.
void play_done(void* context, WAVEHDR* header);
void record_data(void* context, WAVEHDR* header);

} // namespace klv::device::wave
