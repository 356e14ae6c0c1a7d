// Throughput of the sample conversion kernels over 128 KiB source blocks, beside memcpy of the
// same 128 KiB. Bytes per second count source bytes; "written" counts destination bytes.
// Names are class/destination<-source: same (block copy), regroup (same bit width, other
// storage: S8/U8, L24/P24), widen, narrow, float (a side is floating point); "/scaled" passes a
// factor of 1/32768, "/adjacent" places the buffers as consecutive heap blocks lie;
// "memcpy/xN" copies the source N times over, the store rate an N-fold expanding kernel meets.
// Run a Release build, ideally pinned: taskset -c 3 klv_bench_convert_bench
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "document/convert_kernels.h"

namespace {

using klv::document::SampleFormat;

constexpr std::size_t kBlockBytes = 128 * 1024;

struct FormatInfo {
    SampleFormat format;
    const char* name;
    uint32_t bits; // bit count for the class label
};

constexpr std::array<FormatInfo, 8> kFormats{{
    {SampleFormat::S8, "S8", 8},
    {SampleFormat::U8, "U8", 8},
    {SampleFormat::I16, "I16", 16},
    {SampleFormat::L24, "L24", 24},
    {SampleFormat::P24, "P24", 24},
    {SampleFormat::I32, "I32", 32},
    {SampleFormat::F32, "F32", 0},
    {SampleFormat::F64, "F64", 0},
}};

// Source data of plausible sample values (no denormals, no NaN) for each format.
std::vector<unsigned char> make_source(SampleFormat format, std::size_t count) {
    std::vector<unsigned char> bytes(count * klv::document::sample_bytes(format));
    uint32_t seed = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const auto value = static_cast<int32_t>(seed);
        unsigned char* p = bytes.data() + i * klv::document::sample_bytes(format);
        switch (format) {
        case SampleFormat::F32: {
            const float f = static_cast<float>(value >> 16);
            std::memcpy(p, &f, sizeof f);
            break;
        }
        case SampleFormat::F64: {
            const double f = static_cast<double>(value >> 16);
            std::memcpy(p, &f, sizeof f);
            break;
        }
        case SampleFormat::L24: {
            const int32_t word = value >> 8;
            std::memcpy(p, &word, sizeof word);
            break;
        }
        default:
            std::memcpy(p, &value, klv::document::sample_bytes(format));
            break;
        }
    }
    return bytes;
}

const char* kernel_class(const FormatInfo& d, const FormatInfo& s) {
    if (d.format == s.format) {
        return "same";
    }
    if (klv::document::is_float_format(d.format) || klv::document::is_float_format(s.format)) {
        return "float";
    }
    if (d.bits == s.bits) {
        return "regroup";
    }
    return d.bits > s.bits ? "widen" : "narrow";
}

// Source and destination in one allocation, both 64-byte aligned. The destination normally
// starts 512 bytes past a page boundary after the source; "adjacent" places it 16 bytes past,
// as two consecutive heap blocks of whole pages lie.
class Buffers {
public:
    Buffers(std::size_t sourceBytes, std::size_t destinationBytes, bool adjacent)
        : storage_(sourceBytes + destinationBytes + 3 * 4096) {
        const auto base = reinterpret_cast<std::uintptr_t>(storage_.data());
        const std::size_t first = (4096 - base % 4096) % 4096;
        source_ = storage_.data() + first;
        const std::size_t pages = (sourceBytes + 4095) / 4096 * 4096;
        destination_ = source_ + pages + (adjacent ? 16 : 512);
    }
    unsigned char* source() { return source_; }
    unsigned char* destination() { return destination_; }

private:
    std::vector<unsigned char> storage_;
    unsigned char* source_ = nullptr;
    unsigned char* destination_ = nullptr;
};

