// Cost of one clock reading on each source: one call through the installed table.
#include <benchmark/benchmark.h>

#include "device/clock_source.h"
#include "klv_clock.h"

namespace {

using namespace klv::device;

// Puts the clock on the source of the benchmark's argument: 0 tick count, 1 performance
// counter, 2 cycle counter (skipped when the processor has none usable).
bool select_source(benchmark::State& state) {
    clock_use_platform_counters();
    const auto source = state.range(0);
    clock_select(source == 0 ? 0 : 1000);
    if (source == 2 && clock_calibrate() == 0) {
        state.SkipWithError("no usable cycle counter");
        return false;
    }
    state.SetLabel(source == 0 ? "tick count" : source == 1 ? "performance counter" : "cycles");
    return true;
}

void BM_GetMicrosecEx(benchmark::State& state) {
    if (!select_source(state)) {
        return;
    }
    KVCLOCKCONTEXT context{};
    KvDeltaMicrosecEx(&context);
    for (auto _ : state) {
        benchmark::DoNotOptimize(KvGetMicrosecEx(&context));
    }
}
BENCHMARK(BM_GetMicrosecEx)->Arg(0)->Arg(1)->Arg(2);

void BM_DeltaMillisecEx(benchmark::State& state) {
    if (!select_source(state)) {
        return;
    }
    KVCLOCKCONTEXT context{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(KvDeltaMillisecEx(&context));
    }
}
BENCHMARK(BM_DeltaMillisecEx)->Arg(0)->Arg(1)->Arg(2);

} // namespace

BENCHMARK_MAIN();
