// The ALSA sequencer MIDI driver. Devices are the other clients' ports that can be subscribed
// to: inputs the readable ones, outputs the writable ones, numbered in the sequencer's order.
// Each open device is a sequencer client of its own with one port connected to the device's.
// Without KLV_WITH_ALSA the driver is absent.
#include "platform/midi_driver.h"

#ifndef KLV_WITH_ALSA

namespace klv::platform {
const MidiDriver* alsa_midi_driver() {
    return nullptr;
}
} // namespace klv::platform

#else

#include "platform/alsa_quiet.h"
#include "platform/wake_pipe.h"
#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "klv_midi.h"

namespace klv::platform {
namespace {

struct SeqAddress {
    int client = -1;
    int port = -1;
};

// One open device. Each member starts at a value that means "not made yet", so that release() can
// take the device down from any stage open_port has reached. The reader runs for inputs only.
struct AlsaPort {
    snd_seq_t* seq = nullptr;
    int ownPort = -1;
    snd_midi_event_t* coder = nullptr;
    MidiReceiveProc receive = nullptr;
    void* sink = nullptr;
    WakePipe stop; // ends the reader
    std::thread reader;
};

snd_seq_t* open_seq(const char* clientName) {
    alsa_silence_library_messages();
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
        return nullptr;
    }
    snd_seq_set_client_name(seq, clientName);
    return seq;
}

// The index-th port of another client whose capabilities include caps, or client -1.
SeqAddress find_port(snd_seq_t* seq, unsigned caps, uint32_t index, uint32_t* total) {
    SeqAddress found;
    uint32_t seen = 0;
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    int self = snd_seq_client_id(seq);
    // With -1 the query starts at the first client; the port query below starts the same way for
    // each client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        int id = snd_seq_client_info_get_client(client);
        if (id == self || id == SND_SEQ_CLIENT_SYSTEM) {
            continue;
        }
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            // Both bits are needed: a port that can be read but not subscribed to gets no number.
            if ((snd_seq_port_info_get_capability(port) & caps) != caps) {
                continue;
            }
            // The walk goes on after the hit, so that total counts every match. With index 1 the
            // first match raises seen to 1, and the second is taken and raises it to 2.
            if (seen++ == index) {
                found = {id, snd_seq_port_info_get_port(port)};
            }
        }
    }
    if (total != nullptr) {
        *total = seen;
    }
    return found;
}

constexpr unsigned kInputCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kOutputCaps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

uint32_t count_ports(unsigned caps) {
    snd_seq_t* seq = open_seq("kalvora-probe");
    if (seq == nullptr) {
        return 0;
    }
    uint32_t total = 0;
    // No port reaches the number UINT32_MAX, so this walk only counts.
    find_port(seq, caps, UINT32_MAX, &total);
    snd_seq_close(seq);
    return total;
}

// The reader uses seq and coder until it ends, so both are freed only after the join. Closing seq
// also removes the client's own port and its connection.
void release(AlsaPort* port) {
    if (port->reader.joinable()) {
        port->stop.wake();
        port->reader.join();
    }
    if (port->coder != nullptr) {
        snd_midi_event_free(port->coder);
    }
    if (port->seq != nullptr) {
        snd_seq_close(port->seq);
    }
    delete port;
}

void read_events(AlsaPort* port) {
    int count = snd_seq_poll_descriptors_count(port->seq, POLLIN);
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    // Slot 0 is the stop pipe and the sequencer's descriptors follow it, so one poll without a
    // time limit waits for both.
    fds[0] = {port->stop.read_fd(), POLLIN, 0};
    snd_seq_poll_descriptors(port->seq, fds.data() + 1, static_cast<unsigned>(count), POLLIN);
    std::vector<uint8_t> bytes(256);
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        snd_seq_event_t* event = nullptr;
        // The client was opened in blocking mode, so an event is read only when one is pending.
        // The 1 lets the check also fetch what has not reached the input buffer yet.
        while (snd_seq_event_input_pending(port->seq, 1) > 0 &&
               snd_seq_event_input(port->seq, &event) >= 0 && event != nullptr) {
            // A system-exclusive event brings its own length, so the 256 bytes grow when needed:
            // an event of 300 bytes makes them 300, and they stay that size.
            if (event->type == SND_SEQ_EVENT_SYSEX && event->data.ext.len > bytes.size()) {
                bytes.resize(event->data.ext.len);
            }
            long length = snd_midi_event_decode(port->coder, bytes.data(),
                                                static_cast<long>(bytes.size()), event);
            // An event without a MIDI form gives a negative length and is passed over.
            if (length > 0) {
                port->receive(port->sink, std::span(bytes).first(static_cast<size_t>(length)));
            }
        }
    }
}

