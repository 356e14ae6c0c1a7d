// 16-bit sample arithmetic of the editing operations: clipping and the platform's MulDiv rounding.
#pragma once

#include <algorithm>
#include <cstdint>

namespace klv::edit {

constexpr int32_t kSampleMin = -32768;
constexpr int32_t kSampleMax = 32767;
constexpr int32_t kUnityLevel = 10000;

constexpr int16_t clip16(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, kSampleMin, kSampleMax));
}

// x * y / d in 64 bits, rounded half away from zero as the platform's MulDiv rounds: |d| / 2 is
// added to a non-negative product and subtracted from a negative one, then the quotient truncates.
// A zero divisor gives -1, the platform's answer.
constexpr int64_t mul_div(int64_t x, int64_t y, int64_t d) {
    if (d == 0) {
        return -1;
    }
    const int64_t product = x * y;
    const int64_t half = (d < 0 ? -d : d) / 2;
    return (product >= 0 ? product + half : product - half) / d;
}

// MulDiv(sample, level, 10000) with the divisor a constant, so that the division compiles to a
// multiplication.
constexpr int64_t mul_div_level(int64_t sample, int64_t level) {
    const int64_t product = sample * level;
    constexpr int64_t kHalf = kUnityLevel / 2;
    return (product >= 0 ? product + kHalf : product - kHalf) / kUnityLevel;
}

// clip(MulDiv(s, level, 10000)): a sample at a level in hundredths of a percent.
constexpr int16_t scale_level(int32_t sample, int32_t level) {
    return clip16(mul_div_level(sample, level));
}

// clip(MulDiv(a, aLevel, 10000) + MulDiv(b, bLevel, 10000)): two samples summed at their levels.
constexpr int16_t sum_at_levels(int32_t a, int32_t aLevel, int32_t b, int32_t bLevel) {
    return clip16(mul_div_level(a, aLevel) + mul_div_level(b, bLevel));
}

} // namespace klv::edit
