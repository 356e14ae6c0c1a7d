// Without JACK (KLV_WITH_JACK undefined) the driver is absent.
#include "platform/midi_jack.h"

#include "platform/midi_driver.h"

#ifndef KLV_WITH_JACK

namespace klv::platform {
const MidiDriver* jack_midi_driver() {
    return nullptr;
}
std::string jack_midi_port_name(bool, uint32_t) {
    return {};
}
bool jack_midi_connect(const std::string&, const std::string&) {
    return false;
}
} // namespace klv::platform

#else

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "klv_midi.h"
#include "platform/clock.h"
#include "platform/midi_ring.h"

namespace klv::platform {
namespace {

constexpr uint32_t kRingBytes = 1u << 18;
// How long a send waits for room in the ring before it reports the device not ready.
constexpr uint32_t kSendPatienceMs = 2000;

struct JackPort {
    bool input = false;
    uint32_t deviceId = 0;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    MidiRing ring{kRingBytes};
    std::atomic<uint32_t> inProcess{0}; // the process callback is running
    std::atomic<uint32_t> dropped{0};   // messages that could not be passed on
    // Input: the reader thread hands what the process callback stored to the device layer.
    MidiReceiveProc receive = nullptr;
    void* sink = nullptr;
    std::counting_semaphore<> arrived{0};
    std::atomic<bool> stopping{false};
    std::thread reader;
};

struct OpenPorts {
    std::mutex lock;
    std::array<JackPort*, kJackMidiDevices> inputs{};
    std::array<JackPort*, kJackMidiDevices> outputs{};
};

OpenPorts& open_ports() {
    static OpenPorts ports;
    return ports;
}

JackPort*& slot(bool input, uint32_t deviceId) {
    return input ? open_ports().inputs[deviceId] : open_ports().outputs[deviceId];
}

void quiet(const char*) {}

jack_client_t* open_client(const std::string& name) {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    return jack_client_open(name.c_str(), JackNoStartServer, &status);
}

void process_input(JackPort& port, jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(port.port, frames);
    uint32_t events = jack_midi_get_event_count(buffer);
    bool stored = false;
    for (uint32_t i = 0; i < events; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) {
            continue;
        }
        if (port.ring.push(std::span<const uint8_t>(event.buffer, event.size))) {
            stored = true;
        } else {
            port.dropped.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (stored) {
        port.arrived.release();
    }
}

void process_output(JackPort& port, jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(port.port, frames);
    jack_midi_clear_buffer(buffer);
    size_t largest = jack_midi_max_event_size(buffer);
    std::array<uint8_t, 4096> small;
    std::vector<uint8_t> large; // blocks beyond 4 KiB are rare; they may allocate
    for (int64_t length; (length = port.ring.next_length()) >= 0;) {
        auto size = static_cast<size_t>(length);
        if (size > largest) {
            if (jack_midi_get_event_count(buffer) == 0) {
                port.ring.skip(); // larger than an empty cycle's buffer: it can never go
                port.dropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            break; // the rest goes next cycle
        }
        std::span<uint8_t> message;
        if (size <= small.size()) {
            message = std::span(small).first(size);
        } else {
            large.resize(size);
            message = large;
        }
        port.ring.pop(message);
        jack_midi_event_write(buffer, 0, message.data(), message.size());
        largest = jack_midi_max_event_size(buffer);
    }
}

int process(jack_nframes_t frames, void* context) {
    auto& port = *static_cast<JackPort*>(context);
    port.inProcess.fetch_add(1, std::memory_order_acquire);
    if (port.input) {
        process_input(port, frames);
    } else {
        process_output(port, frames);
    }
    port.inProcess.fetch_sub(1, std::memory_order_release);
    return 0;
}

void read_input(JackPort* port) {
    std::vector<uint8_t> message;
    while (!port->stopping.load(std::memory_order_acquire)) {
        (void)port->arrived.try_acquire_for(std::chrono::milliseconds(50));
        for (int64_t length; (length = port->ring.next_length()) >= 0;) {
            message.resize(static_cast<size_t>(length));
            port->ring.pop(message);
            port->receive(port->sink, message);
        }
    }
}

void close_port(JackPort* port) {
    if (port->client != nullptr) {
        jack_deactivate(port->client);
        while (port->inProcess.load(std::memory_order_acquire) != 0) {
            std::this_thread::yield();
        }
    }
    if (port->reader.joinable()) {
        port->stopping.store(true, std::memory_order_release);
        port->arrived.release();
        port->reader.join();
    }
    if (port->client != nullptr) {
        jack_client_close(port->client);
    }
    {
        std::lock_guard guard(open_ports().lock);
        if (slot(port->input, port->deviceId) == port) {
            slot(port->input, port->deviceId) = nullptr;
        }
    }
    delete port;
}

uint32_t open_port(bool input, uint32_t deviceId, MidiReceiveProc receive, void* sink, void** out) {
    if (deviceId >= kJackMidiDevices) {
        return MMSYSERR_BADDEVICEID;
    }
    {
        std::lock_guard guard(open_ports().lock);
        if (slot(input, deviceId) != nullptr) {
            return MMSYSERR_ALLOCATED;
        }
    }
    auto* port = new (std::nothrow) JackPort;
    if (port == nullptr) {
        return MMSYSERR_NOMEM;
    }
    port->input = input;
    port->deviceId = deviceId;
    port->receive = receive;
    port->sink = sink;
    std::string name = std::string(input ? "kalvora-midi-in-" : "kalvora-midi-out-") +
                       std::to_string(deviceId + 1);
    port->client = open_client(name);
    if (port->client == nullptr) {
        delete port;
        return MMSYSERR_BADDEVICEID; // no server: no device
    }
    port->port = jack_port_register(port->client, input ? "in" : "out", JACK_DEFAULT_MIDI_TYPE,
                                    input ? JackPortIsInput : JackPortIsOutput, 0);
    if (port->port == nullptr || jack_set_process_callback(port->client, process, port) != 0) {
        close_port(port);
        return MMSYSERR_ERROR;
    }
    if (input) {
        try {
            port->reader = std::thread(read_input, port);
        } catch (...) {
            close_port(port);
            return MMSYSERR_NOMEM;
        }
    }
    if (jack_activate(port->client) != 0) {
        close_port(port);
        return MMSYSERR_ERROR;
    }
    bool taken;
    {
        std::lock_guard guard(open_ports().lock);
        taken = slot(input, deviceId) != nullptr;
        if (!taken) {
            slot(input, deviceId) = port;
        }
    }
    if (taken) {
        close_port(port);
        return MMSYSERR_ALLOCATED;
    }
    *out = port;
    return MMSYSERR_NOERROR;
}

bool usable() {
    jack_client_t* client = open_client("kalvora-probe");
    if (client == nullptr) {
        return false;
    }
    jack_client_close(client);
    return true;
}

uint32_t count() {
    return kJackMidiDevices;
}

uint32_t open_input(uint32_t deviceId, MidiReceiveProc receive, void* sink, void** port) {
    return open_port(true, deviceId, receive, sink, port);
}

uint32_t open_output(uint32_t deviceId, void** port) {
    return open_port(false, deviceId, nullptr, nullptr, port);
}

void close_any(void* port) {
    close_port(static_cast<JackPort*>(port));
}

uint32_t send(void* context, std::span<const uint8_t> message) {
    auto& port = *static_cast<JackPort*>(context);
    uint32_t started = tick_count_ms();
    while (!port.ring.push(message)) {
        if (message.size() + 4 > kRingBytes || tick_count_ms() - started > kSendPatienceMs) {
            return MIDIERR_NOTREADY;
        }
        sleep_ms(1);
    }
    return MMSYSERR_NOERROR;
}

constexpr MidiDriver kJack{"jack",    usable,      count, count,    open_input,
                           close_any, open_output, send,  close_any};

} // namespace

const MidiDriver* jack_midi_driver() {
    return &kJack;
}

std::string jack_midi_port_name(bool input, uint32_t deviceId) {
    if (deviceId >= kJackMidiDevices) {
        return {};
    }
    std::lock_guard guard(open_ports().lock);
    JackPort* port = slot(input, deviceId);
    return port != nullptr ? jack_port_name(port->port) : "";
}

bool jack_midi_connect(const std::string& source, const std::string& destination) {
    std::lock_guard guard(open_ports().lock);
    for (auto* list : {&open_ports().inputs, &open_ports().outputs}) {
        for (JackPort* port : *list) {
            if (port != nullptr) {
                return jack_connect(port->client, source.c_str(), destination.c_str()) == 0;
            }
        }
    }
    return false;
}

} // namespace klv::platform

#endif
