// Peak work on a one-hour stereo 16-bit document: a rebuild beside a plain sequential read of
// the same file, one 128 KiB stream write with current peak data beside the same write without
// peak data, and the draw data of 2,000 columns at full zoom-out.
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
#include "klv_document.h"
#include "klv_lifecycle.h"
#include "klv_peak.h"
#include "klv_stream.h"
#include "klv_tmpfiles.h"
#include "platform/profile.h"

namespace {

constexpr uint32_t kChannels = 2;
// 3600 s at 44,100 frames a second give 158,760,000 frames, which at 4 bytes each come to
// 635,040,000 sample bytes.
constexpr uint32_t kFrames = 3600 * 44100;
constexpr uint32_t kHeaderBytes = 44;
constexpr uint64_t kSampleBytes = uint64_t{kFrames} * kChannels * 2;
// 0x20000 bytes over 4 bytes a frame make 32,768 frames.
constexpr uint32_t kBlockFrames = 0x20000 / (kChannels * 2);

std::string g_dir;
std::string g_path;
PCM g_pcm{};

// Writes the header and then one 1 MiB block of noise over and over until the hour is full. The
// seed is fixed, so each run measures the same samples. A short write clears ok and ends the loop.
bool fill_document() {
    const int fd = ::open(g_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) {
        return false;
    }
    std::vector<int16_t> block(1 << 19);
    uint32_t noise = 1;
    for (int16_t& s : block) {
        noise = noise * 1103515245u + 12345u;
        // The upper 16 bits become the sample: the first step gives 1103527590, hence 16838.
        s = static_cast<int16_t>(noise >> 16);
    }
    std::vector<uint8_t> header(kHeaderBytes, 0);
    // The length is given as 12 because the literal holds zero bytes, at which a string copy would
    // stop. The other 32 header bytes stay zero.
    std::memcpy(header.data(), "RIFF\0\0\0\0STMP", 12);
    bool ok = ::pwrite(fd, header.data(), header.size(), 0) == kHeaderBytes;
    const uint64_t blockBytes = block.size() * 2;
    for (uint64_t at = 0; ok && at < kSampleBytes; at += blockBytes) {
        // 605 whole blocks leave 651,520 bytes for the last write, so the file ends exactly at the
        // hour.
        const auto n = static_cast<size_t>(std::min(blockBytes, kSampleBytes - at));
        ok = ::pwrite(fd, block.data(), n, static_cast<off_t>(kHeaderBytes + at)) ==
             static_cast<ssize_t>(n);
    }
    // close comes first in the expression so that the descriptor is released even after a failed
    // write; an error from close counts as failure too.
    return ::close(fd) == 0 && ok;
}

void open_document() {
    // The slash is part of g_dir because the file name is appended to it directly and the same
    // string is stored as TmpDir.
    g_dir = klv::bench::bench_tmp_dir() + "/";
    g_path = g_dir + "klv_peak_bench.tmp";
    if (!fill_document()) {
        std::perror("peak_bench: document");
        std::exit(1);
    }
    klv::bench::describe_document(g_pcm, g_path, 44100, kChannels, kHeaderBytes, kFrames);
    // Peak files go to the temporary directory.
    klv::platform::profile_write_string("PeakBench", "TmpDir", g_dir.c_str(), "KALVO32D.INI");
    // Has to follow the profile write above, which stores the TmpDir entry under the section named
    // here.
    GetTmpDirFromIni(KLV_MODULE_PROGRAM, nullptr, 0, "PeakBench", 1);
}

// Makes a benchmark independent of what ran before it: data that is still current is kept,
// otherwise it is created and rebuilt outside the timed loop. On false the error is already set on
// the state and the caller just returns.
bool current_peaks(benchmark::State& state) {
    if (KvPeak_IsPeakDataCurrent(&g_pcm) != 0) {
        return true;
    }
    if (KvPeak_Create(&g_pcm) != 0 || KvPeak_Rebuild(&g_pcm, nullptr) != 0) {
        state.SkipWithError("no peak data");
        return false;
    }
    return true;
}

// The baseline of the rebuild: the same bytes read sequentially in 128 KiB pieces.
void BM_PlainRead(benchmark::State& state) {
    const int fd = ::open(g_path.c_str(), O_RDONLY);
    std::vector<uint8_t> block(0x20000);
    for (auto _ : state) {
        for (uint64_t at = 0; at < kSampleBytes; at += block.size()) {
            // The last of the 4,845 reads is short, 127,232 bytes.
            const auto n = static_cast<size_t>(std::min<uint64_t>(block.size(), kSampleBytes - at));
            benchmark::DoNotOptimize(
                ::pread(fd, block.data(), n, static_cast<off_t>(kHeaderBytes + at)));
        }
        benchmark::ClobberMemory();
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSampleBytes));
}

