// Arithmetic of the mixing and fading operations: MulDiv by the level and ramp scales, the
// ramps' factors and the mixing kernels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "edit/sample_math.h"

namespace klv::edit {

// A ramp level is a level times kRampUnit; a sample times a ramp level divided by kRampScale is
// the sample at that level.
constexpr int64_t kRampUnit = 83886;
constexpr int64_t kRampScale = kUnityLevel * kRampUnit; // 838,860,000

// The divisor is a constant, so the division compiles to a multiplication.
constexpr int64_t mul_div_ramp(int64_t sample, int64_t rampLevel) {
    const int64_t product = sample * rampLevel;
    constexpr int64_t kHalf = kRampScale / 2;
    return (product >= 0 ? product + kHalf : product - kHalf) / kRampScale;
}

// Which channels of the target receive source audio.
enum class Receive : uint32_t { first = 0, second = 1, all = 2 };

// The factor of a linear ramp at frame position p, in ramp units: MulDiv(step, p, rampLength)
// + start, where start is the start level and step the level change, both in ramp units. From
// rampLength on the end level applies.
inline int64_t ramp_factor(int64_t start, int64_t step, uint32_t position, uint32_t rampLength) {
    return position >= rampLength ? start + step : mul_div(step, position, rampLength) + start;
}

// Levels a ramp moves between: 0 .. 25,600, so that a level in ramp units stays below 2^31 and a
// step times a frame position below 2^63. Levels outside are taken at the nearer end.
constexpr int32_t kMaxRampLevel = 25600;

constexpr int32_t ramp_level(int32_t level) {
    return std::clamp(level, 0, kMaxRampLevel);
}

constexpr int64_t ramp_units(int32_t level) {
    return int64_t{ramp_level(level)} * kRampUnit;
}

// The level change of a ramp from level `from` to level `to`, in ramp units.
constexpr int64_t ramp_step(int32_t from, int32_t to) {
    return ramp_units(to) - ramp_units(from);
}

// dst[i] = clip(dst[i] + src[i]).
void MixAdd16(std::span<int16_t> dst, std::span<const int16_t> src);
// dst[i] = clip(MulDiv(dst[i], dstLevel, 10000) + MulDiv(src[i], srcLevel, 10000)).
void MixLevels16(std::span<int16_t> dst, std::span<const int16_t> src, int32_t dstLevel,
                 int32_t srcLevel);
// Stereo frames: the chosen channel (0 first, nonzero second) as MixLevels16, the other as
// MixAdd16. A trailing odd sample counts as the first channel of a last frame.
void MixLevelsOneChannel16(std::span<int16_t> dst, std::span<const int16_t> src, int32_t dstLevel,
                           int32_t srcLevel, uint32_t secondChannel);

// The two ramps of a crossfade and the channels they apply to; t is the frame position of both.
struct CrossfadeState {
    int64_t targetStart = 0; // ramp units
    int64_t targetStep = 0;
    int64_t sourceStart = 0;
    int64_t sourceStep = 0;
    uint32_t t = 0;
    uint32_t length = 0; // the fade length F
    uint32_t channels = 1;
    Receive receive = Receive::all;
};
// Mixes whole frames of the converted source block (dst, receives the result) with the target
// block (src); after each frame t = min(t + 1, F). In a stereo target a channel that does not
// receive keeps the target's sample.
void CrossfadeBlock16(CrossfadeState& state, std::span<int16_t> dst, std::span<const int16_t> src);

// A linear level ramp applied in place to a frame range of a document.
struct FADESTATE {
    uint32_t channels;      // of the document, 1 or 2
    uint32_t channelSelect; // 0 first channel only, 1 second only, 2 both (mono: always whole)
    int32_t startLevel;     // level at the first frame (10,000 = unity)
    int64_t step;           // (end level - start level) * kRampUnit
    uint32_t position;      // frames of the ramp done so far
    uint32_t rampLength;    // frames over which the level moves
    uint32_t blockBytes;    // bytes per block
    int16_t* buffer;        // the 131,072-byte transfer buffer
};

// Ramps the whole frames of samples in place, the position stepping once per frame.
void FadeBlock16(FADESTATE& fade, std::span<int16_t> samples);

} // namespace klv::edit
