#include "jack_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/midi_driver.h"

extern char** environ;

namespace klv::test {

namespace {

// The child's environment: the caller's, without D-Bus, with no device reservation and the
// server's name for the clients of this process.
std::vector<std::string> server_environment(const std::string& name) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string item = *entry;
        if (item.starts_with("DBUS_SESSION_BUS_ADDRESS=") || item.starts_with("JACK_")) {
            continue;
        }
        out.push_back(item);
    }
    out.push_back("JACK_NO_AUDIO_RESERVATION=1");
    out.push_back("JACK_NO_START_SERVER=1");
    out.push_back("JACK_DEFAULT_SERVER=" + name);
    return out;
}

// The child's wait status goes to status when it has ended.
bool reaped(pid_t pid, uint32_t waitMs, int* status = nullptr) {
    for (uint32_t waited = 0;; waited += 10) {
        int ignored = 0;
        pid_t done = waitpid(pid, status != nullptr ? status : &ignored, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) {
            return true;
        }
        if (waited >= waitMs) {
            return false;
        }
        platform::sleep_ms(10);
    }
}

} // namespace

JackServer::JackServer(const std::string& suffix)
    : name_("klvtest-" + std::to_string(getpid()) + suffix) {
    const platform::MidiDriver* jack = platform::jack_midi_driver();
    if (jack == nullptr) {
        failure_ = "built without JACK";
        return;
    }
    use();
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    // A server ends at once while the machine runs as many servers as JACK's registry holds
    // (eight; other test programs, other builds' among them, may run theirs for a few seconds
    // each): it is tried again for half a minute.
    bool again = true;
    for (uint32_t attempt = 0; attempt < 40 && again && !running_; ++attempt) {
        if (attempt != 0) {
            platform::sleep_ms(std::min(250u * attempt, 1000u));
        }
        again = start(*jack);
    }
}

bool JackServer::start(const platform::MidiDriver& jack) {
    std::vector<std::string> environment = server_environment(name_);
    std::vector<char*> envp;
    for (std::string& item : environment) {
        envp.push_back(item.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = {"jackd", "-n", name_,   "-r", "-d",
                                     "dummy", "-r", "48000", "-p", "1024"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const char* tmp = std::getenv("TMPDIR");
    std::string log = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/" + name_ + ".log";
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // The server ends with the thread that started it, so that a test program killed or
        // crashed (a ctest timeout) leaves no server behind to take one of the machine's few.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);
        }
        int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (output >= 0) {
            dup2(output, 1);
            dup2(output, 2);
        }
        execvpe("jackd", argv.data(), envp.data());
        _exit(127);
    }
    if (pid_ < 0) {
        pid_ = -1;
        failure_ = std::string("jackd cannot be started: ") + std::strerror(errno);
        return false;
    }
    for (int wait = 0; wait < 100; ++wait) {
        if (jack.usable()) {
            running_ = true;
            return true;
        }
        if (int status = 0; reaped(pid_, 0, &status)) {
            pid_ = -1;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
                failure_ = "jackd cannot be run: is it installed?";
                return false;
            }
            failure_ = "jackd ended at start; its output is in " + log;
            return true;
        }
        platform::sleep_ms(50);
    }
    stop();
    failure_ = "jackd did not answer; its output is in " + log;
    return true;
}

void JackServer::use() const {
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
}

void JackServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!reaped(pid_, 5000)) {
            kill(pid_, SIGKILL);
            reaped(pid_, 5000);
        }
        pid_ = -1;
    }
    running_ = false;
}

JackServer::~JackServer() {
    stop();
}

} // namespace klv::test