void BM_Rebuild(benchmark::State& state) {
    // Peak data must exist before the loop, so that only the rebuild is timed and not its
    // creation.
    if (!current_peaks(state)) {
        return;
    }
    for (auto _ : state) {
        if (KvPeak_Rebuild(&g_pcm, nullptr) != 0) {
            state.SkipWithError("rebuild failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSampleBytes));
}

// One block per iteration, at a position that walks the document: step 0 writes the blocks one
// after the other, another step lands each block elsewhere and off the element boundaries.
void write_blocks(benchmark::State& state, bool peaks) {
    // The two variants need opposite starting states: one makes sure of current peak data, the
    // other drops it so that the writes have none to update.
    if (peaks ? !current_peaks(state) : KvPeak_Free(&g_pcm, 1) != 0) {
        return;
    }
    AUDIOSTREAM* stream = nullptr;
    if (KvAudioStream_Open(&stream, &g_pcm, 16, 0, KV_VIEW_NONE, KV_STREAM_READWRITE) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<int16_t> block(size_t{kBlockFrames} * kChannels, 1234);
    const auto step = static_cast<uint32_t>(state.range(0));
    uint64_t at = 0;
    for (auto _ : state) {
        // The position is set directly in the stream, so no seek call is part of the timing.
        stream->position = static_cast<uint32_t>(at);
        uint32_t put = 0;
        if (KvAudioStream_Write(stream, block.data(), kBlockFrames, &put) != 0 ||
            put != kBlockFrames) {
            state.SkipWithError("write failed");
            break;
        }
        // The modulus, 158,727,232, keeps a whole block before the end, so no write lengthens the
        // document. With step 1000003 the positions run 0, 1032771, 2065542; with step 0 they
        // advance by 32,768 and wrap to 960 after 4,844 blocks.
        at = (at + kBlockFrames + step) % (kFrames - kBlockFrames);
    }
    KvAudioStream_Close(stream);
    // Confirms that the timed writes kept the peak data up to date; if not, the figure would not
    // stand for writes with peaks and is reported as an error.
    if (peaks && KvPeak_IsPeakDataCurrent(&g_pcm) == 0) {
        state.SkipWithError("peak data not current after the writes");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockFrames * 4));
}

void BM_WriteBlockWithPeaks(benchmark::State& state) {
    write_blocks(state, true);
}
void BM_WriteBlockWithoutPeaks(benchmark::State& state) {
    write_blocks(state, false);
}

void BM_DrawFullZoomOut(benchmark::State& state) {
    if (!current_peaks(state)) {
        return;
    }
    constexpr uint32_t kColumns = 2000;
    std::vector<KVPEAKCOLUMN> columns(kColumns);
    // Rounded up so that the columns cover the whole document; here the division is exact, 79,380
    // frames a column.
    const uint32_t perColumn = (kFrames + kColumns - 1) / kColumns;
    for (auto _ : state) {
        const int32_t n = KvPeak_GetDrawData(&g_pcm, perColumn, columns.data(), 0, kColumns);
        if (n <= 0) {
            state.SkipWithError("no columns");
            break;
        }
        benchmark::DoNotOptimize(columns.data());
    }
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// Argument 0 gives adjoining blocks, 1000003 scattered ones.
BENCHMARK(BM_WriteBlockWithoutPeaks)->Arg(0)->Arg(1000003)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteBlockWithPeaks)->Arg(0)->Arg(1000003)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawFullZoomOut)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Settings live in a folder of the run, never in the user's own.
    std::string settings = klv::bench::bench_tmp_path("klv-peak-bench-XXXXXX");
    // mkdtemp replaces the X's in place, so settings holds the real folder name from here on.
    if (mkdtemp(settings.data()) == nullptr) {
        std::perror("peak_bench: settings");
        return 1;
    }
    // Must be set before the kernel starts and before open_document stores its profile entry, so
    // that both use the run's folder.
    setenv("KLV_SETTINGS_DIR", settings.c_str(), 1);
    KlvKrnInitialize(KLV_MODULE_PROGRAM);
    open_document();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The peak data is released while the kernel is still initialized.
    KvPeak_Free(&g_pcm, 1);
    KlvKrnTerminate(0);
    std::remove(g_path.c_str());
    // rmdir removes only an empty folder, so the profile file has to go first.
    std::remove((settings + "/KALVO32D.INI").c_str());
    ::rmdir(settings.c_str());
    return 0;
}
