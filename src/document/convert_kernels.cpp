// The conversion kernels built for the baseline instruction set, and the choice of table.
#include "convert_kernel_impl.h"
#include "platform/cpu_features.h"

namespace klv::document {
namespace {

template <std::size_t... F>
constexpr std::array<std::size_t, kSampleFormatCount> storage_sizes(std::index_sequence<F...>) {
    return {std::tuple_element_t<F, Formats>::kBytes...};
}

// Bytes of a sample of each format, indexed by SampleFormat, as the kernels store them.
constexpr auto kSampleBytes = storage_sizes(std::make_index_sequence<kSampleFormatCount>{});

// The processor is asked once; every later choice of kernel is a table lookup.
const KernelTable& active_kernels() noexcept {
    static const KernelTable& table =
        platform::choose_build(avx2_kernels(), platform::VectorSet::avx2, kKernels);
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