uint32_t open_port(bool input, uint32_t deviceId, MidiReceiveProc receive, void* sink, void** out) {
    auto* port = new (std::nothrow) AlsaPort;
    if (port == nullptr) {
        return MMSYSERR_NOMEM;
    }
    port->receive = receive;
    port->sink = sink;
    port->seq = open_seq(input ? "kalvora-midi-in" : "kalvora-midi-out");
    if (port->seq == nullptr) {
        delete port;
        return MMSYSERR_BADDEVICEID;
    }
    // The number is looked up among the ports present at this moment, by the same walk and
    // capabilities as the count uses.
    SeqAddress device = find_port(port->seq, input ? kInputCaps : kOutputCaps, deviceId, nullptr);
    if (device.client < 0) {
        release(port);
        return MMSYSERR_BADDEVICEID;
    }
    // The capabilities are crossed over: a device writes into an input's own port, which must
    // therefore be writable, while an output's own port is read from.
    port->ownPort = snd_seq_create_simple_port(
        port->seq, input ? "in" : "out", input ? kOutputCaps : kInputCaps,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    int connected = port->ownPort < 0 ? -1
                    : input
                        ? snd_seq_connect_from(port->seq, port->ownPort, device.client, device.port)
                        : snd_seq_connect_to(port->seq, port->ownPort, device.client, device.port);
    if (connected < 0 || snd_midi_event_new(256, &port->coder) < 0) {
        release(port);
        return MMSYSERR_ERROR;
    }
    // Every decoded message then carries its status byte; none is left out as running status.
    snd_midi_event_no_status(port->coder, 1);
    if (input) {
        if (!port->stop.open()) {
            release(port);
            return MMSYSERR_ERROR;
        }
        try {
            // Started last, because the reader uses seq, coder, receive and sink at once. It may
            // call receive before open_port has returned.
            port->reader = std::thread(read_events, port);
        } catch (...) {
            release(port);
            return MMSYSERR_NOMEM;
        }
    }
    *out = port;
    return MMSYSERR_NOERROR;
}

bool usable() {
    snd_seq_t* seq = open_seq("kalvora-probe");
    if (seq == nullptr) {
        return false;
    }
    snd_seq_close(seq);
    return true;
}

uint32_t input_count() {
    return count_ports(kInputCaps);
}

uint32_t output_count() {
    return count_ports(kOutputCaps);
}

uint32_t open_input(uint32_t deviceId, MidiReceiveProc receive, void* sink, void** port) {
    return open_port(true, deviceId, receive, sink, port);
}

uint32_t open_output(uint32_t deviceId, void** port) {
    return open_port(false, deviceId, nullptr, nullptr, port);
}

void close_any(void* port) {
    release(static_cast<AlsaPort*>(port));
}

uint32_t send(void* context, std::span<const uint8_t> message) {
    auto& port = *static_cast<AlsaPort*>(context);
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    if (!message.empty() && message[0] == 0xF0) {
        // The event only points to the caller's bytes. That is enough because the direct output
        // below passes them on before it returns.
        snd_seq_ev_set_sysex(&event, static_cast<unsigned>(message.size()),
                             const_cast<uint8_t*>(message.data()));
    } else {
        // Forgets the status of the previous message, so each message has to bring its own.
        snd_midi_event_reset_encode(port.coder);
        long used = snd_midi_event_encode(port.coder, message.data(),
                                          static_cast<long>(message.size()), &event);
        // A message cut short, such as 0x90 0x3C without its velocity, is taken in by the encoder
        // but leaves the type at NONE.
        if (used <= 0 || event.type == SND_SEQ_EVENT_NONE) {
            return MMSYSERR_INVALPARAM;
        }
    }
    // The event leaves from the client's own port for its subscribers, which reaches the device
    // through the connection made in open_port, and it bypasses the event queues.
    event.source.port = static_cast<unsigned char>(port.ownPort);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    return snd_seq_event_output_direct(port.seq, &event) < 0 ? MIDIERR_NOTREADY : MMSYSERR_NOERROR;
}

// close_any serves both directions, since release joins a reader only where one was started.
constexpr MidiDriver kAlsa{"alsa",    usable,      input_count, output_count, open_input,
                           close_any, open_output, send,        close_any};

} // namespace

const MidiDriver* alsa_midi_driver() {
    return &kAlsa;
}

} // namespace klv::platform

#endif
