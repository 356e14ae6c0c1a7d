// A helper thread that runs one job at a time for the thread that owns it, so that work on a
// block of samples can go on while the owner moves the next block to or from the file.
//
// Handing over and finishing are both waited for by spinning a short while before sleeping: the
// owner and the helper meet once per block, every few tens of microseconds, and a sleeping
// thread's wake-up would cost more than that.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace klv::platform {

// Waits until `word` differs from `from`, spinning a short while before sleeping, and returns
// the new value. The thread that changes the word calls notify_one on it (or notify_all).
uint32_t wait_for_change(std::atomic<uint32_t>& word, uint32_t from);

class JobThread {
public:
    using Job = void (*)(void* context);

    // A running helper, or null when the processor count gives it nothing to run on or no thread
    // can be made (the caller then does the work itself).
    static std::unique_ptr<JobThread> start();

    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;
    // Finishes the job in hand, then stops the thread.
    ~JobThread();

    // Hands job(context) to the helper. One job at a time: the previous one has been waited for.
    void submit(Job job, void* context);
    // Returns once the submitted job has run; what it wrote is then visible to the caller.
    void wait();

private:
    enum State : uint32_t { idle, pending, done, quit };

    JobThread() = default;
    void run();

    std::atomic<uint32_t> state_{idle};
    Job job_ = nullptr;
    void* context_ = nullptr;
    std::thread thread_;
};

} // namespace klv::platform
