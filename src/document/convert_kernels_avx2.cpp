// The conversion kernels built for AVX2 (this file is compiled with -mavx2 on x86). The same
// templates as the baseline table; only the compiler's choice of instructions differs.
#if defined(__AVX2__)
#include "convert_kernel_impl.h"
#else
#include "convert_kernels.h"
#endif

namespace klv::document {

const KernelTable* avx2_kernels() noexcept {
#if defined(__AVX2__)
    return &kKernels;
#else
    return nullptr;
#endif
}

} // namespace klv::document
