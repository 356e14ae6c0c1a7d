// The conversion kernels built for the baseline instruction set, and the choice of table.
#include "convert_kernel_impl.h"

namespace klv::document {
namespace {

constexpr std::array<std::size_t, kSampleFormatCount> kSampleBytes{1, 1, 2, 4, 3, 4, 4, 8};

const KernelTable& active_kernels() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    const KernelTable* avx2 = avx2_kernels();
    if (avx2 != nullptr) {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) {
            return *avx2;
        }
    }
#endif
    return kKernels;
}

} // namespace

const KernelTable& baseline_kernels() noexcept {
    return kKernels;
}

KvAudioCopyFunction copy_function(SampleFormat destination, SampleFormat source) noexcept {
    return active_kernels()[static_cast<std::size_t>(destination)]
                           [static_cast<std::size_t>(source)];
}

std::size_t sample_bytes(SampleFormat format) noexcept {
    return kSampleBytes[static_cast<std::size_t>(format)];
}

} // namespace klv::document
