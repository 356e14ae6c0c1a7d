// The baseline build of the peak scans, and the choice of build: AVX2 where the processor has
// it, chosen once as the conversion and level kernels are.
#include "peak/peak_scan_impl.h"

namespace klv::peak {
namespace {

const PeakScanKernels& choose_scans() {
#if defined(__x86_64__) || defined(__i386__)
    const PeakScanKernels* avx2 = peak_scans_avx2();
    if (avx2 != nullptr) {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) {
            return *avx2;
        }
    }
#endif
    return scan_impl::kScans;
}

const PeakScanKernels& scans() {
    static const PeakScanKernels& chosen = choose_scans();
    return chosen;
}

} // namespace

size_t scan_lanes(const std::byte* data, size_t count, uint32_t period, LaneExtremes& lanes) {
    return scans().lanes(data, count, period, lanes);
}

bool scan_elements(const std::byte* data, size_t elements, size_t valuesPerElement, uint32_t period,
                   std::byte* out) {
    return scans().elements(data, elements, valuesPerElement, period, out);
}

} // namespace klv::peak
