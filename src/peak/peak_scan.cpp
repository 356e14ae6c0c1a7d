// The baseline build of the peak scans, and the choice of build: AVX2 where the processor has
// it, chosen once as the conversion and level kernels are.
#include "peak/peak_scan_impl.h"
#include "platform/cpu_features.h"

namespace klv::peak {
namespace {

const PeakScanKernels& scans() {
    static const PeakScanKernels& chosen =
        platform::choose_build(peak_scans_avx2(), platform::VectorSet::avx2, scan_impl::kScans);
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
