// The receiving side of the instance channel: a listener thread that accepts requests from the
// user's other processes and posts each one to the receiving window, where it is sent to the
// window as copy data on the window's own thread.
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/instance_channel.h"
#include "platform/instance_socket.h"
#include "platform/ui_model.h"

namespace klv::platform::instance {

namespace {

// How long a connected sender may take to deliver its request.
constexpr int kRequestWaitMs = 1000;

void stop(struct Receiver& r);

// The process's receiver. A process that ends while receiving stops its listener on the way out,
// so the socket goes with it.
struct Receiver {
    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { stop(*this); }

    std::mutex control; // receive / stop_receiving
    std::mutex state;   // window and rule, read by the listener for each connection
    KLVHWND window = 0;
    Acceptance rule{};
    Fd lock;
    Fd listener;
    Fd wake;
    std::string socketPath;
    // The listener, run by the process `owner`; a child made by fork inherits the record (and the
    // descriptors) but not the thread.
    std::unique_ptr<std::thread> thread;
    pid_t owner = 0;
    std::thread* parentsThread = nullptr;
};

Receiver& receiver() {
    static Receiver instance;
    return instance;
}

// An accepted request waiting in the window's queue, with the connection its answer goes to.
struct Incoming {
    Fd connection;
    uint32_t identifier = 0;
    std::vector<uint8_t> data;
};

void answer(int connection, int32_t result) {
    uint8_t bytes[kAnswerBytes];
    put_u32(bytes, static_cast<uint32_t>(result));
    (void)::send(connection, bytes, sizeof bytes, MSG_NOSIGNAL);
}

void run_incoming(void* context, KLVHWND window) {
    std::unique_ptr<Incoming> incoming(static_cast<Incoming*>(context));
    const KLVCOPYDATASTRUCT copy{incoming->identifier, static_cast<uint32_t>(incoming->data.size()),
                                 incoming->data.data()};
    const intptr_t result =
        ui::send_message(window, KLV_WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&copy));
    answer(incoming->connection.get(), static_cast<int32_t>(result));
}

void drop_incoming(void* context) {
    delete static_cast<Incoming*>(context);
}

// Reads the connection's one request; null when it is refused.
std::unique_ptr<Incoming> read_request(Fd connection, const Acceptance& rule, int wakeFd) {
    const std::optional<uint32_t> user = peer_user(connection.get());
    if (!user || *user != rule.user || !wait_readable(connection.get(), kRequestWaitMs, wakeFd)) {
        return nullptr;
    }
    // One byte more than an acceptable packet, so that a longer one shows (MSG_TRUNC gives the
    // packet's real length).
    std::vector<uint8_t> packet(size_t{kHeaderBytes} + rule.length + 1);
    const ssize_t received =
        ::recv(connection.get(), packet.data(), packet.size(), MSG_TRUNC | MSG_DONTWAIT);
    if (received != static_cast<ssize_t>(kHeaderBytes + uint64_t{rule.length}) ||
        get_u32(packet.data()) != rule.identifier || get_u32(packet.data() + 4) != rule.length) {
        return nullptr;
    }
    auto incoming = std::make_unique<Incoming>();
    incoming->connection = std::move(connection);
    incoming->identifier = rule.identifier;
    incoming->data.assign(packet.begin() + kHeaderBytes, packet.end() - 1);
    return incoming;
}

void serve(Receiver& r, Fd connection) {
    KLVHWND window = 0;
    Acceptance rule{};
    {
        std::lock_guard lock(r.state);
        window = r.window;
        rule = r.rule;
    }
    std::unique_ptr<Incoming> incoming = read_request(std::move(connection), rule, r.wake.get());
    if (incoming == nullptr) {
        return;
    }
    if (ui::post_delivery(window, ui::Delivery{run_incoming, drop_incoming, incoming.get()})) {
        (void)incoming.release();
    }
}

void listen_loop(Receiver& r) {
    for (;;) {
        if (!wait_readable(r.listener.get(), -1, r.wake.get())) {
            uint64_t ignored = 0;
            if (::read(r.wake.get(), &ignored, sizeof ignored) == sizeof ignored) {
                return;
            }
            continue;
        }
        Fd connection(::accept4(r.listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            continue;
        }
        try {
            serve(r, std::move(connection));
        } catch (...) {
            // Out of memory: the request is refused, its connection closed.
        }
    }
}

// Takes the receiver's lock, which a receiving process holds as long as it listens, and binds
// the socket. False when another process holds the lock or the socket cannot be made.
bool start_listening(Receiver& r) {
    const std::string lockPath = runtime_path(kLockName);
    const std::string socketPath = runtime_path(kSocketName);
    sockaddr_un address{};
    uint32_t addressLength = 0;
    if (lockPath.empty() || !local_address(socketPath, &address, &addressLength)) {
        return false;
    }
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    // Holding the lock, any socket left there belongs to a receiver that is gone.
    ::unlink(socketPath.c_str());
    Fd listener = local_socket();
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!listener || !wake ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), addressLength) != 0) {
        return false;
    }
    if (::listen(listener.get(), 16) != 0) {
        ::unlink(socketPath.c_str());
        return false;
    }
    r.lock = std::move(lock);
    r.listener = std::move(listener);
    r.wake = std::move(wake);
    r.socketPath = socketPath;
    try {
        r.thread = std::make_unique<std::thread>(listen_loop, std::ref(r));
        r.owner = ::getpid();
    } catch (...) {
        ::unlink(socketPath.c_str());
        r.listener.reset();
        r.wake.reset();
        r.lock.reset();
        return false;
    }
    return true;
}

void stop(Receiver& r) {
    if (r.thread == nullptr) {
        return;
    }
    if (r.owner == ::getpid()) {
        const uint64_t one = 1;
        (void)::write(r.wake.get(), &one, sizeof one);
        r.thread->join();
        r.thread.reset();
        ::unlink(r.socketPath.c_str());
    } else {
        // A forked child: the listener, the wake-up and the socket are its parent's, which goes
        // on receiving. Only the child's copies of the descriptors are closed.
        r.parentsThread = r.thread.release(); // kept, never joined: it runs in the parent
    }
    r.listener.reset();
    r.wake.reset();
    r.lock.reset();
    std::lock_guard lock(r.state);
    r.window = 0;
}

} // namespace

bool receive(KLVHWND window, const Acceptance& rule) {
    Receiver& r = receiver();
    std::lock_guard control(r.control);
    if (!ui::is_window(window)) {
        return false;
    }
    if (r.thread != nullptr && r.owner != ::getpid()) {
        stop(r); // a forked child listens on its own, if it can
    }
    {
        std::lock_guard lock(r.state);
        r.window = window;
        r.rule = rule;
    }
    if (r.thread == nullptr && !start_listening(r)) {
        std::lock_guard lock(r.state);
        r.window = 0;
        return false;
    }
    return true;
}

void stop_receiving() {
    Receiver& r = receiver();
    std::lock_guard control(r.control);
    stop(r);
}

KLVHWND receiving_window() {
    Receiver& r = receiver();
    std::lock_guard lock(r.state);
    return r.window;
}

} // namespace klv::platform::instance
