// Without JACK (KLV_WITH_JACK undefined) the driver is absent.
#include "platform/midi_jack.h"

#include "platform/midi_driver.h"

#ifndef KLV_WITH_JACK

namespace klv::platform {
// Null makes the automatic choice pass JACK over and a selection of "jack" fail.
const MidiDriver* jack_midi_driver() {
    return nullptr;
}
std::string jack_midi_port_name(bool, uint32_t) {
    return {};
}
bool jack_midi_connect(const std::string&, const std::string&) {
    return false;
}
uint32_t jack_midi_xruns() {
    return 0;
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

// 262144 bytes. It must be a power of two because the ring masks its positions; each message takes
// 4 bytes more than its length.
constexpr uint32_t kRingBytes = 1u << 18;
// How long a send waits for room in the ring before it reports the device not ready.
constexpr uint32_t kSendPatienceMs = 2000;

// An open device. open_port creates it, the device layer holds it as an opaque pointer, and
// drop_port frees it. The ring has one producer and one consumer: for an input the process
// callback and the reader thread, for an output the sending thread and the process callback. Two
// threads must therefore not send on one port at once.
struct JackPort {
    bool input = false;
    uint32_t deviceId = 0;
    jack_port_t* port = nullptr;
    MidiRing ring{kRingBytes};
    std::atomic<uint32_t> dropped{0}; // messages that could not be passed on
    // Input: the reader thread hands what the process callback stored to the device layer.
    MidiReceiveProc receive = nullptr;
    void* sink = nullptr;
    // Released once for each cycle that stored something, and once more by drop_port to wake the
    // reader for its end.
    std::counting_semaphore<> arrived{0};
    std::atomic<bool> stopping{false};
    std::thread reader;
};

// One JACK client for every open device of the process: its process callback serves all ports
// in one graph node, which keeps the server's cycle short.
struct Session {
    std::mutex lock; // opening and closing
    jack_client_t* client = nullptr;
    // Counts registered ports; release_client closes the client when it is zero.
    uint32_t openPorts = 0;
    // A non-null entry is in use by the process callback, so open_port fills it last and drop_port
    // empties it first.
    std::array<std::atomic<JackPort*>, kJackMidiDevices> inputs{};
    std::array<std::atomic<JackPort*>, kJackMidiDevices> outputs{};
    std::atomic<uint32_t> inProcess{0};  // the process callback is running
    std::atomic<bool> serverGone{false}; // the server shut the client down
    std::atomic<uint32_t> xruns{0};      // cycles the server reported dropped
};

Session& session() {
    static Session instance;
    return instance;
}

// Does not check the range: callers compare deviceId with kJackMidiDevices first.
std::atomic<JackPort*>& slot(bool input, uint32_t deviceId) {
    return input ? session().inputs[deviceId] : session().outputs[deviceId];
}

void quiet(const char*) {}

// Without a server the open fails at once; a server that answers but reports an error (as while
// other servers start beside it) is asked again for a while.
jack_client_t* open_client(const char* name) {
    // Set before the open, since a failed attempt would itself print through JACK's handlers.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    for (int attempt = 0;; ++attempt) {
        jack_status_t status{};
        jack_client_t* client = jack_client_open(name, JackNoStartServer, &status);
        // Attempts 0 to 20 make at most 21 tries with 20 pauses of 25 ms, so about half a second
        // of waiting. JackServerFailed means no connection to a server, where waiting is
        // pointless.
        if (client != nullptr || (status & JackServerFailed) != 0 || attempt == 20) {
            return client;
        }
        sleep_ms(25);
    }
}

// Runs on JACK's real-time thread, so it only copies into the ring and never waits: a message that
// finds the ring full is counted and lost.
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
    // One release is enough for many events, because the reader empties the ring each time it
    // wakes.
    if (stored) {
        port.arrived.release();
    }
}

