// Sequential stream transfers over a one-hour stereo 16-bit document, beside a plain
// pread/pwrite loop over the same bytes, and single-sample cache hits and misses.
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
#include "klv_cache.h"
#include "klv_convert.h"
#include "klv_document.h"
#include "klv_stream.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kFrames = 3600 * kRate; // one hour
constexpr uint32_t kDataOffset = 44;
constexpr uint64_t kDataBytes = uint64_t{kFrames} * kChannels * 2; // 635,040,000
constexpr size_t kBlock = 0x20000;

std::string g_path;
PCM g_pcm{};

// Builds the file that all stream and cache benchmarks share through g_pcm: a 44-byte header, then
// a repeated 1 MiB ramp. Any failure ends the program, since nothing could be measured without the
// document.
void make_document() {
    g_path = klv::bench::bench_tmp_path("klv_stream_bench.tmp");
    const int fd = ::open(g_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) {
        std::perror("stream_bench: create");
        std::exit(1);
    }
    std::vector<uint8_t> block(1 << 20);
    std::memcpy(block.data(), "RIFF\0\0\0\0STMP", 12);
    // Only the first 44 bytes of the block are written, the 12 set above and zeros after them.
    // Later the block serves just for its size.
    const ssize_t header = ::pwrite(fd, block.data(), kDataOffset, 0);
    std::vector<int16_t> samples(block.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The ramp wraps through the 16-bit range: index 885 gives 32745, index 886 gives 32782,
        // stored as -32754.
        samples[i] = static_cast<int16_t>(i * 37);
    }
    bool ok = header == kDataOffset;
    for (uint64_t at = 0; ok && at < kDataBytes; at += block.size()) {
        // The last piece is 651,520 bytes, as the data is not a multiple of 1 MiB.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), kDataBytes - at));
        ok = ::pwrite(fd, samples.data(), n, static_cast<off_t>(kDataOffset + at)) ==
             static_cast<ssize_t>(n);
    }
    ::close(fd);
    if (!ok) {
        std::perror("stream_bench: write");
        std::remove(g_path.c_str());
        std::exit(1);
    }
    klv::bench::describe_document(g_pcm, g_path, kRate, kChannels, kDataOffset, kFrames);
}

// The baseline: 128 KiB positioned transfers straight to the system.
void plain_loop(benchmark::State& state, bool write) {
    // Opened for both directions, so reading and writing share one loop. Writing puts zeros over
    // the ramp in place and leaves the file length as it was.
    const int fd = ::open(g_path.c_str(), O_RDWR);
    std::vector<uint8_t> block(kBlock);
    for (auto _ : state) {
        for (uint64_t at = 0; at < kDataBytes; at += kBlock) {
            // 4,844 full blocks and one of 127,232 bytes make a pass.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, kDataBytes - at));
            const auto offset = static_cast<off_t>(kDataOffset + at);
            const ssize_t moved = write ? ::pwrite(fd, block.data(), n, offset)
                                        : ::pread(fd, block.data(), n, offset);
            benchmark::DoNotOptimize(moved);
        }
        benchmark::ClobberMemory();
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataBytes));
}

void BM_PlainRead(benchmark::State& state) {
    plain_loop(state, false);
}
void BM_PlainWrite(benchmark::State& state) {
    plain_loop(state, true);
}

