// Vectorised forms of the level arithmetic for levels in the valid range, exact to the integer
// definitions: a level ramp over frames and the two-level mix.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klv::edit {

// A stretch of a linear ramp: frame i of the stretch (position + i, below length) has the factor
// start + MulDiv(step, position + i, length), which lies in 0 .. 25,600 * 83,886. A step of 0
// gives every frame the factor start, whatever its position.
struct FadeRamp {
    int64_t start;     // ramp units
    int64_t step;      // ramp units, |step| <= 25,600 * 83,886
    uint32_t length;   // nonzero
    uint32_t position; // of the stretch's first frame
    uint32_t channels; // 1 or 2
    uint32_t mask;     // stereo: bit 0 ramps the first channel, bit 1 the second
};

struct LevelKernels {
    // A sample s of a ramped channel becomes clip(MulDiv(s, F, 838,860,000)) for its frame's
    // factor F; the other channel keeps its samples.
    void (*fade_frames)(int16_t* samples, size_t frames, const FadeRamp& ramp);
    // dst[i] = clip(MulDiv(src[i], T, 838,860,000) + MulDiv(dst[i], S, 838,860,000)) for the
    // frame's factors T of target and S of source, which share channels, position and length; in
    // stereo a channel not chosen by target's mask takes src[i].
    void (*crossfade_frames)(int16_t* dst, const int16_t* src, size_t frames,
                             const FadeRamp& target, const FadeRamp& source);
    // dst[i] = clip(MulDiv(dst[i], dstLevel[i % 2], 10000) + MulDiv(src[i], srcLevel[i % 2],
    // 10000)) for levels of magnitude at most 65,535.
    void (*mix_levels)(int16_t* dst, const int16_t* src, size_t n, const int32_t* dstLevel,
                       const int32_t* srcLevel);
};

// The kernels for this processor: the AVX2 build where the processor has AVX2 and FMA.
const LevelKernels& level_kernels();
// The kernels for the baseline instruction set, and the AVX2 build (null when not built for it).
const LevelKernels& level_kernels_baseline();
const LevelKernels* level_kernels_avx2();

// Largest level magnitude that mix_levels takes.
constexpr int32_t kFastMixLevel = 65535;

} // namespace klv::edit
