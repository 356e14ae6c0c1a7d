/*
 * Keeps the open MIDI devices in one table by handle and turns the driver's bytes into events and
 * filled buffers. A call on a handle looks its device up under the table's lock, lets go of that
 * lock and works under the device's own. Input comes the other way: the driver calls receive, the
 * parser sorts the bytes, and deliver reports them or stores them in the queued headers. Closing
 * an input takes the table's lock while holding the device's, so nothing may wait for a device's
 * lock while holding the table's.
 */
#include "platform/midi_device.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <type_traits>

#include "platform/clock.h"
#include "platform/midi_driver.h"
#include "platform/midi_parser.h"

namespace klv::platform {
namespace {

struct MidiInDevice {
    KLVHMIDI handle = 0;
    // The port means something only to the driver that opened it, so later calls go through this
    // pointer and do not ask midi_driver() again.
    const MidiDriver* driver = nullptr;
    void* port = nullptr;
    MidiCallback callback = nullptr;
    void* context = nullptr;
    std::mutex lock; // held while the state changes and while callbacks run
    // The headers belong to the caller and have to stay valid until they are handed back. Only the
    // front one can be partly filled.
    std::deque<MIDIHDR*> queue;
    MidiParser parser;
    bool started = false;
    bool dropping = false; // the rest of a block without buffer is being dropped
    uint32_t startMs = 0;
};

struct MidiOutDevice {
    KLVHMIDI handle = 0;
    const MidiDriver* driver = nullptr;
    void* port = nullptr;
    MidiCallback callback = nullptr;
    void* context = nullptr;
    std::mutex lock;
};

struct DeviceTable {
    std::mutex lock;
    std::map<KLVHMIDI, std::shared_ptr<MidiInDevice>> inputs;
    std::map<KLVHMIDI, std::shared_ptr<MidiOutDevice>> outputs;
    KLVHMIDI nextHandle = 1;
};

DeviceTable& devices() {
    static DeviceTable table;
    return table;
}

// Needs the table's lock. 0 is passed over because an open that fails leaves it in the caller's
// handle; handles in use are passed over in case the counter has wrapped. Inputs and outputs share
// one range of numbers.
KLVHMIDI new_handle(DeviceTable& table) {
    KLVHMIDI handle;
    do {
        handle = table.nextHandle++;
    } while (handle == 0 || table.inputs.contains(handle) || table.outputs.contains(handle));
    return handle;
}

template <typename Device>
std::shared_ptr<Device> find(std::map<KLVHMIDI, std::shared_ptr<Device>>& map, KLVHMIDI handle) {
    std::lock_guard guard(devices().lock);
    auto found = map.find(handle);
    // The returned pointer shares ownership, so the device outlives its removal from the table by
    // another thread.
    return found == map.end() ? nullptr : found->second;
}

// When two threads close the same handle, one gets the device and the other null.
template <typename Device>
std::shared_ptr<Device> take(std::map<KLVHMIDI, std::shared_ptr<Device>>& map, KLVHMIDI handle) {
    std::lock_guard guard(devices().lock);
    auto found = map.find(handle);
    if (found == map.end()) {
        return nullptr;
    }
    auto device = found->second;
    map.erase(found);
    return device;
}

template <typename Device>
void notify(Device& device, uint32_t message, uintptr_t param1 = 0, uintptr_t param2 = 0) {
    if (device.callback != nullptr) {
        device.callback(device.handle, message, device.context, param1, param2);
    }
}

// ---- input, with the device's lock held ----

uint32_t elapsed_ms(const MidiInDevice& device) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 0x20, 32 ms.
    return tick_count_ms() - device.startMs;
}

void hand_back(MidiInDevice& device) {
    MIDIHDR* header = device.queue.front();
    device.queue.pop_front();
    // The header has left the queue and is marked done before the callback sees it.
    header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
    notify(device, kMimLongData, reinterpret_cast<uintptr_t>(header), elapsed_ms(device));
}

// A buffer that its block filled exactly has already been handed back, so the block's end finds
// the next one with 0 bytes recorded and leaves it queued.
bool block_in_progress(const MidiInDevice& device) {
    return !device.queue.empty() && device.queue.front()->dwBytesRecorded != 0;
}

// With buffers of 4 bytes, a block of 6 stored bytes fills the front buffer, which goes back at
// once; the other 2 bytes go into the next buffer, which goes back at the block's end.
void store_sysex_byte(MidiInDevice& device, uint8_t byte) {
    if (device.dropping) {
        return;
    }
    if (device.queue.empty()) {
        // Stays set until the block ends or is broken off, so the loss is reported once, and a
        // buffer queued meanwhile does not receive the tail of this block.
        device.dropping = true;
        notify(device, kMimLongError, 0, elapsed_ms(device));
        return;
    }
    MIDIHDR* header = device.queue.front();
    header->lpData[header->dwBytesRecorded++] = static_cast<char>(byte);
    if (header->dwBytesRecorded >= header->dwBufferLength) {
        hand_back(device);
    }
}

void deliver(MidiInDevice& device, MidiParsed kind, uint32_t message) {
    switch (kind) {
    case MidiParsed::none:
        break;
    case MidiParsed::shortMessage:
        notify(device, kMimData, message, elapsed_ms(device));
        break;
    case MidiParsed::error:
        notify(device, kMimError, message, elapsed_ms(device));
        break;
    case MidiParsed::sysexByte:
        store_sysex_byte(device, static_cast<uint8_t>(message));
        break;
    case MidiParsed::sysexEnd:
        if (block_in_progress(device)) {
            hand_back(device);
        }
        device.dropping = false;
        break;
    case MidiParsed::sysexAbort:
        if (block_in_progress(device)) {
            // The header stays in front and the next block starts in it at byte 0. Parts of the
            // broken block that already went back in full buffers stay with the caller.
            device.queue.front()->dwBytesRecorded = 0;
        }
        // A block being dropped was already reported when the dropping began.
        if (!device.dropping) {
            notify(device, kMimLongError, 0, elapsed_ms(device));
        }
        device.dropping = false;
        break;
    }
}

void receive(void* sink, std::span<const uint8_t> bytes) {
    auto& device = *static_cast<MidiInDevice*>(sink);
    std::lock_guard guard(device.lock);
    for (uint8_t byte : bytes) {
        // The parser is fed while the device is stopped too, so that it keeps its place in the
        // stream; only its results are thrown away.
        MidiParseResult result = midi_parse_byte(device.parser, byte);
        if (device.started) {
            deliver(device, result.kind, result.message);
            // One byte can have two results, and they are delivered in this order.
            deliver(device, result.then, result.thenMessage);
        }
    }
}

bool header_usable(const MIDIHDR* header) {
    return header != nullptr && header->lpData != nullptr;
}

// The header is only flagged and not tied to a device: the callers' handle just has to be open.
uint32_t prepare(MIDIHDR* header) {
    if (!header_usable(header)) {
        return MMSYSERR_INVALPARAM;
    }
    header->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

uint32_t unprepare(MIDIHDR* header) {
    if (header == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    // A queue still points to this header and will write to it.
    if ((header->dwFlags & MHDR_INQUEUE) != 0) {
        return MIDIERR_STILLPLAYING;
    }
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

template <typename Device> std::map<KLVHMIDI, std::shared_ptr<Device>>& device_map() {
    if constexpr (std::is_same_v<Device, MidiInDevice>) {
        return devices().inputs;
    } else {
        return devices().outputs;
    }
}

// Runs action on the open device with its lock held; MMSYSERR_INVALHANDLE when not open.
template <typename Device, typename Action> uint32_t with_device(KLVHMIDI handle, Action action) {
    auto device = find(device_map<Device>(), handle);
    if (!device) {
        return MMSYSERR_INVALHANDLE;
    }
    // The table's lock is free again by now, so a slow action holds up only callers of the same
    // device.
    std::lock_guard guard(device->lock);
    return action(*device);
}

template <typename Action> uint32_t with_input(KLVHMIDI handle, Action action) {
    return with_device<MidiInDevice>(handle, action);
}

template <typename Action> uint32_t with_output(KLVHMIDI handle, Action action) {
    return with_device<MidiOutDevice>(handle, action);
}

// A header that can be queued or sent.
uint32_t check_prepared(const MIDIHDR* header) {
    // Length 0 must not reach the queue: store_sysex_byte writes a byte first and checks for a
    // full buffer afterwards.
    if (!header_usable(header) || header->dwBufferLength == 0) {
        return MMSYSERR_INVALPARAM;
    }
    return (header->dwFlags & MHDR_PREPARED) == 0 ? MIDIERR_UNPREPARED : MMSYSERR_NOERROR;
}

// Opens a device on the driver in use: openPort(driver, device) opens the driver's port; the
// device gets its handle and the open event.
template <typename Device, typename OpenPort>
uint32_t open_device(KLVHMIDI* handle, MidiCallback callback, void* context, uint32_t openEvent,
                     OpenPort openPort) {
    if (handle == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *handle = 0;
    const MidiDriver* driver = midi_driver();
    if (driver == nullptr) {
        return MMSYSERR_BADDEVICEID;
    }
    auto device = std::make_shared<Device>();
    device->driver = driver;
    device->callback = callback;
    device->context = context;
    {
        std::lock_guard guard(devices().lock);
        // Set before the port is opened, since the driver's thread may use the device from then
        // on. The device enters the table only once its port is open, so no call can find it half
        // made.
        device->handle = new_handle(devices());
    }
    uint32_t result = openPort(*driver, *device);
    if (result != MMSYSERR_NOERROR) {
        // After a failure the caller's handle stays 0, no event is sent and the device is freed
        // here.
        return result;
    }
    {
        std::lock_guard guard(devices().lock);
        device_map<Device>().emplace(device->handle, device);
    }
    *handle = device->handle;
    // The caller's handle is already filled in when the open event arrives.
    std::lock_guard guard(device->lock);
    notify(*device, openEvent);
    return MMSYSERR_NOERROR;
}

} // namespace

uint32_t midi_in_count() {
    const MidiDriver* driver = midi_driver();
    return driver != nullptr ? driver->input_count() : 0;
}

uint32_t midi_out_count() {
    const MidiDriver* driver = midi_driver();
    return driver != nullptr ? driver->output_count() : 0;
}

uint32_t midi_in_open(KLVHMIDI* handle, uint32_t deviceId, MidiCallback callback, void* context) {
    return open_device<MidiInDevice>(
        handle, callback, context, kMimOpen, [&](const MidiDriver& driver, MidiInDevice& device) {
            // The driver keeps the bare address of the device as its sink, so the device must
            // outlive the port. The table's pointer sees to that while it is open, and the local
            // one in midi_in_close until the port is closed. Bytes that arrive before
            // midi_in_start are parsed but not delivered.
            return driver.open_input(deviceId, receive, &device, &device.port);
        });
}

uint32_t midi_in_prepare(KLVHMIDI handle, MIDIHDR* header) {
    return with_input(handle, [&](MidiInDevice&) { return prepare(header); });
}

uint32_t midi_in_unprepare(KLVHMIDI handle, MIDIHDR* header) {
    return with_input(handle, [&](MidiInDevice&) { return unprepare(header); });
}

uint32_t midi_in_add_buffer(KLVHMIDI handle, MIDIHDR* header) {
    return with_input(handle, [&](MidiInDevice& device) -> uint32_t {
        if (uint32_t result = check_prepared(header); result != MMSYSERR_NOERROR) {
            return result;
        }
        // The flag is kept in the header itself, so this also refuses one that is queued on
        // another device.
        if ((header->dwFlags & MHDR_INQUEUE) != 0) {
            return MIDIERR_STILLPLAYING;
        }
        header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
        // Both the write position and the test for a block in progress rest on this count, so it
        // has to start at 0.
        header->dwBytesRecorded = 0;
        device.queue.push_back(header);
        return MMSYSERR_NOERROR;
    });
}

uint32_t midi_in_start(KLVHMIDI handle) {
    return with_input(handle, [](MidiInDevice& device) {
        // Starting a running device again leaves the origin of the event times alone.
        if (!device.started) {
            device.started = true;
            device.startMs = tick_count_ms();
        }
        return MMSYSERR_NOERROR;
    });
}

uint32_t midi_in_stop(KLVHMIDI handle) {
    return with_input(handle, [](MidiInDevice& device) {
        device.started = false;
        if (block_in_progress(device)) {
            hand_back(device);
        }
        return MMSYSERR_NOERROR;
    });
}

uint32_t midi_in_reset(KLVHMIDI handle) {
    return with_input(handle, [](MidiInDevice& device) {
        device.started = false;
        device.dropping = false;
        // Forgets a message cut off in the middle, so that its beginning is not joined to bytes
        // that come after the reset.
        device.parser = MidiParser{};
        while (!device.queue.empty()) {
            // Headers that received nothing come back too, with 0 bytes recorded.
            hand_back(device);
        }
        return MMSYSERR_NOERROR;
    });
}

uint32_t midi_in_close(KLVHMIDI handle) {
    auto device = find(devices().inputs, handle);
    if (!device) {
        return MMSYSERR_INVALHANDLE;
    }
    {
        // Checked and taken out of the table under the device's lock, so that no buffer is
        // queued in between; the port is closed without it, as its reader takes the lock.
        std::lock_guard guard(device->lock);
        if (!device->queue.empty()) {
            return MIDIERR_STILLPLAYING;
        }
        // Null here means that another thread closed the handle after the lookup above.
        if (!take(devices().inputs, handle)) {
            return MMSYSERR_INVALHANDLE;
        }
    }
    device->driver->close_input(device->port);
    // The ALSA driver has joined its reader by now, so no event from that thread follows the close
    // event.
    std::lock_guard guard(device->lock);
    notify(*device, kMimClose);
    return MMSYSERR_NOERROR;
}

uint32_t midi_out_open(KLVHMIDI* handle, uint32_t deviceId, MidiCallback callback, void* context) {
    return open_device<MidiOutDevice>(handle, callback, context, kMomOpen,
                                      [&](const MidiDriver& driver, MidiOutDevice& device) {
                                          return driver.open_output(deviceId, &device.port);
                                      });
}

uint32_t midi_out_short(KLVHMIDI handle, uint32_t message) {
    return with_output(handle, [&](MidiOutDevice& device) -> uint32_t {
        std::array<uint8_t, 3> bytes{static_cast<uint8_t>(message),
                                     static_cast<uint8_t>(message >> 8),
                                     static_cast<uint8_t>(message >> 16)};
        uint32_t length = midi_short_length(bytes[0]);
        // The length is tested first, as the range from the second byte would be invalid for 0.
        // Message 0x7F3C90 gives the bytes 0x90 0x3C 0x7F; with length 3, both data bytes have to
        // be below 0x80. Bytes beyond the length are neither checked nor sent.
        if (length == 0 || std::any_of(bytes.begin() + 1, bytes.begin() + length,
                                       [](uint8_t b) { return b >= 0x80; })) {
            return MMSYSERR_INVALPARAM;
        }
        return device.driver->send(device.port, std::span(bytes).first(length));
    });
}

uint32_t midi_out_prepare(KLVHMIDI handle, MIDIHDR* header) {
    return with_output(handle, [&](MidiOutDevice&) { return prepare(header); });
}

uint32_t midi_out_unprepare(KLVHMIDI handle, MIDIHDR* header) {
    return with_output(handle, [&](MidiOutDevice&) { return unprepare(header); });
}

uint32_t midi_out_long(KLVHMIDI handle, MIDIHDR* header) {
    return with_output(handle, [&](MidiOutDevice& device) -> uint32_t {
        if (uint32_t result = check_prepared(header); result != MMSYSERR_NOERROR) {
            return result;
        }
        // Cleared first, so that after a failed send the flag stays off and no kMomDone follows.
        header->dwFlags &= ~MHDR_DONE;
        auto data =
            std::span(reinterpret_cast<const uint8_t*>(header->lpData), header->dwBufferLength);
        uint32_t result = device.driver->send(device.port, data);
        if (result != MMSYSERR_NOERROR) {
            return result;
        }
        // The header never enters a queue here: it counts as done as soon as the driver's send has
        // returned, and the event runs on the calling thread.
        header->dwFlags |= MHDR_DONE;
        notify(device, kMomDone, reinterpret_cast<uintptr_t>(header));
        return MMSYSERR_NOERROR;
    });
}

uint32_t midi_out_reset(KLVHMIDI handle) {
    return with_output(handle, [](MidiOutDevice& device) {
        for (uint8_t channel = 0; channel < 16; ++channel) {
            // Channel 9, for example, gets 0xB9 123 0. The results are not looked at, so a failure
            // on one channel does not keep the others from being tried.
            std::array<uint8_t, 3> allNotesOff{static_cast<uint8_t>(0xB0 | channel), 123, 0};
            device.driver->send(device.port, allNotesOff);
        }
        return MMSYSERR_NOERROR;
    });
}

uint32_t midi_out_close(KLVHMIDI handle) {
    // Taken out of the table first, so that later lookups of the handle fail. Unlike an input, the
    // port is closed under the device's lock; the ALSA driver starts no reader for an output that
    // could be waiting for it.
    auto device = take(devices().outputs, handle);
    if (!device) {
        return MMSYSERR_INVALHANDLE;
    }
    std::lock_guard guard(device->lock);
    device->driver->close_output(device->port);
    notify(*device, kMomClose);
    return MMSYSERR_NOERROR;
}

} // namespace klv::platform
