// A JACK server of the test's own: jackd with the dummy back end (no sound card, no D-Bus, no
// real-time scheduling) under a server name no other program uses, stopped by its process id.
#pragma once

#include <sys/types.h>

#include <string>

namespace klv::platform {
struct MidiDriver;
}

namespace klv::test {

class JackServer {
public:
    // Starts jackd and waits until a client can connect; running() tells whether it did. The
    // server's name is "klvtest-<pid>" with the suffix; this process's clients go to it.
    explicit JackServer(const std::string& suffix = "");
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;
    ~JackServer();
    [[nodiscard]] bool running() const { return running_; }
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // Makes this process's clients go to this server.
    void use() const;
    // Stops the server (as the destructor does).
    void stop();

private:
    // One start; false when trying again cannot help.
    bool start(const platform::MidiDriver& jack);

    pid_t pid_ = -1;
    bool running_ = false;
    std::string name_;
    std::string failure_;
};

} // namespace klv::test
