// The running minimum and maximum of 16-bit little-endian values, 32 at a time, kept in 8 lanes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klv::peak {

inline constexpr size_t kScanLanes = 8;
inline constexpr size_t kScanBlock = 32;

// Lane l holds the extremes of the values at positions l, l + 8, l + 16, ...
struct LaneExtremes {
    int16_t lo[kScanLanes];
    int16_t hi[kScanLanes];
};

inline void reset_lanes(LaneExtremes& lanes) {
    for (size_t l = 0; l < kScanLanes; ++l) {
        lanes.lo[l] = 32767;
        lanes.hi[l] = -32768;
    }
}

// Widens the lanes by the first count values (rounded down to whole blocks of 32) of data, in
// vector registers (AVX2 where the processor has it); returns the values taken in. The rest is
// the caller's.
size_t scan_lanes(const std::byte* data, size_t count, LaneExtremes& lanes);

} // namespace klv::peak
