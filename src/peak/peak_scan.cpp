#include "peak/peak_scan.h"

#include <bit>
#include <cstring>

namespace klv::peak {
namespace {

using V8 = int16_t __attribute__((vector_size(16)));
using V16 = int16_t __attribute__((vector_size(32)));

// Two 16-lane accumulators per extreme; lane l of either holds positions l mod 8. Inlined into
// each clone of scan_lanes, so that every clone has its own vector instructions.
[[gnu::always_inline]] inline size_t scan(const std::byte* data, size_t count,
                                          LaneExtremes& lanes) {
    static_assert(sizeof(V16) * 2 == kScanBlock * 2);
    V16 lo[2];
    V16 hi[2];
    for (size_t v = 0; v < 2; ++v) {
        for (size_t half = 0; half < 2; ++half) {
            std::memcpy(reinterpret_cast<std::byte*>(&lo[v]) + half * 16, lanes.lo, 16);
            std::memcpy(reinterpret_cast<std::byte*>(&hi[v]) + half * 16, lanes.hi, 16);
        }
    }
    size_t i = 0;
    for (; i + kScanBlock <= count; i += kScanBlock) {
        for (size_t v = 0; v < 2; ++v) {
            V16 x;
            std::memcpy(&x, data + (i + v * 16) * 2, sizeof(x));
            lo[v] = x < lo[v] ? x : lo[v];
            hi[v] = x > hi[v] ? x : hi[v];
        }
    }
    const V16 lo16 = lo[1] < lo[0] ? lo[1] : lo[0];
    const V16 hi16 = hi[1] > hi[0] ? hi[1] : hi[0];
    V8 parts[4];
    std::memcpy(&parts[0], &lo16, 32);
    std::memcpy(&parts[2], &hi16, 32);
    const V8 lo8 = parts[1] < parts[0] ? parts[1] : parts[0];
    const V8 hi8 = parts[3] > parts[2] ? parts[3] : parts[2];
    std::memcpy(lanes.lo, &lo8, sizeof(lo8));
    std::memcpy(lanes.hi, &hi8, sizeof(hi8));
    return i;
}

} // namespace

#if defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
size_t
scan_lanes(const std::byte* data, size_t count, LaneExtremes& lanes) {
    if constexpr (std::endian::native != std::endian::little) {
        return 0;
    }
    return scan(data, count, lanes);
}

} // namespace klv::peak
