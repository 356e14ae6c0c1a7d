// The common wave-device layer: handles, header bookkeeping, and dispatch to the chosen driver.
#include "platform/audio_device.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/audio_driver.h"
#include "platform/ui_model.h"

namespace klv::platform::audio {

namespace {

// The sink sits inside the entry because the driver keeps using its address after open, for as
// long as buffers can come back. It must stay at one place in memory until the driver has closed
// the device.
struct OpenDevice {
    const AudioDriver* driver = nullptr;
    void* device = nullptr;
    Direction direction = Direction::output;
    BufferSink sink;
};

// The mutex guards the map and the counter, not the devices. Driver calls run after it is
// released, so a reset that blocks on one device does not hold up the others.
struct HandleTable {
    std::mutex mutex;
    uint32_t lastHandle = 0;
    std::unordered_map<uint32_t, std::unique_ptr<OpenDevice>> devices;
};

HandleTable& table() {
    static HandleTable handles;
    return handles;
}

// The open device of a handle; it stays valid until close, which only its opener calls.
OpenDevice* find(uint32_t handle) {
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.devices.find(handle);
    return it == t.devices.end() ? nullptr : it->second.get();
}

// The opener and the driver's thread both change the flags word of a header, which is a plain
// integer, so each access here goes through an atomic reference.
std::atomic_ref<uint32_t> flags_of(WAVEHDR& header) {
    return std::atomic_ref<uint32_t>(header.dwFlags);
}

uint32_t flags_now(const WAVEHDR& header) {
    // atomic_ref needs a mutable object; reading does not change it.
    return flags_of(const_cast<WAVEHDR&>(header)).load(std::memory_order_acquire);
}

// One text per thread: a failed open is explained to the thread that called it, and an open on
// another thread cannot overwrite it.
std::string& error_text() {
    thread_local std::string text;
    return text;
}

} // namespace

// Drivers call this once for each queued header they give up. The flags change before the callback
// runs, so the callback may queue the same header again.
void buffer_done(BufferSink& sink, WAVEHDR* header) {
    auto flags = flags_of(*header);
    uint32_t old = flags.load(std::memory_order_relaxed);
    // A failed exchange reloads the old value, so other bits survive: prepared plus in-queue
    // becomes prepared plus done.
    while (!flags.compare_exchange_weak(old, (old & ~WHDR_INQUEUE) | WHDR_DONE,
                                        std::memory_order_acq_rel)) {
    }
    sink.queued.fetch_sub(1, std::memory_order_acq_rel);
    sink.callback(sink.context, header);
}

bool held_by_device(const WAVEHDR& header) {
    return (flags_now(header) & WHDR_INQUEUE) != 0;
}

void stop_system_sound() {
    ui::play_sound(nullptr, 0);
}

const std::string& last_error_text() {
    return error_text();
}

// The derived fields must agree with the basic ones. For 16-bit stereo at 44100 Hz the block is 2
// * 16 / 8 = 4 bytes and the byte rate 176400. A format that passes has a non-zero block size and
// rate, which the ALSA driver divides by.
bool plain_pcm(const WAVEFORMATEX& format) {
    const uint32_t bits = format.wBitsPerSample;
    return format.wFormatTag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16) &&
           format.nChannels >= 1 && format.nSamplesPerSec >= 1 &&
           format.nBlockAlign == format.nChannels * bits / 8 &&
           format.nAvgBytesPerSec == format.nSamplesPerSec * format.nBlockAlign;
}

// The error stays local, so counting devices leaves the text of the last open untouched.
uint32_t device_count(const DriverChoice& choice, Direction direction) {
    std::string error;
    const AudioDriver* driver = chosen_driver(choice, &error);
    return driver == nullptr ? 0 : driver->count(choice, direction);
}

