// The socket of the instance channel, shared by its receiving and its sending side: names, the
// descriptor owner, the peer's user and the wire layout of a request.
//
// A connection carries one request, one sequenced packet: the identifier and the length of the
// data (32-bit little-endian each), then the data. The receiver answers an accepted request with
// one packet of 4 bytes, the window procedure's answer (little-endian); a refused request gets
// no answer, only the end of the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace klv::platform::instance {

inline constexpr uint32_t kHeaderBytes = 8;
inline constexpr uint32_t kAnswerBytes = 4;
inline constexpr const char* kSocketName = "instance";
inline constexpr const char* kLockName = "instance.lock";

// A file descriptor closed at the end of its scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    [[nodiscard]] int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// runtime_dir() + "/" + name; empty when the directory is refused.
std::string runtime_path(const char* name);
// A new sequenced-packet socket of the local family (close-on-exec).
Fd local_socket();
// Fills the socket address for path; false when it is too long for one.
bool local_address(const std::string& path, void* address, uint32_t* length);
// The user of the process at the other end of a connected local socket.
std::optional<uint32_t> peer_user(int fd);
// Waits until fd is readable (or wakeFd, when given, is); false on timeout, error or wake.
bool wait_readable(int fd, int timeoutMs, int wakeFd = -1);

inline void put_u32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
inline uint32_t get_u32(const uint8_t* at) {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

} // namespace klv::platform::instance
