// A pipe that wakes a driver thread sleeping in poll(): the thread polls read_fd(), other threads
// call wake(). Both ends are non-blocking and closed on exec and with the object.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace klv::platform {

class WakePipe {
public:
    WakePipe() = default;
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    ~WakePipe() {
        for (int fd : fds_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // False when the system gives no pipe.
    bool open() { return ::pipe2(fds_, O_NONBLOCK | O_CLOEXEC) == 0; }
    int read_fd() const { return fds_[0]; }
    void wake() {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = ::write(fds_[1], &byte, 1);
    }
    // Takes every wake-up byte, so that the next poll() sleeps again.
    void drain() {
        char bytes[64];
        while (::read(fds_[0], bytes, sizeof bytes) > 0) {
        }
    }

private:
    int fds_[2] = {-1, -1};
};

} // namespace klv::platform
