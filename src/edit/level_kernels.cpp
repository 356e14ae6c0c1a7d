// The level kernels for the baseline instruction set, and the choice of kernels.
#include "edit/level_kernels_impl.h"

namespace klv::edit {
namespace {

const LevelKernels& choose_level_kernels() {
#if defined(__x86_64__) || defined(__i386__)
    const LevelKernels* avx2 = level_kernels_avx2();
    if (avx2 != nullptr) {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) {
            return *avx2;
        }
    }
#endif
    return kLevelKernels;
}

} // namespace

const LevelKernels& level_kernels() {
    static const LevelKernels& kernels = choose_level_kernels();
    return kernels;
}

} // namespace klv::edit
