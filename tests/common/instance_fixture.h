// Instance-channel helpers for tests: a private runtime directory, a receiving window that
// records the copy data it is sent, and running a piece of code in a child process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "klv_host.h"
#include "test_support.h"

namespace klv::test {

// Gives the test a runtime directory of its own ($XDG_RUNTIME_DIR) and a fresh model.
class InstanceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadRuntime_ = old != nullptr;
        oldRuntime_ = old ? old : "";
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        KlvHost_Reset();
    }
    void TearDown() override {
        KlvHost_Reset();
        if (hadRuntime_) {
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }

    // A window whose procedure records every copy data it is sent and answers `answer`, or what
    // onCopy answers when it is set.
    KLVHWND make_receiver(intptr_t answer = 77,
                          std::function<intptr_t(KLVHWND, const KLVCOPYDATASTRUCT&)> onCopy = {}) {
        answer_ = answer;
        onCopy_ = std::move(onCopy);
        KLVWINDOWDESC desc{};
        desc.className = "KalvoMDIClass";
        const KLVHWND window = KlvHost_CreateWindow(&desc);
        KlvHost_SetWindowProc(window, record_copy_data, this);
        return window;
    }

    // Pumps the calling thread's queue until done() holds or five seconds pass.
    static bool pump_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            KlvHost_PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Runs child in a new process (exit status: its result), then parent in this one, and pumps
    // this thread's queue until the child ends; returns the child's exit status, -1 when it did
    // not end normally in time. The child is forked first, so that it shares no receiver with
    // this process.
    static int run_child_pumping(const std::function<int()>& child,
                                 const std::function<void()>& parent) {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(child());
        }
        parent();
        int status = 0;
        const bool ended = pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // In a child: waits up to five seconds for the running instance to answer.
    static KLVHWND wait_for_running_instance() {
        for (int i = 0; i < 5000; ++i) {
            if (const KLVHWND found = KlvHost_FindRunningInstance(); found != 0) {
                return found;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }

    struct Received {
        uintptr_t identifier;
        std::vector<uint8_t> data;
        uint32_t thread;
    };
    std::vector<Received> received_;
    std::vector<uint32_t> messages_; // every message the receiving window saw
    TempDir runtime_;

private:
    static intptr_t record_copy_data(void* context, KLVHWND window, uint32_t message, uintptr_t,
                                     intptr_t lParam) {
        auto* self = static_cast<InstanceFixture*>(context);
        self->messages_.push_back(message);
        if (message != KLV_WM_COPYDATA) {
            return 0;
        }
        const auto* copy = reinterpret_cast<const KLVCOPYDATASTRUCT*>(lParam);
        const auto* bytes = static_cast<const uint8_t*>(copy->lpData);
        self->received_.push_back(Received{copy->dwData,
                                           std::vector<uint8_t>(bytes, bytes + copy->cbData),
                                           KlvHost_CurrentThreadId()});
        return self->onCopy_ ? self->onCopy_(window, *copy) : self->answer_;
    }

    intptr_t answer_ = 0;
    std::function<intptr_t(KLVHWND, const KLVCOPYDATASTRUCT&)> onCopy_;
    bool hadRuntime_ = false;
    std::string oldRuntime_;
};

} // namespace klv::test
