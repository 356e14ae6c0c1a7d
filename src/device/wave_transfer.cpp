// Handing buffers to the device, the completion callbacks and the gap test.
#include "device/wave_device.h"
#include "klv_wave.h"
#include "platform/ui_model.h"

namespace klv::device::wave {

namespace audio = platform::audio;

uint32_t take_off(uint32_t& field, uint32_t amount) {
    auto value = shared(field);
    uint32_t old = value.load(std::memory_order_acquire);
    uint32_t next = 0;
    do {
        next = old > amount ? old - amount : 0;
    } while (!value.compare_exchange_weak(old, next, std::memory_order_acq_rel));
    return next;
}

namespace {
// Moves state from `from` to `to` unless another thread changed it in the meantime.
bool change_state(WaveDevice& device, int32_t from, int32_t to) {
    return shared(device.state).compare_exchange_strong(from, to, std::memory_order_acq_rel);
}
} // namespace

void gap_test(WaveDevice& device, bool restart, int32_t threshold) {
    const int32_t state = load(device.state);
    if (state == KLV_WAVE_STATE_IDLE) {
        return;
    }
    if (state == KLV_WAVE_STATE_RESTART) {
        if (restart) {
            change_state(device, KLV_WAVE_STATE_RESTART, KLV_WAVE_STATE_RUNNING);
        }
        return;
    }
    int32_t held = 0;
    for (uint32_t k = 0; k < device.bufferCount; ++k) {
        held += audio::held_by_device(device.headers[k]->header) ? 1 : 0;
    }
    // While recording, the callback and the host's next hand-over may both find the device dry:
    // only the one that ends the running state counts the gap, and a close that made the detector
    // idle meanwhile stays idle.
    if (held > threshold || !change_state(device, KLV_WAVE_STATE_RUNNING, KLV_WAVE_STATE_RESTART)) {
        return;
    }
    shared(device.gapCount).fetch_add(1, std::memory_order_acq_rel);
    shared(device.gapCountTotal).fetch_add(1, std::memory_order_acq_rel);
}

void play_done(void* context, WAVEHDR*) {
    WaveDevice& device = *static_cast<WaveDevice*>(context);
    const uint32_t left = take_off(device.bytesToFinish, device.bufferBytes);
    const bool more = load(device.bytesToQueue) != 0;
    platform::ui::post_message(device.notifyWindow, device.notifyMessage, more ? 1u : 0u,
                               static_cast<intptr_t>(left));
    shared(device.queuedBuffers).fetch_sub(1, std::memory_order_acq_rel);
}

void record_data(void* context, WAVEHDR* header) {
    WaveDevice& device = *static_cast<WaveDevice*>(context);
    const uint32_t left = take_off(device.bytesToFinish, device.bufferBytes);
    const bool closing = (load(device.flags) & KLV_WAVE_CLOSING_RECORD) != 0;
    const bool goesOn = left != 0 && (!closing || load(device.queuedBuffers) != 1);
    if (goesOn) {
        gap_test(device, false, device.recordGapThreshold);
    }
    platform::ui::post_message(device.notifyWindow, device.notifyMessage, goesOn ? 1u : 0u,
                               reinterpret_cast<intptr_t>(header));
    shared(device.queuedBuffers).fetch_sub(1, std::memory_order_acq_rel);
}

namespace {

// The buffer handed over next, or null when it cannot be: the device is not open in this
// direction, nothing is left to hand over, or the device still holds that buffer (handing it in
// again would queue it twice).
WaveBuffer* next_free_buffer(WaveDevice* device, KLVHANDLE handle) {
    if (device == nullptr || handle == 0 || (load(device->flags) & KLV_WAVE_OPEN) == 0 ||
        load(device->bytesToQueue) == 0 || device->nextBuffer >= device->bufferCount) {
        return nullptr;
    }
    WaveBuffer* buffer = device->headers[device->nextBuffer];
    return audio::held_by_device(buffer->header) ? nullptr : buffer;
}

// Takes this buffer's share off bytesToQueue; the last buffer is shortened to what is left.
void take_share(WaveDevice& device, KLVHANDLE handle, WAVEHDR& header, uint32_t toQueue) {
    if (toQueue <= device.bufferBytes) {
        store(device.bytesToQueue, 0u);
        audio::unprepare(handle, &header);
        header.dwBufferLength = toQueue;
        audio::prepare(handle, &header);
    } else {
        store(device.bytesToQueue, toQueue - device.bufferBytes);
    }
}

void advance(WaveDevice& device) {
    device.nextBuffer = device.nextBuffer + 1 == device.bufferCount ? 0 : device.nextBuffer + 1;
}

// Hands the header to the device, counted as queued first so that its completion never finds
// the count short. A refused buffer is not counted; the caller restores what it changed.
bool hand_over(WaveDevice& device, KLVHANDLE handle, WAVEHDR& header, uint32_t* before) {
    *before = shared(device.queuedBuffers).fetch_add(1, std::memory_order_acq_rel);
    if (audio::queue(handle, &header) == MMSYSERR_NOERROR) {
        return true;
    }
    shared(device.queuedBuffers).fetch_sub(1, std::memory_order_acq_rel);
    return false;
}

} // namespace

} // namespace klv::device::wave

