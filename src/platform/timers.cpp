/*
 * Runs callbacks from threads that wait for a deadline, call out, and then repeat or end.
 * timer_start enters the timer in a shared table, and whoever takes it out, timer_stop or a fired
 * one-shot through retire, settles whether the thread is joined or detached. The table lock covers
 * ids and membership, the timer's own lock its stopping flag. Neither is held during the callback,
 * so a callback can itself start and stop timers.
 */
#include "platform/timers.h"

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace klv::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kNoCanDo = 97;

struct Timer {
    uint32_t id = 0;
    TimerKind kind = TimerKind::periodic;
    std::chrono::milliseconds period{0};
    uint32_t slackNs = 0;
    TimerProc proc = nullptr;
    void* context = nullptr;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false; // under lock
    std::thread thread;
};

struct TimerTable {
    std::mutex lock;
    std::map<uint32_t, std::shared_ptr<Timer>> timers;
    uint32_t nextId = 1;
    std::atomic<uint32_t> threads{0};
    std::atomic<uint32_t> periodRequests{0};
};

TimerTable& table() {
    static TimerTable instance;
    return instance;
}

// A one-shot timer that has fired leaves the table and lets its thread run out, unless a stop
// took it out first (that stop then joins the thread).
void retire(Timer& timer) {
    // timer_start holds this lock until the thread object is assigned and the timer entered, so
    // even a very short one-shot finds both in place.
    std::lock_guard guard(table().lock);
    auto found = table().timers.find(timer.id);
    if (found != table().timers.end()) {
        table().timers.erase(found);
        timer.thread.detach();
    }
}

void run_timer(std::shared_ptr<Timer> timer) {
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(timer->slackNs), 0, 0, 0);
    auto deadline = Clock::now() + timer->period;
    for (;;) {
        {
            std::unique_lock guard(timer->lock);
            // The flag is tested before sleeping, so a stop made during the callback ends the loop
            // at once.
            if (timer->wake.wait_until(guard, deadline, [&] { return timer->stopping; })) {
                break;
            }
        }
        timer->proc(timer->id, timer->context);
        if (timer->kind == TimerKind::oneShot) {
            retire(*timer);
            break;
        }
        deadline += timer->period;
        auto now = Clock::now();
        // With a period of 10 ms and a deadline of 100, a callback ending at 115 leaves 110, which
        // fires at once. One ending at 125 gives 110 + 10 < 125, so the next deadline is 135.
        if (deadline + timer->period < now) {
            deadline = now + timer->period;
        }
    }
    table().threads.fetch_sub(1, std::memory_order_acq_rel);
}

} // namespace

uint32_t timer_start(TimerKind kind, uint32_t periodMs, uint32_t resolutionMs, TimerProc proc,
                     void* context) {
    if (periodMs == 0 || proc == nullptr) {
        return 0;
    }
    auto timer = std::make_shared<Timer>();
    timer->kind = kind;
    timer->period = std::chrono::milliseconds(periodMs);
    // In nanoseconds: 1 ms gives 100000, 0 is raised to 50000, and 200 ms is cut to 10000000. The
    // product is 64-bit so that it can't overflow before the clamp.
    timer->slackNs = static_cast<uint32_t>(
        std::clamp<uint64_t>(uint64_t{resolutionMs} * 100000u, 50000u, 10000000u));
    timer->proc = proc;
    timer->context = context;
    auto& t = table();
    std::lock_guard guard(t.lock);
    // Once the counter wraps, 0 is skipped because it reports failure, as are ids still in the
    // table.
    do {
        timer->id = t.nextId++;
    } while (timer->id == 0 || t.timers.contains(timer->id));
    try {
        t.threads.fetch_add(1, std::memory_order_acq_rel);
        timer->thread = std::thread(run_timer, timer);
    } catch (...) {
        t.threads.fetch_sub(1, std::memory_order_acq_rel);
        return 0;
    }
    t.timers.emplace(timer->id, timer);
    return timer->id;
}

bool timer_stop(uint32_t timerId) {
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard guard(table().lock);
        auto found = table().timers.find(timerId);
        if (found == table().timers.end()) {
            return false;
        }
        timer = found->second;
        table().timers.erase(found);
    }
    {
        std::lock_guard guard(timer->lock);
        timer->stopping = true;
    }
    timer->wake.notify_all();
    // A thread can't join itself, so a stop from the callback detaches; run_timer's own shared_ptr
    // keeps the timer alive until it returns. The join is made without the table lock, which a
    // fired one-shot needs in retire.
    if (timer->thread.get_id() == std::this_thread::get_id()) {
        timer->thread.detach();
    } else if (timer->thread.joinable()) {
        timer->thread.join();
    }
    return true;
}

uint32_t timer_running_count() {
    return table().threads.load(std::memory_order_acquire);
}

uint32_t timer_begin_period(uint32_t resolutionMs) {
    if (resolutionMs == 0) {
        return kNoCanDo;
    }
    table().periodRequests.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

uint32_t timer_end_period(uint32_t resolutionMs) {
    if (resolutionMs == 0) {
        return kNoCanDo;
    }
    uint32_t requests = table().periodRequests.load(std::memory_order_relaxed);
    // A failed exchange reloads requests. After a successful one it still holds the count before
    // the decrement, so going from 1 to 0 counts as success.
    while (requests != 0 && !table().periodRequests.compare_exchange_weak(requests, requests - 1)) {
    }
    return requests != 0 ? 0 : kNoCanDo;
}

uint32_t timer_period_requests() {
    return table().periodRequests.load(std::memory_order_relaxed);
}

} // namespace klv::platform
