// Undo and redo of a 1-second delete in the middle of a one-hour stereo 16-bit document, beside
// the delete itself: the undo inserts the stored second again (moving the second half up), the
// redo deletes it again (moving it down), as the delete does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "klv_cache.h"
#include "klv_document.h"
#include "klv_edit.h"
#include "klv_undo.h"
#include "one_hour_document.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kFrameBytes = kChannels * 2;
constexpr uint32_t kFrames = 3600 * kRate; // one hour
constexpr uint32_t kMiddle = kFrames / 2;
constexpr uint32_t kSecond = kRate;

std::string g_path;
PCM g_pcm{};

void fail(const char* what) {
    std::perror(what);
    std::remove(g_path.c_str());
    std::exit(1);
}

void make_document() {
    g_path = klv::bench::make_one_hour_document("klv_undo_bench.tmp", g_pcm);
    if (KvUndoInit(&g_pcm, 901) != 0) {
        fail("undo_bench: undo state");
    }
}

int32_t op(uint32_t code, uint32_t value = 0, uint32_t count = 0) {
    const UNDOOP operation{code, value, count};
    return AddUndoOperation(&g_pcm, &operation, 0, nullptr);
}

// The host's recording of the delete: the second is saved to be inserted again, and the recipe
// deletes it again on redo.
bool record_delete() {
    return op(1) == 0 && op(3, kMiddle * kChannels, kSecond * kChannels) == 0 && op(15, 1) == 0 &&
           op(4, kMiddle, kSecond) == 0;
}
int32_t delete_second() {
    return CutFromTmpFile(&g_pcm, kMiddle, kMiddle + kSecond - 1, KV_CUT_DELETE, nullptr);
}
bool name_and_commit() {
    return KvSetUndoText(&g_pcm, "Delete") == 0 && KvUndoEndOldStyleUndo(&g_pcm) == 0;
}
int32_t undo() {
    return KvUndoExecute(&g_pcm, 0, nullptr, nullptr, nullptr);
}
int32_t redo() {
    return KvUndoExecute(&g_pcm, 1, nullptr, nullptr, nullptr);
}

constexpr int64_t kMovedBytes = int64_t{kFrames - kMiddle - kSecond} * kFrameBytes;

// Every iteration starts and ends with the one-hour document (the untimed steps restore it).
void BM_DeleteSecond(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const bool recorded = record_delete();
        state.ResumeTiming();
        const int32_t result = delete_second();
        state.PauseTiming();
        if (!recorded || result != 0 || !name_and_commit() || undo() != 0) {
            state.SkipWithError("delete failed");
            break;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kMovedBytes);
}

void BM_UndoDelete(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const bool done = record_delete() && delete_second() == 0 && name_and_commit();
        state.ResumeTiming();
        if (!done || undo() != 0) {
            state.SkipWithError("undo failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kMovedBytes);
}

void BM_RedoDelete(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const bool done =
            record_delete() && delete_second() == 0 && name_and_commit() && undo() == 0;
        state.ResumeTiming();
        const int32_t result = done ? redo() : -1;
        state.PauseTiming();
        if (result != 0 || undo() != 0) {
            state.SkipWithError("redo failed");
            break;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kMovedBytes);
}

} // namespace

BENCHMARK(BM_DeleteSecond)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UndoDelete)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RedoDelete)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    make_document();
    // One untimed round brings the document into the page cache.
    if (!record_delete() || delete_second() != 0 || !name_and_commit() || undo() != 0) {
        fail("undo_bench: warm-up");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KvUndoDeleteFiles(&g_pcm, 3);
    KvUndoFreeMultiUndo(&g_pcm);
    FreeFileCache(&g_pcm);
    std::remove(g_path.c_str());
    return 0;
}
