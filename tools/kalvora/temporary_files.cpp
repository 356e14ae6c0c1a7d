#include "temporary_files.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace kalvora {
namespace {

// Paths the signal handler removes; a slot is in use when its first byte is not zero.
constexpr size_t kSlots = 8;
constexpr size_t kPathBytes = 4096;
std::array<std::array<char, kPathBytes>, kSlots> registered{};
volatile std::sig_atomic_t handling = 0;
volatile std::sig_atomic_t stopOnInterrupt = 0;
volatile std::sig_atomic_t interrupted = 0;

void remove_registered(int signal) {
    if (stopOnInterrupt != 0 && interrupted == 0) {
        interrupted = 1;
        return;
    }
    if (handling == 0) {
        handling = 1;
        for (auto& slot : registered) {
            if (slot[0] != '\0') {
                unlink(slot.data());
            }
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

bool register_path(const std::string& path) {
    if (path.size() >= kPathBytes) {
        return false;
    }
    for (auto& slot : registered) {
        if (slot[0] == '\0') {
            std::memcpy(slot.data(), path.c_str(), path.size() + 1);
            return true;
        }
    }
    return false;
}

} // namespace

void install_signal_handlers() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored by whoever started the program (nohup, a shell's background job)
        // stays ignored.
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            std::signal(signal, remove_registered);
        }
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// Blocks the handled signals for its lifetime, so that the registry never changes under the
// handler.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t block;
        sigemptyset(&block);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&block, signal);
        }
        sigprocmask(SIG_BLOCK, &block, &previous_);
    }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_{};
};

} // namespace

void stop_on_interrupt() {
    stopOnInterrupt = 1;
    // Without SA_RESTART, so that a read of the prompt returns at the interrupt.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == remove_registered) {
            struct sigaction action {};
            action.sa_handler = remove_registered;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
    }
}

bool interrupt_requested() {
    return interrupted != 0;
}

bool register_temporary(const std::string& path) {
    const SignalsBlocked blocked;
    return register_path(path);
}

int create_temporary(std::string& pattern) {
    const SignalsBlocked blocked;
    const int fd = mkstemp(pattern.data());
    if (fd >= 0 && !register_path(pattern)) {
        close(fd);
        unlink(pattern.c_str());
        errno = ENAMETOOLONG;
        return -1;
    }
    return fd;
}

void release_temporary(const std::string& path, bool remove) {
    const SignalsBlocked blocked;
    if (remove) {
        unlink(path.c_str());
    }
    for (auto& slot : registered) {
        if (path == slot.data()) {
            slot[0] = '\0';
        }
    }
}

} // namespace kalvora
