// The processor's vector instruction sets, for choosing among the builds of a kernel table.
#pragma once

namespace klv::platform {

enum class VectorSet { avx2, avx2Fma };

// True when the processor runs code built for the set.
inline bool cpu_runs(VectorSet set) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") &&
           (set != VectorSet::avx2Fma || __builtin_cpu_supports("fma"));
#else
    (void)set;
    return false;
#endif
}

// The vector build of a table when it was built (not null) and the processor runs it, else the
// baseline build.
template <typename Table>
const Table& choose_build(const Table* vector, VectorSet set, const Table& baseline) {
    return vector != nullptr && cpu_runs(set) ? *vector : baseline;
}

} // namespace klv::platform
