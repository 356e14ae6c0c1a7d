// How closely periodic timer ticks keep their period (the timers' resolution), and how long
// the loopback device layer takes to parse and deliver a quarter frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/clock.h"
#include "platform/midi_device.h"
#include "platform/midi_driver.h"
#include "platform/midi_loopback.h"
#include "platform/timers.h"

namespace {

using namespace klv::platform;

// Each tick's distance from the period after the tick before (a late tick shows once, and
// the next one, keeping to its deadline, comes early by as much).
struct Lateness {
    uint64_t lastNs = 0;
    uint64_t periodNs = 0;
    std::vector<uint64_t> lateNs;
    std::atomic<uint32_t> ticks{0};
};

void note_tick(uint32_t, void* context) {
    auto& l = *static_cast<Lateness*>(context);
    uint64_t now = monotonic_ns();
    uint32_t k = l.ticks.load(std::memory_order_relaxed);
    if (k != 0 && k <= l.lateNs.size()) {
        uint64_t interval = now - l.lastNs;
        l.lateNs[k - 1] = interval > l.periodNs ? interval - l.periodNs : l.periodNs - interval;
    }
    l.lastNs = now;
    l.ticks.store(k + 1, std::memory_order_release);
}

// 200 ticks of a 1 ms timer per iteration; counters give the mean, 99th percentile and worst
// difference between a tick's interval and the period.
void BM_PeriodicTimerLateness(benchmark::State& state) {
    std::vector<uint64_t> all;
    for (auto _ : state) {
        Lateness l;
        l.periodNs = 1000000;
        l.lateNs.assign(200, 0);
        uint32_t id = timer_start(TimerKind::periodic, 1, 1, note_tick, &l);
        while (l.ticks.load(std::memory_order_acquire) <= 200) {
            sleep_ms(1);
        }
        timer_stop(id);
        all.insert(all.end(), l.lateNs.begin(), l.lateNs.end());
    }
    std::sort(all.begin(), all.end());
    double mean = 0;
    for (uint64_t v : all) {
        mean += double(v);
    }
    state.counters["mean_jitter_us"] = mean / double(all.size()) / 1000.0;
    state.counters["p99_jitter_us"] = double(all[all.size() * 99 / 100]) / 1000.0;
    state.counters["max_jitter_us"] = double(all.back()) / 1000.0;
}
BENCHMARK(BM_PeriodicTimerLateness)->Iterations(5)->Unit(benchmark::kMillisecond);

void ignore(KLVHMIDI, uint32_t, void*, uintptr_t, uintptr_t) {}

void BM_LoopbackQuarterFrame(benchmark::State& state) {
    midi_select_driver("loopback");
    loopback_reset();
    loopback_set_immediate(0, true);
    KLVHMIDI in = 0, out = 0;
    midi_in_open(&in, 0, ignore, nullptr);
    midi_out_open(&out, 0, nullptr, nullptr);
    midi_in_start(in);
    for (auto _ : state) {
        midi_out_short(out, 0x21F1);
    }
    midi_in_reset(in);
    midi_in_close(in);
    midi_out_close(out);
    loopback_reset();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoopbackQuarterFrame);

} // namespace

BENCHMARK_MAIN();
