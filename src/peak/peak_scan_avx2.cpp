// The peak scans built for AVX2 (this file is compiled with -mavx2 on x86).
#include "peak/peak_scan_impl.h"

namespace klv::peak {

#if defined(__AVX2__)
const PeakScanKernels* peak_scans_avx2() {
    return &scan_impl::kScans;
}
#else
const PeakScanKernels* peak_scans_avx2() {
    return nullptr;
}
#endif

} // namespace klv::peak