uint32_t device_caps(const DriverChoice& choice, Direction direction, uint32_t deviceId,
                     DeviceCaps* caps) {
    std::string error;
    const AudioDriver* driver = chosen_driver(choice, &error);
    if (driver == nullptr) {
        return MMSYSERR_NODRIVER;
    }
    if (caps == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *caps = DeviceCaps{};
    return driver->caps(choice, direction, deviceId == WAVE_MAPPER ? 0 : deviceId, caps);
}

uint32_t open(const DriverChoice& choice, Direction direction, uint32_t deviceId,
              const WAVEFORMATEX& format, BufferDone callback, void* context, uint32_t* handle) {
    *handle = 0;
    std::string& error = error_text();
    error.clear();
    const AudioDriver* driver = chosen_driver(choice, &error);
    if (driver == nullptr) {
        return MMSYSERR_NODRIVER;
    }
    auto entry = std::make_unique<OpenDevice>();
    entry->driver = driver;
    entry->direction = direction;
    entry->sink.callback = callback;
    entry->sink.context = context;
    const OpenRequest request{direction, deviceId == WAVE_MAPPER ? 0 : deviceId, format,
                              entry->sink};
    const uint32_t result = driver->open(choice, request, &entry->device, &error);
    if (result != MMSYSERR_NOERROR) {
        if (error.empty()) {
            error = "the wave device cannot be opened";
        }
        return result;
    }
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    // Zero is never given out, as it marks a failed open. After 4294967295 the counter wraps to 0,
    // skips it and tries 1, passing over handles still open. A closed number is not reused before
    // that wrap.
    do {
        ++t.lastHandle;
    } while (t.lastHandle == 0 || t.devices.contains(t.lastHandle));
    *handle = t.lastHandle;
    // Moving the pointer leaves the entry where it is, so the sink address the driver holds stays
    // valid.
    t.devices.emplace(t.lastHandle, std::move(entry));
    return MMSYSERR_NOERROR;
}

uint32_t prepare(uint32_t handle, WAVEHDR* header) {
    if (find(handle) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (header == nullptr || header->lpData == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (held_by_device(*header)) {
        return WAVERR_STILLPLAYING;
    }
    flags_of(*header).fetch_or(WHDR_PREPARED, std::memory_order_acq_rel);
    return MMSYSERR_NOERROR;
}

uint32_t unprepare(uint32_t handle, WAVEHDR* header) {
    if (find(handle) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (header == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    if (held_by_device(*header)) {
        return WAVERR_STILLPLAYING;
    }
    flags_of(*header).fetch_and(~WHDR_PREPARED, std::memory_order_acq_rel);
    return MMSYSERR_NOERROR;
}

uint32_t queue(uint32_t handle, WAVEHDR* header) {
    OpenDevice* open = find(handle);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (header == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    auto flags = flags_of(*header);
    uint32_t old = flags.load(std::memory_order_acquire);
    // Test and change are one atomic step: when two threads queue the same header, one gets
    // WAVERR_STILLPLAYING.
    do {
        if ((old & WHDR_PREPARED) == 0) {
            return WAVERR_UNPREPARED;
        }
        if ((old & WHDR_INQUEUE) != 0) {
            return WAVERR_STILLPLAYING;
        }
    } while (!flags.compare_exchange_weak(old, (old & ~WHDR_DONE) | WHDR_INQUEUE,
                                          std::memory_order_acq_rel));
    header->lpNext = nullptr;
    // Input drivers append at this count, so it must be zero before the driver sees the header.
    if (open->direction == Direction::input) {
        header->dwBytesRecorded = 0;
    }
    // Counted before the hand-over, because the driver's thread may finish the buffer before queue
    // returns.
    open->sink.queued.fetch_add(1, std::memory_order_acq_rel);
    open->driver->queue(open->device, header);
    return MMSYSERR_NOERROR;
}

namespace {
template <void (*const AudioDriver::*Operation)(void*)> uint32_t device_call(uint32_t handle) {
    OpenDevice* open = find(handle);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    (open->driver->*Operation)(open->device);
    return MMSYSERR_NOERROR;
}
} // namespace

uint32_t start(uint32_t handle) {
    return device_call<&AudioDriver::start>(handle);
}
uint32_t pause(uint32_t handle) {
    return device_call<&AudioDriver::pause>(handle);
}
// The ALSA driver returns from this only after its thread has handed back the buffers it held, so
// that thread's callback must not call it.
uint32_t reset(uint32_t handle) {
    return device_call<&AudioDriver::reset>(handle);
}

uint32_t position(uint32_t handle, Position* position) {
    OpenDevice* open = find(handle);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (position == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *position = open->driver->position(open->device);
    return MMSYSERR_NOERROR;
}

// Refused while buffers are out, so the opener resets first or waits for them.
uint32_t close(uint32_t handle) {
    OpenDevice* open = find(handle);
    if (open == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (open->sink.queued.load(std::memory_order_acquire) != 0) {
        return WAVERR_STILLPLAYING;
    }
    // The driver closes first, while the sink still exists; ALSA joins its thread here. Only then
    // may the entry be erased.
    open->driver->close(open->device);
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    t.devices.erase(handle);
    return MMSYSERR_NOERROR;
}

} // namespace klv::platform::audio
