// Opening and closing wave devices, and the choice of driver.
#include <algorithm>
#include <cstdlib>
#include <span>

#include "device/wave_device.h"
#include "frame/settings.h"
#include "klv_wave.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/ui_model.h"

namespace klv::device::wave {

namespace audio = platform::audio;

namespace {

// Opens a wave device for one direction, readies its buffers and resets its position and gap
// state; closing undoes this in reverse. The driver choice comes from environment variables first,
// with an empty one treated as unset, then from the settings file. The open flag is set last and
// cleared last, and the other wave calls test it before touching the driver's buffers. The
// exported calls wrap these steps, turning exceptions on opening into an error code and making a
// close of an unopened device do nothing.
std::string chosen(const char* variable, const char* key) {
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
        return value;
    }
    char text[512];
    platform::profile_get_string(frame::kSectionKalvora, key, "", text, frame::kSettingsFile);
    return text;
}

// What the kernel's position arithmetic can take: 8- or 16-bit PCM, mono or stereo.
bool kernel_format(const WAVEFORMATEX& format) {
    return format.wFormatTag == WAVE_FORMAT_PCM &&
           (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) &&
           (format.nChannels == 1 || format.nChannels == 2) && format.nSamplesPerSec != 0;
}

KLVHANDLE& handle_of(WaveDevice& device, Direction direction) {
    return direction == Direction::output ? device.waveOut : device.waveIn;
}

// The count lets a failed open undo just the headers already prepared, while a normal close passes
// the full buffer count.
void unprepare_first(WaveDevice& device, KLVHANDLE handle, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        audio::unprepare(handle, &device.headers[k]->header);
    }
}

bool keyboard_message(uint32_t message) {
    return message >= 0x100 && message <= 0x108;
}
bool dropped_mouse_message(uint32_t message) {
    return message >= 0x200 && message <= 0x209 && message != 0x202 && message != 0x205 &&
           message != 0x208;
}

// Dispatches every message of the calling thread, so the host's handlers store the returned
// recording buffers; keyboard input and mouse input other than button releases is dropped.
void pump_for_close() {
    KLVMSG message{};
    // Messages are removed as they are read, so one that is not dispatched here is lost to the
    // host.
    while (platform::ui::peek_message(&message, 0, 0, 0, true)) {
        if (!keyboard_message(message.message) && !dropped_mouse_message(message.message)) {
            platform::ui::dispatch_message(message);
        }
    }
}

} // namespace

audio::DriverChoice driver_choice() {
    return audio::DriverChoice{chosen("KLV_WAVE_DRIVER", "WaveDriver"),
                               chosen("KLV_WAVE_DEVICE", "WaveDevice")};
}