// Moves queued messages into this cycle's port buffer until the ring is empty or the buffer is
// full. A message is popped only once it is known to fit, so one that has to wait keeps its place
// in the order.
void process_output(JackPort& port, jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(port.port, frames);
    // JACK does not clear output buffers itself; without this, events of an earlier cycle could go
    // out again.
    jack_midi_clear_buffer(buffer);
    std::array<uint8_t, 4096> small;
    std::vector<uint8_t> large; // blocks beyond 4 KiB are rare; they may allocate
    for (int64_t length; (length = port.ring.next_length()) >= 0;) {
        auto size = static_cast<size_t>(length);
        // The limit shrinks with each event written. A message too large now may fit a fresh
        // buffer, so it is dropped only if nothing has been written yet; otherwise it would block
        // the ring for good.
        if (size > jack_midi_max_event_size(buffer)) {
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
        // Every event gets frame 0, the start of the cycle, which keeps the sending order and
        // meets JACK's rule that event times never decrease.
        jack_midi_event_write(buffer, 0, message.data(), message.size());
    }
}

// Counts itself in before it reads any slot and out after it has left the last port; drop_port
// watches that count once it has emptied a slot. Keep slot reads between the two steps.
int process(jack_nframes_t frames, void*) {
    Session& s = session();
    s.inProcess.fetch_add(1, std::memory_order_seq_cst);
    for (auto& entry : s.inputs) {
        if (JackPort* port = entry.load(std::memory_order_seq_cst)) {
            process_input(*port, frames);
        }
    }
    for (auto& entry : s.outputs) {
        if (JackPort* port = entry.load(std::memory_order_seq_cst)) {
            process_output(*port, frames);
        }
    }
    s.inProcess.fetch_sub(1, std::memory_order_release);
    return 0;
}

int count_xrun(void*) {
    session().xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void server_gone(void*) {
    session().serverGone.store(true, std::memory_order_release);
}

// Body of an input's reader thread, where the receiver may take its time without holding up JACK's
// cycle. The receiver must not close a port or otherwise need the session's lock: drop_port joins
// this thread while holding it.
void read_input(JackPort* port) {
    std::vector<uint8_t> message;
    while (!port->stopping.load(std::memory_order_acquire)) {
        (void)port->arrived.try_acquire_for(std::chrono::milliseconds(50));
        // Empties the ring whether the wait was signalled or timed out. stopping is looked at only
        // between passes, so messages already stored are still delivered in this pass.
        for (int64_t length; (length = port->ring.next_length()) >= 0;) {
            message.resize(static_cast<size_t>(length));
            port->ring.pop(message);
            port->receive(port->sink, message);
        }
    }
}

// With the session's lock held. The client goes when its last port does.
void release_client(Session& s) {
    if (s.openPorts == 0 && s.client != nullptr) {
        // Stops the process callback before the client is closed.
        jack_deactivate(s.client);
        jack_client_close(s.client);
        s.client = nullptr;
    }
}

// With the session's lock held: takes the port out of the process callback's view, waits until
// the callback no longer uses it, and frees it.
void drop_port(Session& s, JackPort* port) {
    // A port whose open failed was never put in its slot, so there is no callback to wait for.
    if (slot(port->input, port->deviceId).load() == port) {
        slot(port->input, port->deviceId).store(nullptr, std::memory_order_seq_cst);
        while (s.inProcess.load(std::memory_order_acquire) != 0) {
            std::this_thread::yield();
        }
    }
    // Only inputs have a reader. It is stopped after the callback has let go, so nothing is being
    // pushed meanwhile; the release spares the join a wait of up to 50 ms.
    if (port->reader.joinable()) {
        port->stopping.store(true, std::memory_order_release);
        port->arrived.release();
        port->reader.join();
    }
    // Null only when registration failed, and then openPorts was not raised either.
    if (port->port != nullptr) {
        jack_port_unregister(s.client, port->port);
        --s.openPorts;
    }
    delete port;
    release_client(s);
}

// Opens a device in either direction under the session's lock, creating the client for the first
// one. The port enters its slot only when everything else has succeeded, so a failure can be
// undone with drop_port.
uint32_t open_port(bool input, uint32_t deviceId, MidiReceiveProc receive, void* sink, void** out) {
    if (deviceId >= kJackMidiDevices) {
        return MMSYSERR_BADDEVICEID;
    }
    Session& s = session();
    std::lock_guard guard(s.lock);
    if (slot(input, deviceId).load() != nullptr) {
        return MMSYSERR_ALLOCATED;
    }
    if (s.client == nullptr) {
        s.client = open_client("kalvora");
        if (s.client == nullptr) {
            return MMSYSERR_BADDEVICEID; // no server: no device
        }
        // Clears what the shutdown of an earlier client may have left, or sends would give up
        // early.
        s.serverGone.store(false);
        // JACK wants its callbacks set before the client is activated.
        jack_on_shutdown(s.client, server_gone, nullptr);
        jack_set_xrun_callback(s.client, count_xrun, nullptr);
        if (jack_set_process_callback(s.client, process, nullptr) != 0 ||
            jack_activate(s.client) != 0) {
            jack_client_close(s.client);
            s.client = nullptr;
            return MMSYSERR_ERROR;
        }
    }
    auto* port = new (std::nothrow) JackPort;
    if (port == nullptr) {
        // Closes the client again if it was made for this port alone.
        release_client(s);
        return MMSYSERR_NOMEM;
    }
    port->input = input;
    port->deviceId = deviceId;
    port->receive = receive;
    port->sink = sink;
    // Device 0 becomes "midi_in_1" or "midi_out_1".
    std::string name = std::string(input ? "midi_in_" : "midi_out_") + std::to_string(deviceId + 1);
    port->port = jack_port_register(s.client, name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                    input ? JackPortIsInput : JackPortIsOutput, 0);
    if (port->port == nullptr) {
        drop_port(s, port);
        return MMSYSERR_ERROR;
    }
    // Raised before the thread starts, because drop_port lowers it again if that fails.
    ++s.openPorts;
    if (input) {
        try {
            port->reader = std::thread(read_input, port);
        } catch (...) {
            drop_port(s, port);
            return MMSYSERR_NOMEM;
        }
    }
    // From here the process callback sees the port, so its fields and reader must be ready.
    slot(input, deviceId).store(port, std::memory_order_seq_cst);
    *out = port;
    return MMSYSERR_NOERROR;
}

// An open client proves a server was reached. Otherwise a short-lived client probes for one,
// outside the lock, since the attempts may take half a second.
bool usable() {
    Session& s = session();
    {
        std::lock_guard guard(s.lock);
        if (s.client != nullptr) {
            return true;
        }
    }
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
    std::lock_guard guard(session().lock);
    drop_port(session(), static_cast<JackPort*>(port));
}

// Success means the message is in the ring, not that it has gone out. While the ring is full it
// retries every millisecond.
uint32_t send(void* context, std::span<const uint8_t> message) {
    auto& port = *static_cast<JackPort*>(context);
    uint32_t started = tick_count_ms();
    while (!port.ring.push(message)) {
        // A message over 262140 bytes can never fit with its 4-byte length, so it fails without
        // waiting. The unsigned difference stays right when the tick count wraps.
        if (message.size() + 4 > kRingBytes || tick_count_ms() - started > kSendPatienceMs ||
            session().serverGone.load(std::memory_order_acquire)) {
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
    // The lock keeps drop_port from freeing the port while its name is read.
    std::lock_guard guard(session().lock);
    JackPort* port = slot(input, deviceId).load();
    return port != nullptr ? jack_port_name(port->port) : "";
}

// JACK expects an output port as source and an input port as destination. It also reports an error
// for a connection that already exists, which gives false here.
bool jack_midi_connect(const std::string& source, const std::string& destination) {
    std::lock_guard guard(session().lock);
    return session().client != nullptr &&
           jack_connect(session().client, source.c_str(), destination.c_str()) == 0;
}

uint32_t jack_midi_xruns() {
    return session().xruns.load(std::memory_order_relaxed);
}

} // namespace klv::platform

#endif