using namespace klv::device::wave;

KLVAPI uint8_t* GetWavePreBuffPtr(WaveDevice* device) noexcept {
    if (device == nullptr || device->nextBuffer >= device->bufferCount) {
        return nullptr;
    }
    return device->headers[device->nextBuffer]->data;
}

KLVAPI int32_t PlayNextBuffer(WaveDevice* device, uint32_t bytes) noexcept {
    WaveBuffer* buffer = next_free_buffer(device, device == nullptr ? 0 : device->waveOut);
    if (buffer == nullptr) {
        return 0;
    }
    const KLVHANDLE handle = device->waveOut;
    const uint32_t queuedBefore = load(device->bytesToQueue);
    uint32_t toQueue = queuedBefore;
    uint32_t finishChange = 0;
    if (bytes != device->bufferBytes) {
        // The data ends with this buffer.
        if (bytes != toQueue) {
            finishChange = bytes - toQueue;
            shared(device->bytesToFinish).fetch_add(finishChange, std::memory_order_acq_rel);
        }
        toQueue = bytes;
    }
    take_share(*device, handle, buffer->header, toQueue);
    gap_test(*device, true, device->playGapThreshold);
    uint32_t before = 0;
    if (!hand_over(*device, handle, buffer->header, &before)) {
        store(device->bytesToQueue, queuedBefore);
        shared(device->bytesToFinish).fetch_sub(finishChange, std::memory_order_acq_rel);
        return 0;
    }
    advance(*device);
    const uint32_t queued = load(device->queuedBuffers);
    return queued >= device->bufferCount ? 0 : static_cast<int32_t>(device->bufferCount - queued);
}

KLVAPI int32_t RecordNextBuffer(WaveDevice* device, int32_t start) noexcept {
    if (device == nullptr || (load(device->flags) & KLV_WAVE_CLOSING_RECORD) != 0) {
        return 0;
    }
    WaveBuffer* buffer = next_free_buffer(device, device->waveIn);
    if (buffer == nullptr) {
        return 0;
    }
    const KLVHANDLE handle = device->waveIn;
    const uint32_t queuedBefore = load(device->bytesToQueue);
    take_share(*device, handle, buffer->header, queuedBefore);
    gap_test(*device, true, device->recordGapThreshold);
    uint32_t before = 0;
    if (!hand_over(*device, handle, buffer->header, &before)) {
        store(device->bytesToQueue, queuedBefore);
        return 0;
    }
    advance(*device);
    if (before == 0 && start != 0) {
        audio::start(handle);
        store(device->state, KLV_WAVE_STATE_RUNNING);
    }
    return 0;
}
