// CoolFade over a one-hour stereo 16-bit document and a PasteMix of ten minutes into it, each
// beside a plain read-then-write loop over the same bytes.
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

#include "bench_document.h"
#include "bench_tmp.h"
#include "edit/mix_math.h"
#include "klv_cache.h"
#include "klv_document.h"
#include "klv_paste.h"
#include "one_hour_document.h"

namespace {

constexpr uint32_t kRate = klv::bench::kHourRate;
constexpr uint32_t kChannels = klv::bench::kHourChannels;
constexpr uint32_t kFrameBytes = kChannels * 2;
constexpr uint32_t kFrames = klv::bench::kHourFrames;
// At 44100 frames a second this is 26,460,000 frames. Pasted at frame 79,380,000, they end at
// frame 105,840,000 of 158,760,000, so the mix stays inside the document.
constexpr uint32_t kMixFrames = 600 * kRate; // ten minutes
constexpr uint32_t kMixAt = kFrames / 2;
constexpr uint32_t kDataOffset = klv::bench::kHourDataOffset;
// Samples of the cut file begin right after this many bytes: make_files sizes the header with it
// and plain_loop adds it to its read offsets, so the two stay in step.
constexpr uint32_t kCutHeader = 2536;
constexpr size_t kBlock = 0x20000;

std::string g_docPath;
std::string g_cutPath;
// Shared by the CoolFade and PasteMix benchmarks, and filled by make_files before either runs.
PCM g_pcm{};

// Writes header bytes and then frames of the one-hour document's repeating signal.
void write_file(const std::string& path, const std::vector<uint8_t>& header, uint32_t frames) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    std::vector<int16_t> samples(1 << 19);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The cast keeps the low 16 bits, so i = 886 gives 32782 and is stored as -32754. As 37 is
        // odd the signal repeats after 65536 samples; the buffer holds eight whole periods, so
        // successive writes join without a jump.
        samples[i] = static_cast<int16_t>(i * 37);
    }
    // A failed open makes ok false before any write is tried, and the loop below is then skipped.
    bool ok = fd >= 0 &&
              ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    const uint64_t bytes = uint64_t{frames} * kFrameBytes;
    for (uint64_t at = 0; ok && at < bytes; at += samples.size() * 2) {
        // The last write is cut to what remains: the ten-minute file needs 105,840,000 bytes, so
        // 100 writes of 1 MiB are followed by one of 982,400.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(samples.size() * 2, bytes - at));
        // A short write counts as a failure too, so a truncated file is not benchmarked.
        ok = ::pwrite(fd, samples.data(), n, static_cast<off_t>(header.size() + at)) ==
             static_cast<ssize_t>(n);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (!ok) {
        std::perror("paste_bench: write");
        std::exit(1);
    }
}

// Stores value least significant byte first, whatever the host's byte order: 44100 (0xAC44)
// becomes 44 AC 00 00. The caller makes sure that at + 4 lies within bytes.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void make_files() {
    g_docPath = klv::bench::make_one_hour_document("klv_paste_bench.tmp", g_pcm);
    g_cutPath = klv::bench::bench_tmp_path("klv_paste_bench_cut.tmp");
    std::vector<uint8_t> cut(kCutHeader, 0);
    put32(cut, 40, kRate);
    put32(cut, 44, kChannels);
    put32(cut, 48, 16);
    // Samples over both channels, 52,920,000, while the next field takes the 26,460,000 frames.
    put32(cut, 56, kMixFrames * kChannels);
    put32(cut, 60, kMixFrames);
    write_file(g_cutPath, cut, kMixFrames);
    // At most size - 1 bytes are copied; g_pcm starts zeroed, so the last byte remains the
    // terminator.
    std::strncpy(g_pcm.cutPath, g_cutPath.c_str(), sizeof(g_pcm.cutPath) - 1);
}

