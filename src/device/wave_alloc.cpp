// Allocating and freeing a wave device with its buffer blocks and data areas.
#include <algorithm>

#include "device/wave_device.h"
#include "klv_settings.h"
#include "klv_wave.h"
#include "platform/heap.h"

namespace {

using klv::platform::global_alloc_locked;
using klv::platform::global_free_locked;

void release(WaveDevice* device) {
    for (WaveBuffer* buffer : device->headers) {
        if (buffer != nullptr) {
            global_free_locked(buffer->data);
            global_free_locked(buffer);
        }
    }
    global_free_locked(device);
}

} // namespace

KLVAPI WaveDevice* AllocWaveDevice(uint32_t count, uint32_t bufferBytes) noexcept {
    if (bufferBytes == 0) {
        return nullptr;
    }
    count = std::clamp<uint32_t>(count, 2, KLV_WAVE_MAX_BUFFERS);
    auto* device = static_cast<WaveDevice*>(global_alloc_locked(sizeof(WaveDevice)));
    if (device == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        device->headers[i] = static_cast<WaveBuffer*>(global_alloc_locked(sizeof(WaveBuffer)));
        if (device->headers[i] == nullptr) {
            release(device);
            return nullptr;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        device->headers[i]->data = static_cast<uint8_t*>(global_alloc_locked(bufferBytes));
        if (device->headers[i]->data == nullptr) {
            release(device);
            return nullptr;
        }
    }
    device->bufferBytes = bufferBytes;
    device->bufferCount = count;
    device->playGapThreshold = KvGetMetric(998);
    device->recordGapThreshold = KvGetMetric(999);
    return device;
}

KLVAPI void FreeWaveDevice(WaveDevice* device) noexcept {
    if (device == nullptr) {
        return;
    }
    // A device freed while open would be written by its driver after the free, and notifications
    // carrying its headers would reach the host: close it, dropping those notifications.
    using namespace klv::device::wave;
    if ((load(device->flags) & KLV_WAVE_OPEN) != 0) {
        close_device(*device, device->waveOut != 0 ? Direction::output : Direction::input,
                     PendingNotifications::remove);
    }
    release(device);
}
