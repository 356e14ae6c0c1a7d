// The in-place channel conversions of a one-hour 16-bit document, each beside a plain
// pread/pwrite loop moving the same bytes in the same blocks, and zero-crossing searches across
// ten seconds of silence.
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
#include "klv_buffers.h"
#include "klv_cache.h"
#include "klv_document.h"
#include "klv_lifecycle.h"
#include "klv_sampleops.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 3600 * kRate; // one hour, in either channel count
constexpr uint32_t kDataOffset = 44;
constexpr uint64_t kMonoBytes = uint64_t{kFrames} * 2;
constexpr uint64_t kStereoBytes = kMonoBytes * 2;
constexpr size_t kBlock = 0x20000;

// A sample file of data bytes of a repeating signal after a 44-byte "STMP" header.
bool write_sample_file(const std::string& path, uint64_t bytes,
                       const std::vector<int16_t>& pattern) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) {
        return false;
    }
    char header[kDataOffset] = {};
    std::memcpy(header, "RIFF\0\0\0\0STMP", 12);
    bool ok = ::pwrite(fd, header, kDataOffset, 0) == kDataOffset;
    for (uint64_t at = 0; ok && at < bytes;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(pattern.size() * 2, bytes - at));
        ok = ::pwrite(fd, pattern.data(), n, static_cast<off_t>(kDataOffset + at)) ==
             static_cast<ssize_t>(n);
        at += n;
    }
    ::close(fd);
    return ok;
}

void init_document(PCM& pcm, const std::string& path, uint32_t channels, uint32_t frames) {
    pcm = PCM{};
    klv::bench::describe_document(pcm, path, kRate, channels, kDataOffset, frames);
    pcm.sel2Start = pcm.sel2End = -1;
}

std::string g_hourPath;

// The conversion's traffic without the kernel: every input byte read and every output byte
// written once, in 128 KiB input blocks (stereo to mono) or 128 KiB output blocks (mono to
// stereo).
void plain_loop(benchmark::State& state, uint64_t inBytes, size_t inBlock, size_t outBlock) {
    const int fd = ::open(g_hourPath.c_str(), O_RDWR);
    std::vector<uint8_t> block(std::max(inBlock, outBlock));
    for (auto _ : state) {
        uint64_t out = 0;
        for (uint64_t at = 0; at < inBytes; at += inBlock) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(inBlock, inBytes - at));
            benchmark::DoNotOptimize(
                ::pread(fd, block.data(), n, static_cast<off_t>(kDataOffset + at)));
            const size_t m = n * outBlock / inBlock;
            benchmark::DoNotOptimize(
                ::pwrite(fd, block.data(), m, static_cast<off_t>(kDataOffset + out)));
            out += m;
        }
        benchmark::ClobberMemory();
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inBytes));
}

void BM_PlainLoopStereoToMonoBytes(benchmark::State& state) {
    plain_loop(state, kStereoBytes, kBlock, kBlock / 2);
}

void BM_PlainLoopMonoToStereoBytes(benchmark::State& state) {
    plain_loop(state, kMonoBytes, kBlock / 2, kBlock);
}

// Each run starts from a document of the input channel count over the same file: its bytes are
// whatever the last run left, which costs a conversion the same.
void convert_loop(benchmark::State& state, int32_t (*convert)(PCM*, uint32_t, ProgressProc),
                  uint32_t inChannels, uint64_t inBytes) {
    PCM pcm{};
    for (auto _ : state) {
        state.PauseTiming();
        init_document(pcm, g_hourPath, inChannels, kFrames);
        state.ResumeTiming();
        if (convert(&pcm, 0, nullptr) != 0) {
            state.SkipWithError("conversion failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inBytes));
}

void BM_StereoToMonoConvert(benchmark::State& state) {
    convert_loop(state, StereoToMonoConvert, 2, kStereoBytes);
}

void BM_MonoToStereoConvert(benchmark::State& state) {
    convert_loop(state, MonoToStereoConvert, 1, kMonoBytes);
}

// One block of the reshaping alone, to tell its share of a conversion from the transfers'.
void BM_StereoToMono16BitBlock(benchmark::State& state) {
    std::vector<int16_t> block(kBlock / 2);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<int16_t>(i * 37);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(StereoToMono16Bit(block.data(), kBlock, 0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

void BM_MonoToStereo16BitBlock(benchmark::State& state) {
    std::vector<int16_t> block(kBlock / 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(MonoToStereo16Bit(block.data(), kBlock / 2, 0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock / 2));
}

// Ten seconds of silence between a positive and a negative half-wave: a search with a reference
// walks the whole silent stretch in its skip phase.
constexpr uint32_t kSilentFrames = 10 * kRate;
std::string g_silencePath;
PCM g_silence{};

void BM_ZeroCrossingForwardAcrossSilence(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(KvNextZeroCrossing(&g_silence, 0, 0, 0, 0, 1, 1, 0));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSilentFrames));
}

void BM_ZeroCrossingBackwardAcrossSilence(benchmark::State& state) {
    const auto last = static_cast<int32_t>(g_silence.frames - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(KvNextZeroCrossing(&g_silence, last, 0, 0, 0, 1, 0, 0));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSilentFrames));
}

BENCHMARK(BM_PlainLoopStereoToMonoBytes)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_StereoToMonoConvert)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PlainLoopMonoToStereoBytes)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_MonoToStereoConvert)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_StereoToMono16BitBlock);
BENCHMARK(BM_MonoToStereo16BitBlock);
BENCHMARK(BM_ZeroCrossingForwardAcrossSilence)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZeroCrossingBackwardAcrossSilence)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    klv::bench::read_settings_from_tmp();
    KlvKrnInitialize(0);

    g_hourPath = klv::bench::bench_tmp_path("klv_channel_bench.tmp");
    std::vector<int16_t> wave(1 << 19);
    for (size_t i = 0; i < wave.size(); ++i) {
        wave[i] = static_cast<int16_t>(i * 37);
    }
    // 100 frames of +1000, the silence, 100 frames of -1000.
    g_silencePath = klv::bench::bench_tmp_path("klv_silence_bench.tmp");
    std::vector<int16_t> silence(kSilentFrames + 200, 0);
    std::fill(silence.begin(), silence.begin() + 100, int16_t{1000});
    std::fill(silence.end() - 100, silence.end(), int16_t{-1000});
    if (!write_sample_file(g_hourPath, kStereoBytes, wave) ||
        !write_sample_file(g_silencePath, silence.size() * 2, silence)) {
        std::perror("channel_bench: write");
        std::remove(g_hourPath.c_str());
        std::remove(g_silencePath.c_str());
        return 1;
    }
    init_document(g_silence, g_silencePath, 1, static_cast<uint32_t>(silence.size()));
    CreateFileCache(&g_silence, 0x10000);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreeFileCache(&g_silence);
    KlvKrnTerminate(0);
    std::remove(g_hourPath.c_str());
    std::remove(g_silencePath.c_str());
    return 0;
}
