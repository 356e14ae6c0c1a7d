// The minimum and maximum of 16-bit little-endian values by position modulo a small period
// (1, 2 or 4: the channels of a frame, or the values of an element), 32 values at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klv::peak {

inline constexpr size_t kScanBlock = 32;
inline constexpr size_t kScanMaxPeriod = 4;

// lo[p] and hi[p] are the extremes of the values at positions p, p + period, p + 2 period, ...
struct LaneExtremes {
    int16_t lo[kScanMaxPeriod];
    int16_t hi[kScanMaxPeriod];
};

inline void reset_lanes(LaneExtremes& lanes) {
    for (size_t p = 0; p < kScanMaxPeriod; ++p) {
        lanes.lo[p] = 32767;
        lanes.hi[p] = -32768;
    }
}

// Widens lanes[0 .. period) by the first count values of data, rounded down to whole blocks of
// 32, in vector registers (AVX2 where the processor has it); returns the values taken in. The
// rest is the caller's.
size_t scan_lanes(const std::byte* data, size_t count, uint32_t period, LaneExtremes& lanes);

// Element slots of `elements` whole elements of valuesPerElement values each (a multiple of 32;
// period channels, at most 2): each channel's minimum then maximum, 16-bit little-endian, from
// out on. False when the values cannot be scanned that way (the caller then scans them itself).
bool scan_elements(const std::byte* data, size_t elements, size_t valuesPerElement, uint32_t period,
                   std::byte* out);

// One instruction-set build of the two scans.
struct PeakScanKernels {
    size_t (*lanes)(const std::byte* data, size_t count, uint32_t period, LaneExtremes& lanes);
    bool (*elements)(const std::byte* data, size_t elements, size_t valuesPerElement,
                     uint32_t period, std::byte* out);
};

// The AVX2 build, or null where it was not compiled.
const PeakScanKernels* peak_scans_avx2();

} // namespace klv::peak
