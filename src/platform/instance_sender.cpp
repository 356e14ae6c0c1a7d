// The sending side of the instance channel: finding the user's running receiver and sending it
// copy data.
#include <mutex>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <vector>

#include "platform/instance_channel.h"
#include "platform/instance_socket.h"
#include "platform/ui_model.h"

namespace klv::platform::instance {

namespace {

// How long a sender waits for a place in the receiver's backlog of connections.
constexpr int kConnectWaitMs = 1000;

// The handle standing for the receiving window of another process, issued once.
struct Remote {
    std::mutex mutex;
    KLVHWND handle = 0;
};

Remote& remote() {
    static Remote instance;
    return instance;
}

KLVHWND remote_handle() {
    Remote& r = remote();
    std::lock_guard lock(r.mutex);
    return r.handle;
}

// A connection to the user's receiver, whose process runs as this user; empty when there is none.
Fd connect_receiver() {
    sockaddr_un address{};
    uint32_t addressLength = 0;
    if (!local_address(runtime_path(kSocketName), &address, &addressLength)) {
        return {};
    }
    Fd connection = local_socket();
    // A receiver that accepts nothing (a stopped process) fills its backlog; the send timeout
    // also bounds the wait of a connect for a place in it.
    const timeval wait{kConnectWaitMs / 1000, (kConnectWaitMs % 1000) * 1000};
    if (!connection ||
        ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0 ||
        ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), addressLength) !=
            0) {
        return {};
    }
    const std::optional<uint32_t> user = peer_user(connection.get());
    return user && *user == current_user() ? std::move(connection) : Fd();
}

intptr_t send_remote(uint32_t identifier, std::span<const uint8_t> data, uint32_t replyMs) {
    if (data.size() > UINT32_MAX - kHeaderBytes) {
        return 0;
    }
    Fd connection = connect_receiver();
    if (!connection) {
        return 0;
    }
    std::vector<uint8_t> packet(kHeaderBytes + data.size());
    put_u32(packet.data(), identifier);
    put_u32(packet.data() + 4, static_cast<uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), packet.begin() + kHeaderBytes);
    if (::send(connection.get(), packet.data(), packet.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(packet.size())) {
        return 0;
    }
    const int waitMs = replyMs > INT32_MAX ? INT32_MAX : static_cast<int>(replyMs);
    uint8_t answer[kAnswerBytes + 1];
    if (!wait_readable(connection.get(), waitMs) ||
        ::recv(connection.get(), answer, sizeof answer, MSG_DONTWAIT) != kAnswerBytes) {
        return 0;
    }
    return static_cast<int32_t>(get_u32(answer));
}

} // namespace

KLVHWND find_running() {
    if (const KLVHWND own = receiving_window(); own != 0) {
        return own;
    }
    if (!connect_receiver()) {
        return 0;
    }
    Remote& r = remote();
    std::lock_guard lock(r.mutex);
    if (r.handle == 0) {
        r.handle = ui::reserve_handle();
    }
    return r.handle;
}

intptr_t send_copy_data(KLVHWND window, uint32_t identifier, std::span<const uint8_t> data,
                        uint32_t replyMs) {
    if (window != 0 && window == remote_handle()) {
        return send_remote(identifier, data, replyMs);
    }
    const KLVCOPYDATASTRUCT copy{identifier, static_cast<uint32_t>(data.size()), data.data()};
    return ui::is_window(window)
               ? ui::send_message(window, KLV_WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&copy))
               : 0;
}

void reset() {
    stop_receiving();
    Remote& r = remote();
    std::lock_guard lock(r.mutex);
    r.handle = 0;
}

} // namespace klv::platform::instance
