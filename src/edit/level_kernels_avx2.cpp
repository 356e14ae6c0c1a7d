// The level kernels built for AVX2 (this file is compiled with -mavx2 on x86): the same loops as
// the baseline kernels, only the instructions differ.
#if defined(__AVX2__)
#include "edit/level_kernels_impl.h"
#else
#include "edit/level_kernels.h"
#endif

namespace klv::edit {

const LevelKernels* level_kernels_avx2() {
#if defined(__AVX2__)
    return &kLevelKernels;
#else
    return nullptr;
#endif
}

} // namespace klv::edit
