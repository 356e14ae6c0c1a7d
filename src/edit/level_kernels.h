// Vectorisable forms of the level arithmetic for levels in the valid range, exact to the
// integer definitions: a level ramp over frames and the two-level mix.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klv::edit {

// The ramp factors of consecutive frames p0, p0 + 1, ... that all lie before the ramp's end:
// factor(p0 + i) = start + sign * (A * (p0 + i) + Q0 + floor((R0 + B * i) / L)), where the ramp's
// |step| = A * L + B and B * p0 + L / 2 = Q0 * L + R0. Every term is an integer below 2^53.
struct RampChunk {
    double start; // ramp units
    double sign;  // +1 or -1, the sign of the step
    double a;     // A
    double b;     // B
    double q0;    // Q0 + A * p0
    double r0;    // R0
    double invL;  // 1 / L
};

struct LevelKernels {
    // factors[i] = the factor of frame i of the chunk divided by 838,860,000, for at most
    // kMaxRampChunk frames.
    void (*ramp_factors)(double* factors, size_t frames, const RampChunk& chunk);
    // Scales at most kMaxRampChunk whole frames: a sample s of a chosen channel becomes
    // clip(MulDiv(s, F, 838,860,000)) for its frame's factor F = factors[frame] * 838,860,000 in
    // 0 .. 25,600 * 83,886. channels is 1 or 2; mask bit 0 chooses the first channel, bit 1 the
    // second.
    void (*scale_frames)(int16_t* samples, const double* factors, size_t frames, uint32_t channels,
                         uint32_t mask);
    // dst[i] = clip(MulDiv(dst[i], dstLevel[i % 2], 10000) + MulDiv(src[i], srcLevel[i % 2],
    // 10000)) for levels of magnitude at most 65,535.
    void (*mix_levels)(int16_t* dst, const int16_t* src, size_t n, const int32_t* dstLevel,
                       const int32_t* srcLevel);
};

const LevelKernels& level_kernels();
const LevelKernels* level_kernels_avx2(); // null when not built for AVX2

constexpr size_t kMaxRampChunk = 512;

// Largest level magnitude that mix_levels takes.
constexpr int32_t kFastMixLevel = 65535;

} // namespace klv::edit