// The whole document through a stream with the given view, in metric-2 buffers.
void stream_loop(benchmark::State& state, uint32_t bits, uint32_t flags, bool write) {
    AUDIOSTREAM* stream = nullptr;
    if (KvAudioStream_Open(&stream, &g_pcm, bits, flags, KV_VIEW_NONE,
                           write ? KV_STREAM_READWRITE : KV_STREAM_READ) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    // The stream itself names the transfer size, so the number of calls in a pass depends on the
    // view and may differ from the plain loop's.
    const uint32_t frames = KvAudioStream_GetMetric(stream, KV_METRIC_FRAMES_PER_BUFFER);
    void* buffer = KvAudioStream_GetBuffer(stream, frames);
    // The bytes that mean silence depend on the sample format, so the fill goes by the view's
    // attributes. It gives the write variants defined samples to convert.
    KvAudio_FillSilence(&stream->viewAttribs, buffer, frames);
    for (auto _ : state) {
        // Each iteration covers the document from its start; without the seek the second one would
        // begin at the end.
        KvAudioStream_Seek(stream, 0, KV_SEEK_SET, nullptr);
        for (uint32_t done = 0; done < kFrames;) {
            const uint32_t want = std::min(frames, kFrames - done);
            uint32_t moved = 0;
            const int32_t result = write ? KvAudioStream_Write(stream, buffer, want, &moved)
                                         : KvAudioStream_Read(stream, buffer, want, &moved);
            // A transfer may move fewer frames than asked, and the loop then goes on from there.
            // Zero frames must stop it, or done would never reach kFrames.
            if (result != 0 || moved == 0) {
                state.SkipWithError("transfer failed");
                break;
            }
            done += moved;
        }
        benchmark::ClobberMemory();
    }
    KvAudioStream_Close(stream);
    // g_pcm is shared, so its length is set back to the full hour for the benchmarks that follow,
    // once the stream is closed.
    KvAudio_SetChannelLength(&g_pcm, kFrames);
    // Counts bytes of the file, not of the view, so that the 8-bit and float variants compare
    // directly with the plain loop.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataBytes));
}

void BM_StreamRead16(benchmark::State& state) {
    // The view matches the file's 16-bit samples, so the difference from the plain loop is the
    // stream's own cost.
    stream_loop(state, 16, 0, false);
}
void BM_StreamReadU8(benchmark::State& state) {
    stream_loop(state, 8, KV_FLAG_UNSIGNED8, false);
}
void BM_StreamReadF32(benchmark::State& state) {
    // The bit count is 0 here; the type flag names the sample format.
    stream_loop(state, 0, KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT, false);
}
void BM_StreamWrite16(benchmark::State& state) {
    stream_loop(state, 16, 0, true);
}
void BM_StreamWriteU8(benchmark::State& state) {
    stream_loop(state, 8, KV_FLAG_UNSIGNED8, true);
}
void BM_StreamWriteF32(benchmark::State& state) {
    stream_loop(state, 0, KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT, true);
}

// Hits walk the samples of one loaded window.
void BM_GetSampleValue16Hit(benchmark::State& state) {
    CreateFileCache(&g_pcm, 0x10000);
    // Taken from the size the cache really has, not the size asked for; 65,536 bytes would be
    // 16,384 frames.
    const int32_t windowFrames = static_cast<int32_t>(g_pcm.cacheSize / (kChannels * 2));
    // Loads the window before timing starts, so that the loop finds its samples there.
    GetSampleValue16(&g_pcm, 1000, 0, 1);
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetSampleValue16(&g_pcm, 1000 + i, i & 1, 0));
        // Wraps before leaving the window; with 16,384 frames the reads cover frames 1000 to
        // 17383, alternating between the channels.
        i = i + 1 < windowFrames ? i + 1 : 0;
    }
    FreeFileCache(&g_pcm);
}

// Every call misses: each reloads a whole window through a stream.
void BM_GetSampleValue16Miss(benchmark::State& state) {
    CreateFileCache(&g_pcm, 0x10000);
    int64_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetSampleValue16(&g_pcm, static_cast<int32_t>(frame), 0, 0));
        // The stride is 129,744,897 frames. From 0 it leads there and then, past the end, to
        // 100,729,794. Each step thus lands at least 29 million frames away, far outside a 64 KiB
        // window.
        frame = (frame + 7919 * 16384 + 1) % kFrames;
    }
    FreeFileCache(&g_pcm);
}

// One conversion pass alone (128 KiB of 16-bit file data), to tell the kernels' share of a
// converted transfer from the stream's own.
void kernel_pass(benchmark::State& state, uint32_t bits, uint32_t flags, bool toFile) {
    AUDIOATTRIBS file{};
    AUDIOATTRIBS view{};
    KvAudio_InitAttribs(&file, sizeof(file), 1, 0, kRate, 16, kChannels);
    KvAudio_InitAttribs(&view, sizeof(view), 0, flags, kRate, bits, kChannels);
    // Both directions convert the same number of frames, 32,768 at 4 bytes each in the file
    // format.
    const uint32_t frames = static_cast<uint32_t>(kBlock / file.frameBytes);
    std::vector<uint8_t> fileData(kBlock);
    // Sized by the view's own frame: 2 bytes for 8-bit stereo, 8 for float stereo.
    std::vector<uint8_t> viewData(size_t{frames} * view.frameBytes);
    for (auto _ : state) {
        if (toFile) {
            KvAudio_CopyData(fileData.data(), &file, viewData.data(), &view, frames);
        } else {
            KvAudio_CopyData(viewData.data(), &view, fileData.data(), &file, frames);
        }
        benchmark::ClobberMemory();
    }
    // Again counted in file bytes, which makes these rates comparable with those of the streams.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

void BM_KernelReadU8(benchmark::State& state) {
    kernel_pass(state, 8, KV_FLAG_UNSIGNED8, false);
}
void BM_KernelReadF32(benchmark::State& state) {
    kernel_pass(state, 0, KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT, false);
}
void BM_KernelWriteU8(benchmark::State& state) {
    kernel_pass(state, 8, KV_FLAG_UNSIGNED8, true);
}
void BM_KernelWriteF32(benchmark::State& state) {
    kernel_pass(state, 0, KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT, true);
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StreamRead16)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StreamReadU8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StreamReadF32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The writes are registered after the reads, so in the default order the reads still see the ramp.
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StreamWrite16)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StreamWriteU8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StreamWriteF32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_KernelReadU8);
BENCHMARK(BM_KernelReadF32);
BENCHMARK(BM_KernelWriteU8);
BENCHMARK(BM_KernelWriteF32);
BENCHMARK(BM_GetSampleValue16Hit);
BENCHMARK(BM_GetSampleValue16Miss)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Comes before the document is made, so that the library calls that follow find these
    // settings.
    klv::bench::read_settings_from_tmp();
    // Runs only after the arguments are accepted, so a mistyped option does not cost a 635 MB
    // file.
    make_document();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(g_path.c_str());
    return 0;
}