// The handle and the open flag are stored only after every header is prepared, so a failed open
// leaves the device marked closed.
uint32_t open_device(WaveDevice* device, const WAVEFORMATEX* format, Direction direction) {
    if (device == nullptr || format == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    // One flag serves both directions, so a device open for playing cannot also be opened for
    // recording.
    if ((load(device->flags) & KLV_WAVE_OPEN) != 0) {
        return MMSYSERR_ALLOCATED;
    }
    if (!kernel_format(*format)) {
        return WAVERR_BADFORMAT;
    }
    const audio::DriverChoice choice = driver_choice();
    const audio::BufferDone callback = direction == Direction::output ? play_done : record_data;
    uint32_t handle = 0;
    uint32_t result =
        audio::open(choice, direction, device->deviceId, *format, callback, device, &handle);
    // A busy device gets one more try after the system sound is stopped; the second result is
    // final.
    if (result == MMSYSERR_ALLOCATED) {
        audio::stop_system_sound();
        result =
            audio::open(choice, direction, device->deviceId, *format, callback, device, &handle);
    }
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    if (direction == Direction::input) {
        // Idle keeps gap_test from counting anything until RecordNextBuffer starts the input and
        // sets the running state.
        store(device->state, KLV_WAVE_STATE_IDLE);
    }
    for (uint32_t k = 0; k < device->bufferCount; ++k) {
        WaveBuffer& buffer = *device->headers[k];
        WAVEHDR& header = buffer.header;
        header.lpData = buffer.data;
        // The full length is restored on each open, because take_share may have shortened this
        // header for the last buffer of an earlier transfer.
        header.dwBufferLength = device->bufferBytes;
        header.dwBytesRecorded = 0;
        header.dwUser = 0;
        store(header.dwFlags, 0u);
        header.dwLoops = 0;
        result = audio::prepare(handle, &header);
        if (result != MMSYSERR_NOERROR) {
            // Header k failed, so only headers 0 to k-1 are undone. This needs the handle and so
            // comes before the close.
            unprepare_first(*device, handle, k);
            audio::close(handle);
            return result;
        }
    }
    handle_of(*device, direction) = handle;
    device->nextBuffer = 0;
    store(device->queuedBuffers, 0u);
    device->bitsPerSample = format->wBitsPerSample;
    device->channels = format->nChannels;
    device->samplesPerSec = format->nSamplesPerSec;
    // The value -1 means nothing seen yet. Since reported positions never go backwards, a value
    // left from an earlier session would hold the new one at the old position.
    device->lastDevicePos = -1;
    device->lastDeviceTime = -1;
    device->lastReportedPos = -1;
    // A gap is counted when the device holds no more buffers than the threshold. With 4 buffers
    // the limit is 3; a threshold of 4 would count a gap even with every buffer queued.
    const auto limit = static_cast<int32_t>(device->bufferCount - 1);
    if (direction == Direction::output) {
        // The restart state makes the first PlayNextBuffer switch to running without a count;
        // otherwise the still empty device would look like a gap.
        store(device->state, KLV_WAVE_STATE_RESTART);
        device->playGapThreshold = std::min(device->playGapThreshold, limit);
    } else {
        device->recordGapThreshold = std::min(device->recordGapThreshold, limit);
    }
    // This release store comes after the fields above, so a thread that sees the flag through load
    // also sees their new values.
    store(device->flags, KLV_WAVE_OPEN);
    return MMSYSERR_NOERROR;
}

void close_device(WaveDevice& device, Direction direction, PendingNotifications pending) {
    KLVHANDLE& handle = handle_of(device, direction);
    // The detector goes idle before the reset, so buffers completing during the close are not
    // counted as gaps.
    store(device.state, KLV_WAVE_STATE_IDLE);
    audio::reset(handle);
    if (pending == PendingNotifications::remove) {
        // The queue is emptied after the reset so that notifications posted by it are caught too.
        // The filter takes only this device's window and message.
        while (platform::ui::peek_message(nullptr, device.notifyWindow, device.notifyMessage,
                                          device.notifyMessage, true)) {
        }
    } else {
        pump_for_close();
    }
    unprepare_first(device, handle, device.bufferCount);
    audio::close(handle);
    handle = 0;
    // Storing 0 clears the closing mark of waveCloseRecord together with the open flag.
    store(device.flags, 0u);
}

} // namespace klv::device::wave

using namespace klv::device::wave;

namespace {
// The exported functions are noexcept, so exceptions become an error code here.
uint32_t open_guarded(WaveDevice* device, const WAVEFORMATEX* format, Direction direction) {
    try {
        return open_device(device, format, direction);
    } catch (...) { // std::bad_alloc, std::system_error of a driver thread
        return MMSYSERR_NOMEM;
    }
}
} // namespace

KLVAPI uint32_t waveOpenPlay(WaveDevice* device, const WAVEFORMATEX* format) noexcept {
    return open_guarded(device, format, Direction::output);
}

KLVAPI uint32_t waveOpenRecord(WaveDevice* device, const WAVEFORMATEX* format) noexcept {
    return open_guarded(device, format, Direction::input);
}

KLVAPI uint32_t waveClosePlay(WaveDevice* device) noexcept {
    if (device != nullptr && (load(device->flags) & KLV_WAVE_OPEN) != 0 && device->waveOut != 0) {
        close_device(*device, Direction::output, PendingNotifications::remove);
    }
    return 0;
}

KLVAPI uint32_t waveCloseRecord(WaveDevice* device) noexcept {
    if (device == nullptr || device->waveIn == 0) {
        return 0;
    }
    auto flags = shared(device->flags);
    uint32_t old = flags.load(std::memory_order_acquire);
    // A host handler run by the message loop of the close may call this function again; the
    // closing mark makes that inner call return at once.
    if ((old & KLV_WAVE_OPEN) == 0 || (old & KLV_WAVE_CLOSING_RECORD) != 0) {
        return 0;
    }
    // The mark is set before any message is dispatched, so RecordNextBuffer refuses buffers that
    // handlers try to hand back during the close.
    flags.fetch_or(KLV_WAVE_CLOSING_RECORD, std::memory_order_acq_rel);
    // Notifications are dispatched, unlike in waveClosePlay, because they carry recorded data the
    // host has yet to store.
    close_device(*device, Direction::input, PendingNotifications::dispatch);
    return 0;
}

KLVAPI uint32_t waveGetErrorText(char* text, uint32_t size) noexcept {
    if (text == nullptr) {
        return 0;
    }
    return klv::platform::copy_text(klv::platform::audio::last_error_text(), std::span(text, size));
}