void bench_memcpy(benchmark::State& state, bool adjacent) {
    Buffers buffers(kBlockBytes, kBlockBytes, adjacent);
    std::memset(buffers.source(), 1, kBlockBytes);
    for (auto _ : state) {
        std::memcpy(buffers.destination(), buffers.source(), kBlockBytes);
        benchmark::DoNotOptimize(buffers.destination());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
}

// The source copied expansion times over a destination that many times its size: the rate at
// which the processor stores a kernel's output when it writes 2, 3, 4 or 8 bytes per source
// byte, which bounds the expanding kernels (8 bits to packed 24 or 32 bits, integers to F64).
void bench_memcpy_expanding(benchmark::State& state, std::size_t expansion) {
    Buffers buffers(kBlockBytes, expansion * kBlockBytes, false);
    std::memset(buffers.source(), 1, kBlockBytes);
    for (auto _ : state) {
        for (std::size_t k = 0; k < expansion; ++k) {
            std::memcpy(buffers.destination() + k * kBlockBytes, buffers.source(), kBlockBytes);
        }
        benchmark::DoNotOptimize(buffers.destination());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockBytes));
    state.counters["written"] =
        benchmark::Counter(static_cast<double>(state.iterations() * expansion * kBlockBytes),
                           benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

// "written" counts destination bytes: expanding kernels (8 bits to 32, integers to F64) are
// bound by how fast the processor stores, which memcpy's rate shows.
void bench_kernel(benchmark::State& state, KvAudioCopyFunction kernel, FormatInfo d, FormatInfo s,
                  const double* scale, bool adjacent) {
    const std::size_t count = kBlockBytes / klv::document::sample_bytes(s.format);
    const std::size_t sourceBytes = count * klv::document::sample_bytes(s.format);
    const std::vector<unsigned char> source = make_source(s.format, count);
    Buffers buffers(sourceBytes, count * klv::document::sample_bytes(d.format), adjacent);
    std::memcpy(buffers.source(), source.data(), sourceBytes);
    for (auto _ : state) {
        kernel(buffers.destination(), buffers.source(), static_cast<uint32_t>(count), scale);
        benchmark::DoNotOptimize(buffers.destination());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sourceBytes));
    state.counters["written"] = benchmark::Counter(
        static_cast<double>(state.iterations() * count * klv::document::sample_bytes(d.format)),
        benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

const double kScale = 1.0 / 32768.0;

// Every kernel of the table in use, with a factor where a side is floating point; the same
// formats also between adjacent heap blocks; and every kernel of the baseline table, which
// processors without AVX2 run.
void register_all() {
    benchmark::RegisterBenchmark("memcpy", bench_memcpy, false);
    benchmark::RegisterBenchmark("memcpy/adjacent", bench_memcpy, true);
    for (const std::size_t expansion : {2u, 3u, 4u, 8u}) {
        benchmark::RegisterBenchmark(("memcpy/x" + std::to_string(expansion)).c_str(),
                                     bench_memcpy_expanding, expansion);
    }
    for (const FormatInfo& d : kFormats) {
        for (const FormatInfo& s : kFormats) {
            const std::string name = std::string(kernel_class(d, s)) + "/" + d.name + "<-" + s.name;
            const KvAudioCopyFunction kernel = klv::document::copy_function(d.format, s.format);
            benchmark::RegisterBenchmark(name.c_str(), bench_kernel, kernel, d, s, nullptr, false);
            if (d.format == s.format) {
                benchmark::RegisterBenchmark((name + "/adjacent").c_str(), bench_kernel, kernel, d,
                                             s, nullptr, true);
            }
            if (klv::document::is_float_format(d.format) ||
                klv::document::is_float_format(s.format)) {
                benchmark::RegisterBenchmark((name + "/scaled").c_str(), bench_kernel, kernel, d, s,
                                             &kScale, false);
            }
        }
    }
    benchmark::RegisterBenchmark("memcpy", bench_memcpy, false);
    const auto& baseline = klv::document::baseline_kernels();
    for (const FormatInfo& d : kFormats) {
        for (const FormatInfo& s : kFormats) {
            const std::string name =
                std::string("baseline/") + kernel_class(d, s) + "/" + d.name + "<-" + s.name;
            const KvAudioCopyFunction kernel =
                baseline[static_cast<std::size_t>(d.format)][static_cast<std::size_t>(s.format)];
            benchmark::RegisterBenchmark(name.c_str(), bench_kernel, kernel, d, s, nullptr, false);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
