// Copy data between processes of one user (instance requests): one process, the receiver, listens
// on a local socket in the user's runtime directory and hands each accepted request to a window of
// its model; the others send there. See include/klv_host.h for what a host sees of it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "klv_base.h"
#include "klv_host.h"

namespace klv::platform::instance {

// What a receiver accepts: copy data of this identifier and exactly this length, from processes
// running as user `user`.
struct Acceptance {
    uint32_t identifier;
    uint32_t length;
    uint32_t user;
};

// The real user of this process.
uint32_t current_user();

// The user's runtime directory for the socket (no trailing '/'), created with mode 0700 when
// missing; empty when it is refused (not a directory of the user's own, or open to group or
// others) or cannot be made.
std::string runtime_dir();

// Makes window the receiver of this process (replacing an earlier window and rule). False when
// another process holds the receiver's lock, the directory is refused or the socket cannot be
// made, or the window does not exist.
bool receive(KLVHWND window, const Acceptance& rule);
// Stops receiving: the listener ends, the socket is removed. Requests posted already stay queued.
void stop_receiving();
// The receiving window of this process, 0 when it does not receive.
KLVHWND receiving_window();
// The receiving window of this process, or a handle standing for the receiver of another process
// of the user when one answers; 0 when none does.
KLVHWND find_running();
// Sends copy data to window and returns the answer of its window procedure (cut to 32 bits for a
// window of another process), or 0: a window of this process gets KLV_WM_COPYDATA on the calling
// thread, a handle of find_running the data through the socket, waiting at most replyMs for the
// answer.
intptr_t send_copy_data(KLVHWND window, uint32_t identifier, std::span<const uint8_t> data,
                        uint32_t replyMs = KLV_INSTANCE_REPLY_MS);
// Stops receiving and forgets the handle of another process's receiver.
void reset();

} // namespace klv::platform::instance
