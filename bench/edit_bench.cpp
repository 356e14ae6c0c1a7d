// The space operations on a one-hour stereo 16-bit document (insert 1 s in the middle, delete
// 1 s from the middle, crop to the middle minute), each beside a plain pread/pwrite loop that
// moves the same bytes in the same order in 128 KiB blocks.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "klv_cache.h"
#include "klv_document.h"
#include "klv_edit.h"
#include "one_hour_document.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kFrameBytes = kChannels * 2;
constexpr uint32_t kFrames = 3600 * kRate; // one hour
constexpr uint32_t kDataOffset = 44;
constexpr uint32_t kBlockFrames = 0x20000 / kFrameBytes;
constexpr uint32_t kMiddle = kFrames / 2;
constexpr uint32_t kSecond = kRate;
constexpr uint32_t kMinute = 60 * kRate;

std::string g_path;
PCM g_pcm{};
int g_fd = -1;

void make_document() {
    g_path = klv::bench::make_one_hour_document("klv_edit_bench.tmp", g_pcm, &g_fd);
}

// The plain loop's block moves, frame-addressed like the kernel's, through a static buffer (a
// 128 KiB heap block of its own, mapped apart from the heap, copies markedly slower here).
alignas(64) uint8_t g_block[0x20000];

off_t offset_of(uint32_t frame) {
    return static_cast<off_t>(kDataOffset + uint64_t{frame} * kFrameBytes);
}
void plain_block(uint32_t from, uint32_t to, uint32_t frames) {
    const size_t bytes = size_t{frames} * kFrameBytes;
    benchmark::DoNotOptimize(::pread(g_fd, g_block, bytes, offset_of(from)));
    benchmark::DoNotOptimize(::pwrite(g_fd, g_block, bytes, offset_of(to)));
}
void plain_forward(uint32_t from, uint32_t to, uint32_t frames) {
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, kBlockFrames);
        plain_block(from + done, to + done, n);
        done += n;
    }
}
void plain_backward(uint32_t from, uint32_t to, uint32_t frames) {
    for (uint32_t left = frames; left > 0;) {
        const uint32_t n = std::min(left, kBlockFrames);
        left -= n;
        plain_block(from + left, to + left, n);
    }
}

// Each iteration starts from a one-hour document; restoring the length is not timed (the bytes
// behind it do not matter to the timing).
template <typename Edit> void run(benchmark::State& state, Edit edit, uint64_t bytesMoved) {
    for (auto _ : state) {
        if (edit() != 0) {
            state.SkipWithError("edit failed");
            break;
        }
        state.PauseTiming();
        KvAudio_SetChannelLength(&g_pcm, kFrames);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesMoved));
}

constexpr uint64_t kInsertBytes = uint64_t{kFrames - kMiddle} * kFrameBytes;
constexpr uint64_t kDeleteBytes = uint64_t{kFrames - kMiddle - kSecond} * kFrameBytes;
constexpr uint32_t kCropFirst = kMiddle - kMinute / 2;
constexpr uint64_t kCropBytes = uint64_t{kMinute} * kFrameBytes;

void BM_InsertSecond(benchmark::State& state) {
    run(
        state,
        [] {
            return InsertSpaceInTmpFile(&g_pcm, kMiddle * kChannels, kSecond * kChannels, nullptr);
        },
        kInsertBytes);
}
void BM_InsertSecondPlain(benchmark::State& state) {
    run(
        state,
        [] {
            plain_forward(kFrames - kSecond, kFrames, kSecond);
            plain_backward(kMiddle, kMiddle + kSecond, kFrames - kSecond - kMiddle);
            return 0;
        },
        kInsertBytes);
}

void BM_DeleteSecond(benchmark::State& state) {
    run(
        state,
        [] {
            return CutFromTmpFile(&g_pcm, kMiddle, kMiddle + kSecond - 1, KV_CUT_DELETE, nullptr);
        },
        kDeleteBytes);
}
void BM_DeleteSecondPlain(benchmark::State& state) {
    run(
        state,
        [] {
            plain_forward(kMiddle + kSecond, kMiddle, kFrames - kMiddle - kSecond);
            return 0;
        },
        kDeleteBytes);
}

void BM_CropMiddleMinute(benchmark::State& state) {
    run(
        state,
        [] {
            return CutFromTmpFile(&g_pcm, kCropFirst, kCropFirst + kMinute - 1, KV_CUT_CROP,
                                  nullptr);
        },
        kCropBytes);
}
void BM_CropMiddleMinutePlain(benchmark::State& state) {
    run(
        state,
        [] {
            plain_forward(kCropFirst, 0, kMinute);
            return 0;
        },
        kCropBytes);
}

} // namespace

BENCHMARK(BM_InsertSecondPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSecondPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CropMiddleMinutePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CropMiddleMinute)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    make_document();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::close(g_fd);
    std::remove(g_path.c_str());
    return 0;
}
