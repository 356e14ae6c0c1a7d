/*
 * Carries messages in memory from an output to the input of the same number, over a fixed array of
 * links. send and loopback_inject both go through put, which queues a copy or, on an immediate
 * link, passes it straight to the receiver. loopback_deliver hands queued messages over in order
 * of arrival, and loopback_take removes them instead. A port is a pointer into the array, so
 * closing one frees nothing.
 */
#include "platform/midi_loopback.h"

#include <array>
#include <deque>
#include <mutex>

#include "klv_midi.h"
#include "platform/midi_driver.h"

namespace klv::platform {
namespace {

struct Link {
    // Not recursive: a receiver must not send on, deliver or close the link that is calling it.
    std::mutex lock; // held while messages are delivered
    std::deque<std::vector<uint8_t>> waiting;
    // Null while the input is closed; open_input also takes it as the sign that the link is free.
    MidiReceiveProc receive = nullptr;
    void* sink = nullptr;
    bool outputOpen = false;
    bool immediate = false;
};

std::array<Link, kLoopbackLinks>& links() {
    static std::array<Link, kLoopbackLinks> instance;
    return instance;
}

Link* link_of(uint32_t id) {
    return id < kLoopbackLinks ? &links()[id] : nullptr;
}

void deliver_locked(Link& link, const std::vector<uint8_t>& message) {
    if (link.receive != nullptr) {
        link.receive(link.sink, message);
    }
}

void put(Link& link, std::span<const uint8_t> bytes) {
    std::lock_guard guard(link.lock);
    std::vector<uint8_t> message(bytes.begin(), bytes.end());
    // Turning immediate on does not flush the queue, so later messages overtake those still
    // waiting.
    if (link.immediate) {
        deliver_locked(link, message);
    } else {
        link.waiting.push_back(std::move(message));
    }
}

bool usable() {
    return true;
}

uint32_t count() {
    return kLoopbackLinks;
}

uint32_t open_input(uint32_t id, MidiReceiveProc receive, void* sink, void** port) {
    Link* link = link_of(id);
    if (link == nullptr) {
        return MMSYSERR_BADDEVICEID;
    }
    std::lock_guard guard(link->lock);
    if (link->receive != nullptr) {
        return MMSYSERR_ALLOCATED;
    }
    link->receive = receive;
    link->sink = sink;
    *port = link;
    return MMSYSERR_NOERROR;
}

void close_input(void* port) {
    auto* link = static_cast<Link*>(port);
    // Waits for a delivery under way, which is why the receiver is not called after this returns.
    std::lock_guard guard(link->lock);
    link->receive = nullptr;
    link->sink = nullptr;
}

uint32_t open_output(uint32_t id, void** port) {
    Link* link = link_of(id);
    if (link == nullptr) {
        return MMSYSERR_BADDEVICEID;
    }
    std::lock_guard guard(link->lock);
    if (link->outputOpen) {
        return MMSYSERR_ALLOCATED;
    }
    link->outputOpen = true;
    *port = link;
    return MMSYSERR_NOERROR;
}

uint32_t send(void* port, std::span<const uint8_t> message) {
    put(*static_cast<Link*>(port), message);
    return MMSYSERR_NOERROR;
}

void close_output(void* port) {
    auto* link = static_cast<Link*>(port);
    std::lock_guard guard(link->lock);
    // The queue stays, so what was sent before closing can still be delivered.
    link->outputOpen = false;
}

constexpr MidiDriver kLoopback{"loopback",  usable,      count, count,       open_input,
                               close_input, open_output, send,  close_output};

} // namespace

const MidiDriver& loopback_midi_driver() {
    return kLoopback;
}

uint32_t loopback_pending(uint32_t id) {
    Link* link = link_of(id);
    if (link == nullptr) {
        return 0;
    }
    std::lock_guard guard(link->lock);
    return static_cast<uint32_t>(link->waiting.size());
}

// With three messages waiting and maxMessages 2, it returns 2 and leaves one. The lock is held for
// the whole run, so a send from another thread waits until it ends.
uint32_t loopback_deliver(uint32_t id, uint32_t maxMessages) {
    Link* link = link_of(id);
    if (link == nullptr) {
        return 0;
    }
    std::lock_guard guard(link->lock);
    uint32_t delivered = 0;
    while (delivered < maxMessages && !link->waiting.empty()) {
        std::vector<uint8_t> message = std::move(link->waiting.front());
        link->waiting.pop_front();
        deliver_locked(*link, message);
        ++delivered;
    }
    return delivered;
}

void loopback_inject(uint32_t id, std::span<const uint8_t> bytes) {
    if (Link* link = link_of(id)) {
        put(*link, bytes);
    }
}

std::vector<std::vector<uint8_t>> loopback_take(uint32_t id) {
    Link* link = link_of(id);
    if (link == nullptr) {
        return {};
    }
    std::lock_guard guard(link->lock);
    std::vector<std::vector<uint8_t>> taken(std::make_move_iterator(link->waiting.begin()),
                                            std::make_move_iterator(link->waiting.end()));
    // The moved-from vectors are still in the queue and would count as pending.
    link->waiting.clear();
    return taken;
}

void loopback_set_immediate(uint32_t id, bool immediate) {
    if (Link* link = link_of(id)) {
        std::lock_guard guard(link->lock);
        link->immediate = immediate;
    }
}

// Ports stay open: the receiver and outputOpen are left alone.
void loopback_reset() {
    for (Link& link : links()) {
        std::lock_guard guard(link.lock);
        link.waiting.clear();
        link.immediate = false;
    }
}

} // namespace klv::platform
