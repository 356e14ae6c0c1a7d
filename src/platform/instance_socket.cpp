// The instance channel's directory and socket helpers.
#include "platform/instance_socket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dirs.h"
#include "platform/instance_channel.h"

namespace klv::platform::instance {

// Takes ownership of fd after closing the descriptor held so far, so fd must not be that same
// descriptor.
void Fd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

uint32_t current_user() {
    return static_cast<uint32_t>(::getuid());
}

namespace {

std::string candidate_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute path is used. Otherwise the user number in the fallback name keeps users of
    // a shared temporary directory apart.
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/kalvora";
    }
    return temp_dir() + "kalvora-" + std::to_string(current_user());
}

// A directory of the user's own that nobody else may enter, read or write. A symbolic link is
// refused rather than followed.
bool private_dir(const std::string& dir) {
    struct stat info {};
    // The mask covers all group and other bits: mode 0700 passes, while 0750 leaves 050 and is
    // refused.
    return ::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}

} // namespace

std::string runtime_dir() {
    std::string dir = candidate_dir();
    // An existing name is no failure yet; private_dir decides whether it can be used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    return private_dir(dir) ? dir : std::string();
}

std::string runtime_path(const char* name) {
    std::string dir = runtime_dir();
    return dir.empty() ? dir : dir + "/" + name;
}

Fd local_socket() {
    // Sequenced packets keep message boundaries, so one recv takes one whole request or answer and
    // its length can be checked.
    return Fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
}

bool local_address(const std::string& path, void* address, uint32_t* length) {
    sockaddr_un local{};
    // Equality is refused too, because the copy below includes the terminating zero.
    if (path.empty() || path.size() >= sizeof local.sun_path) {
        return false;
    }
    local.sun_family = AF_UNIX;
    std::memcpy(local.sun_path, path.c_str(), path.size() + 1);
    std::memcpy(address, &local, sizeof local);
    *length = static_cast<uint32_t>(sizeof local);
    return true;
}

std::optional<uint32_t> peer_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The kernel supplies these credentials for a connected socket; they are not data the peer
    // sends.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(credentials.uid);
}

bool wait_readable(int fd, int timeoutMs, int wakeFd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    int ready = 0;
    do {
        ready = ::poll(fds, count, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // A pending wake-up gives false even when fd is ready, as do a timeout and an error. A hang-up
    // on fd counts as readable, leaving the next recv to reveal it.
    return ready > 0 && fds[0].revents != 0 && (count == 1 || fds[1].revents == 0);
}

} // namespace klv::platform::instance
