// The peak scans as inline vector code, compiled once per instruction set (peak_scan.cpp for
// the baseline, peak_scan_avx2.cpp with -mavx2).
#pragma once

#include "peak/peak_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Internal linkage: each build keeps its own copy, never another build's instructions.
namespace klv::peak::scan_impl {
namespace {

using V8 = int16_t __attribute__((vector_size(16)));
using V16 = int16_t __attribute__((vector_size(32)));

// Lane l of the result holds lane (l + shift) mod 8 of v.
template <int Shift> [[gnu::always_inline]] inline V8 rotate(V8 v) {
#if defined(__clang__)
    return __builtin_shufflevector(v, v, Shift % 8, (Shift + 1) % 8, (Shift + 2) % 8,
                                   (Shift + 3) % 8, (Shift + 4) % 8, (Shift + 5) % 8,
                                   (Shift + 6) % 8, (Shift + 7) % 8);
#else
    const V8 mask = {Shift % 8,       (Shift + 1) % 8, (Shift + 2) % 8, (Shift + 3) % 8,
                     (Shift + 4) % 8, (Shift + 5) % 8, (Shift + 6) % 8, (Shift + 7) % 8};
    return __builtin_shuffle(v, mask);
#endif
}

template <int Shift> [[gnu::always_inline]] inline void fold(V8& lo, V8& hi) {
    const V8 l = rotate<Shift>(lo);
    const V8 h = rotate<Shift>(hi);
    lo = l < lo ? l : lo;
    hi = h > hi ? h : hi;
}

// Two 16-lane accumulators per extreme, lane l holding positions l mod 16; then folded to 8
// lanes and by the period. Inlined into each instruction-set build of the scans, so that every
// build has its own vector instructions.
[[gnu::always_inline]] inline size_t scan(const std::byte* data, size_t count, uint32_t period,
                                          LaneExtremes& lanes) {
    if constexpr (std::endian::native != std::endian::little) {
        return 0;
    }
    const V16 top = V16{} + int16_t{32767};
    const V16 bottom = V16{} - int16_t{32767} - int16_t{1};
    V16 lo[2] = {top, top};
    V16 hi[2] = {bottom, bottom};
    size_t i = 0;
    for (; i + kScanBlock <= count; i += kScanBlock) {
        for (size_t v = 0; v < 2; ++v) {
            V16 x;
            std::memcpy(&x, data + (i + v * 16) * 2, sizeof(x));
            lo[v] = x < lo[v] ? x : lo[v];
            hi[v] = x > hi[v] ? x : hi[v];
        }
    }
    if (i == 0) {
        return 0;
    }
    const V16 lo16 = lo[1] < lo[0] ? lo[1] : lo[0];
    const V16 hi16 = hi[1] > hi[0] ? hi[1] : hi[0];
    V8 parts[4];
    std::memcpy(&parts[0], &lo16, 32);
    std::memcpy(&parts[2], &hi16, 32);
    V8 lo8 = parts[1] < parts[0] ? parts[1] : parts[0];
    V8 hi8 = parts[3] > parts[2] ? parts[3] : parts[2];
    if (period <= 2) {
        fold<4>(lo8, hi8);
        fold<2>(lo8, hi8);
        if (period == 1) {
            fold<1>(lo8, hi8);
        }
    } else {
        fold<4>(lo8, hi8);
    }
    for (uint32_t p = 0; p < period; ++p) {
        lanes.lo[p] = std::min(lanes.lo[p], static_cast<int16_t>(lo8[p]));
        lanes.hi[p] = std::max(lanes.hi[p], static_cast<int16_t>(hi8[p]));
    }
    return i;
}

inline bool scan_elements(const std::byte* data, size_t elements, size_t valuesPerElement,
                          uint32_t period, std::byte* out) {
    if (std::endian::native != std::endian::little || valuesPerElement % kScanBlock != 0 ||
        period == 0 || period > 2) {
        return false;
    }
    for (size_t e = 0; e < elements; ++e) {
        LaneExtremes lanes;
        reset_lanes(lanes);
        scan(data + e * valuesPerElement * 2, valuesPerElement, period, lanes);
        for (uint32_t p = 0; p < period; ++p) {
            const int16_t pair[2] = {lanes.lo[p], lanes.hi[p]};
            std::memcpy(out, pair, sizeof(pair));
            out += sizeof(pair);
        }
    }
    return true;
}

// The scans of the build that includes this header.
constexpr PeakScanKernels kScans = {scan, scan_elements};

} // namespace
} // namespace klv::peak::scan_impl
