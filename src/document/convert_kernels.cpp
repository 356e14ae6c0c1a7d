// The conversion kernels built for the baseline instruction set, and the choice of table.
#include "convert_kernel_impl.h"

namespace klv::document {
namespace {

template <std::size_t... F>
constexpr std::array<std::size_t, kSampleFormatCount> storage_sizes(std::index_sequence<F...>) {
    return {std::tuple_element_t<F, Formats>::kBytes...};
}

// Bytes of a sample of each format, indexed by SampleFormat, as the kernels store them.
constexpr auto kSampleBytes = storage_sizes(std::make_index_sequence<kSampleFormatCount>{});

const KernelTable& choose_kernels() noexcept {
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

// The processor is asked once; every later choice of kernel is a table lookup.
const KernelTable& active_kernels() noexcept {
    static const KernelTable& table = choose_kernels();
    return table;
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
