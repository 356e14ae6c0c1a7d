// The level kernels as plain loops for the vectoriser; included once per instruction set.
#pragma once

#include <algorithm>
#include <cstdint>

#include "edit/level_kernels.h"

namespace klv::edit {
namespace {

constexpr double kScale = 838860000.0;
constexpr double kInvScale = 1.0 / kScale;
// A sample at a factor F is floor(|s| * F / d + 1/2) with its sign, d = 838,860,000. Computed as
// trunc(|s| * (F / d) + 1/2 + kScaleEps): the quotients stay below 2^17, where the three
// roundings add at most 5e-11; since d is even, a non-integer |s| * F / d + 1/2 lies at least
// 1 / d (1.19e-9) from the next integer, and kScaleEps lifts an exact integer (a tie) clear of
// the error without reaching the next integer. The ramp's own quotient (R0 + B * i) / L below
// 2^10 is floored the same way, its non-integers lying at least 1 / L > 2.3e-10 away.
constexpr double kScaleEps = 6e-10;
constexpr double kRampEps = 1e-10;
constexpr size_t kMaxFrames = kMaxRampChunk;

void ramp_factors_impl(double* factors, size_t frames, const RampChunk& chunk) {
    const double start = chunk.start;
    const double sign = chunk.sign;
    const double a = chunk.a;
    const double b = chunk.b;
    const double q0 = chunk.q0;
    const double r0 = chunk.r0;
    const double invL = chunk.invL;
    const auto n = static_cast<int32_t>(frames);
    for (int32_t i = 0; i < n; ++i) {
        const auto x = static_cast<double>(i);
        const double q = static_cast<double>(static_cast<int32_t>((r0 + b * x) * invL + kRampEps));
        factors[i] = (start + sign * (a * x + q0 + q)) * kInvScale;
    }
}

void scale_samples(int16_t* samples, const double* factors, int32_t n) {
    constexpr double kRound = 0.5 + kScaleEps;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t s = samples[i];
        const auto k =
            static_cast<int32_t>(static_cast<double>(s < 0 ? -s : s) * factors[i] + kRound);
        samples[i] = static_cast<int16_t>(std::clamp(s < 0 ? -k : k, -32768, 32767));
    }
}

void scale_frames_impl(int16_t* samples, const double* factors, size_t frames, uint32_t channels,
                       uint32_t mask) {
    const auto n = static_cast<int32_t>(frames);
    if (channels == 1) {
        scale_samples(samples, factors, n);
        return;
    }
    // A factor of exactly 1 keeps a sample: the channel not chosen.
    const double first = (mask & 1) != 0 ? 1.0 : 0.0;
    const double second = (mask & 2) != 0 ? 1.0 : 0.0;
    double perSample[2 * kMaxFrames];
    for (int32_t i = 0; i < n; ++i) {
        perSample[2 * i] = first * factors[i] + (1.0 - first);
        perSample[2 * i + 1] = second * factors[i] + (1.0 - second);
    }
    scale_samples(samples, perSample, 2 * n);
}

inline int32_t level_one(int32_t s, int32_t level) {
    const int32_t product = s * level;
    return (product >= 0 ? product + 5000 : product - 5000) / 10000;
}

void mix_levels_impl(int16_t* dst, const int16_t* src, size_t n, const int32_t* dstLevel,
                     const int32_t* srcLevel) {
    const int32_t d0 = dstLevel[0];
    const int32_t d1 = dstLevel[1];
    const int32_t s0 = srcLevel[0];
    const int32_t s1 = srcLevel[1];
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const int32_t a = level_one(dst[i], d0) + level_one(src[i], s0);
        const int32_t b = level_one(dst[i + 1], d1) + level_one(src[i + 1], s1);
        dst[i] = static_cast<int16_t>(std::clamp(a, -32768, 32767));
        dst[i + 1] = static_cast<int16_t>(std::clamp(b, -32768, 32767));
    }
    if (i < n) {
        const int32_t a = level_one(dst[i], d0) + level_one(src[i], s0);
        dst[i] = static_cast<int16_t>(std::clamp(a, -32768, 32767));
    }
}

constexpr LevelKernels kLevelKernels = {ramp_factors_impl, scale_frames_impl, mix_levels_impl};

} // namespace
} // namespace klv::edit