// The baseline: each 128 KiB block of the target range is read and written back, after a read
// of the source block when there is a source.
void plain_loop(benchmark::State& state, uint64_t firstByte, uint64_t bytes, bool withSource) {
    // Opened before the timed loop, so only the transfers are measured.
    const int doc = ::open(g_docPath.c_str(), O_RDWR);
    const int cut = ::open(g_cutPath.c_str(), O_RDONLY);
    std::vector<uint8_t> target(kBlock);
    std::vector<uint8_t> source(kBlock);
    for (auto _ : state) {
        for (uint64_t at = 0; at < bytes; at += kBlock) {
            // The final block is shorter: an hour of 635,040,000 bytes is 4844 full blocks and one
            // of 127,232 bytes.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, bytes - at));
            if (withSource) {
                benchmark::DoNotOptimize(
                    ::pread(cut, source.data(), n, static_cast<off_t>(kCutHeader + at)));
            }
            const auto offset = static_cast<off_t>(kDataOffset + firstByte + at);
            benchmark::DoNotOptimize(::pread(doc, target.data(), n, offset));
            // The bytes go back unchanged to where they were read; the source block is read for
            // its cost only and never mixed in.
            benchmark::DoNotOptimize(::pwrite(doc, target.data(), n, offset));
        }
        benchmark::ClobberMemory();
    }
    ::close(doc);
    ::close(cut);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_PlainReadWriteHour(benchmark::State& state) {
    plain_loop(state, 0, uint64_t{kFrames} * kFrameBytes, false);
}

void BM_CoolFadeHour(benchmark::State& state) {
    for (auto _ : state) {
        // The document is not restored between iterations, so each call starts from what the
        // previous one left.
        if (CoolFade(&g_pcm, 0, kFrames, 10000, 9990, 2, 0, nullptr) != 0) {
            state.SkipWithError("CoolFade failed");
            break;
        }
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * uint64_t{kFrames} * kFrameBytes));
}

void BM_PlainMixLoopTenMinutes(benchmark::State& state) {
    plain_loop(state, uint64_t{kMixAt} * kFrameBytes, uint64_t{kMixFrames} * kFrameBytes, true);
}

void BM_PasteMixTenMinutes(benchmark::State& state) {
    uint32_t rate = 0;
    for (auto _ : state) {
        // Rebuilt for each paste, so fields not set here are zero every time.
        PASTEPARAMS p{};
        p.target = &g_pcm;
        p.mode = KV_PASTE_MIX;
        p.position = kMixAt;
        p.sampleRate = &rate;
        p.mixSourceLevel = 8000;
        p.mixTargetLevel = 6000;
        p.fadeTarget = 1;
        p.holdLength = kMixFrames;
        if (WriteCutFileToTmpFile(&p) != 0) {
            state.SkipWithError("PasteMix failed");
            break;
        }
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * uint64_t{kMixFrames} * kFrameBytes));
}

// The arithmetic alone: one 128 KiB block ramped in memory (stereo, and mono), and one mixed.
void fade_block(benchmark::State& state, uint32_t channels) {
    std::vector<int16_t> block(kBlock / 2);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<int16_t>(i * 37);
    }
    klv::edit::FADESTATE fade{channels, 2, 10000, -838860000, 0, kFrames, 0, nullptr};
    for (auto _ : state) {
        // Set again before each call, so every iteration starts at the same position whatever the
        // call does to fade.
        fade.position = 1000000;
        klv::edit::FadeBlock16(fade, block);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

void BM_FadeBlockArithmetic(benchmark::State& state) {
    fade_block(state, kChannels);
}

void BM_FadeBlockArithmeticMono(benchmark::State& state) {
    fade_block(state, 1);
}

// Levels up to unity take the 16-bit kernel, a gain the double-precision one.
void mix_block(benchmark::State& state, int32_t dstLevel, int32_t srcLevel) {
    std::vector<int16_t> dst(kBlock / 2);
    std::vector<int16_t> src(kBlock / 2);
    for (size_t i = 0; i < dst.size(); ++i) {
        dst[i] = static_cast<int16_t>(i * 37);
        src[i] = static_cast<int16_t>(i * 91);
    }
    for (auto _ : state) {
        klv::edit::MixLevels16(dst, src, dstLevel, srcLevel);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

void BM_MixBlockArithmetic(benchmark::State& state) {
    // The target level comes first here, so these are the PasteMix benchmark's two levels with
    // their roles exchanged.
    mix_block(state, 8000, 6000);
}

void BM_MixBlockArithmeticWithGain(benchmark::State& state) {
    mix_block(state, 8000, 16000);
}

} // namespace

BENCHMARK(BM_FadeBlockArithmetic);
BENCHMARK(BM_FadeBlockArithmeticMono);
BENCHMARK(BM_MixBlockArithmetic);
BENCHMARK(BM_MixBlockArithmeticWithGain);
BENCHMARK(BM_PlainReadWriteHour)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CoolFadeHour)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PlainMixLoopTenMinutes)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PasteMixTenMinutes)->Unit(benchmark::kMillisecond)->MinTime(2);

int main(int argc, char** argv) {
    // Must come before the benchmarks run, since they use g_pcm and both paths.
    make_files();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(g_docPath.c_str());
    std::remove(g_cutPath.c_str());
    return 0;
}
