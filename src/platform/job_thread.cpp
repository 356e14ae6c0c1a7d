// The helper thread: a state word that the owner and the helper hand back and forth.
#include "platform/job_thread.h"

#include <chrono>
#include <exception>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace klv::platform {
namespace {

// How long a waiting side spins before it sleeps on the state word.
constexpr auto kSpin = std::chrono::microseconds(200);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

// Returns the value it saw, not just the fact of a change, since the word can move on again before
// the caller looks.
uint32_t wait_for_change(std::atomic<uint32_t>& state, uint32_t from) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (uint32_t spins = 0;; ++spins) {
        const uint32_t now = state.load(std::memory_order_acquire);
        if (now != from) {
            return now;
        }
        // The clock is read on every 64th pass only (spins 63, 127, 191 and so on); the other
        // passes make do with one load and a pause.
        if ((spins & 63) == 63 && std::chrono::steady_clock::now() > until) {
            break;
        }
        cpu_relax();
    }
    for (;;) {
        state.wait(from, std::memory_order_acquire);
        // The word may have gone back to from between the wake-up and this load, so it is checked
        // again.
        const uint32_t now = state.load(std::memory_order_acquire);
        if (now != from) {
            return now;
        }
    }
}

std::unique_ptr<JobThread> JobThread::start() {
    // hardware_concurrency may answer 0 for unknown, which counts as too few.
    if (std::thread::hardware_concurrency() < 2) {
        return nullptr;
    }
    std::unique_ptr<JobThread> helper(new (std::nothrow) JobThread);
    if (helper == nullptr) {
        return nullptr;
    }
    try {
        helper->thread_ = std::thread([h = helper.get()] { h->run(); });
    } catch (const std::exception&) {
        return nullptr;
    }
    return helper;
}

JobThread::~JobThread() {
    if (!thread_.joinable()) {
        return;
    }
    // If quit were stored over pending, the helper's done could overwrite it and join would never
    // return.
    if (state_.load(std::memory_order_acquire) == pending) {
        wait();
    }
    state_.store(quit, std::memory_order_release);
    state_.notify_one();
    thread_.join();
}

void JobThread::submit(Job job, void* context) {
    job_ = job;
    context_ = context;
    // The release store publishes job_ and context_ to the helper's acquire load, so both have to
    // be written first.
    state_.store(pending, std::memory_order_release);
    state_.notify_one();
}

void JobThread::wait() {
    wait_for_change(state_, pending);
    // Relaxed is enough and no wake-up is needed: idle hands over no data, and the helper only
    // goes on waiting.
    state_.store(idle, std::memory_order_relaxed);
}

void JobThread::run() {
    uint32_t state = idle;
    for (;;) {
        // After a job the word reads done until the owner changes it. The helper then finds idle
        // and goes round again, or finds pending or quit straight away.
        state = wait_for_change(state_, state == done ? done : idle);
        if (state == quit) {
            return;
        }
        if (state == pending) {
            job_(context_);
            state_.store(done, std::memory_order_release);
            state_.notify_one();
            state = done;
        }
    }
}

} // namespace klv::platform
