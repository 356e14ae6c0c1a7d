// The mixing, crossfade and fade kernels over 16-bit blocks.
#include <cassert>
#include <cstdlib>

#include "edit/level_kernels.h"
#include "edit/mix_math.h"

namespace klv::edit {
namespace {

// 25,600 * 83,886 = 2,147,481,600, just below 2^31.
constexpr int64_t kMaxFactor = kMaxRampLevel * kRampUnit;

// Negative levels qualify too, down to the same magnitude.
bool fast_mix_level(int32_t level) {
    return level >= -kFastMixLevel && level <= kFastMixLevel;
}

bool fast_factor(int64_t factor) {
    return factor >= 0 && factor <= kMaxFactor;
}

} // namespace

void MixAdd16(std::span<int16_t> dst, std::span<const int16_t> src) {
    assert(src.size() >= dst.size());
    for (size_t i = 0; i < dst.size(); ++i) {
        // The sum is formed in 64 bits and only then clipped: 30,000 + 10,000 becomes 32,767
        // instead of wrapping.
        dst[i] = clip16(int64_t{dst[i]} + src[i]);
    }
}

void MixLevels16(std::span<int16_t> dst, std::span<const int16_t> src, int32_t dstLevel,
                 int32_t srcLevel) {
    assert(src.size() >= dst.size());
    // One level out of range sends the whole block through the loop below.
    if (fast_mix_level(dstLevel) && fast_mix_level(srcLevel)) {
        // The kernel takes one level per channel position. Equal pairs make the result independent
        // of whether the samples are mono or stereo.
        const int32_t dstLevels[2] = {dstLevel, dstLevel};
        const int32_t srcLevels[2] = {srcLevel, srcLevel};
        level_kernels().mix_levels(dst.data(), src.data(), dst.size(), dstLevels, srcLevels);
        return;
    }
    for (size_t i = 0; i < dst.size(); ++i) {
        dst[i] = sum_at_levels(dst[i], dstLevel, src[i], srcLevel);
    }
}

void MixLevelsOneChannel16(std::span<int16_t> dst, std::span<const int16_t> src, int32_t dstLevel,
                           int32_t srcLevel, uint32_t secondChannel) {
    assert(src.size() >= dst.size());
    // Reduced to 0 or 1 because it serves both as an index into the level pairs and as the parity
    // of the sample index in the loop.
    const size_t leveled = secondChannel != 0 ? 1 : 0;
    if (fast_mix_level(dstLevel) && fast_mix_level(srcLevel)) {
        // At unity both sides keep their samples: the other channel is their plain sum.
        int32_t dstLevels[2] = {kUnityLevel, kUnityLevel};
        int32_t srcLevels[2] = {kUnityLevel, kUnityLevel};
        dstLevels[leveled] = dstLevel;
        srcLevels[leveled] = srcLevel;
        level_kernels().mix_levels(dst.data(), src.data(), dst.size(), dstLevels, srcLevels);
        return;
    }
    for (size_t i = 0; i < dst.size(); ++i) {
        if (i % 2 == leveled) {
            dst[i] = sum_at_levels(dst[i], dstLevel, src[i], srcLevel);
        } else {
            dst[i] = clip16(int64_t{dst[i]} + src[i]);
        }
    }
}

// On entry dst holds the source audio and src the target audio, so the target ramp scales src and
// the source ramp scales dst. The fast path and the loop must agree on the samples and on the
// final state.t.
void CrossfadeBlock16(CrossfadeState& state, std::span<int16_t> dst, std::span<const int16_t> src) {
    assert(src.size() >= dst.size());
    const size_t channels = state.channels < 2 ? 1 : 2;
    // A mono target has only this channel, so it is mixed whatever receive says.
    const bool mixFirst = channels == 1 || state.receive != Receive::second;
    const bool mixSecond = state.receive != Receive::first;
    // A linear ramp stays between its two ends, so testing the ends covers every factor in
    // between.
    if (fast_factor(state.targetStart) && fast_factor(state.targetStart + state.targetStep) &&
        fast_factor(state.sourceStart) && fast_factor(state.sourceStart + state.sourceStep)) {
        const LevelKernels& kernels = level_kernels();
        const size_t frames = dst.size() / channels;
        const uint32_t t0 = state.t;
        // Frames still inside the ramp. With length 100, t0 90 and 64 frames, 10 are ramped and 54
        // follow at the end level. The test on t0 keeps the unsigned subtraction from wrapping.
        const size_t ramped = t0 < state.length ? std::min<size_t>(frames, state.length - t0) : 0;
        const auto c = static_cast<uint32_t>(channels);
        const uint32_t mask = (mixFirst ? 1u : 0u) | (mixSecond ? 2u : 0u);
        kernels.crossfade_frames(dst.data(), src.data(), ramped,
                                 {state.targetStart, state.targetStep, state.length, t0, c, mask},
                                 {state.sourceStart, state.sourceStep, state.length, t0, c, mask});
        const size_t at = ramped * channels;
        // The end level is passed as a ramp with step 0, length 1 and position 0, whose factor is
        // its start value throughout.
        kernels.crossfade_frames(dst.data() + at, src.data() + at, frames - ramped,
                                 {state.targetStart + state.targetStep, 0, 1, 0, c, mask},
                                 {state.sourceStart + state.sourceStep, 0, 1, 0, c, mask});
        // Leftover frames mean the ramp is finished, so t rests at length, as the loop's min would
        // leave it.
        state.t = ramped < frames ? state.length : t0 + static_cast<uint32_t>(ramped);
        return;
    }
    // Only whole frames are handled; an odd last sample of a stereo block stays as it is.
    for (size_t i = 0; i + channels <= dst.size(); i += channels) {
        const int64_t targetLevel =
            ramp_factor(state.targetStart, state.targetStep, state.t, state.length);
        const int64_t sourceLevel =
            ramp_factor(state.sourceStart, state.sourceStep, state.t, state.length);
        const auto mix = [&](size_t k) {
            // Both products are added before clipping, so a loud side can be offset by the other.
            // With both factors at half of unity, 1,000 and 600 give 800.
            dst[k] = clip16(mul_div_ramp(src[k], targetLevel) + mul_div_ramp(dst[k], sourceLevel));
        };
        if (mixFirst) {
            mix(i);
        } else {
            // The result is written from dst, so a channel that does not receive must have its
            // converted source sample replaced by the target's.
            dst[i] = src[i];
        }
        if (channels == 2) {
            if (mixSecond) {
                mix(i + 1);
            } else {
                dst[i + 1] = src[i + 1];
            }
        }
        state.t = std::min(state.t + 1, state.length);
    }
}

namespace {

// FadeBlock16 for factors in the valid range: the ramped frames, then those at the end level.
void fade_block_fast(FADESTATE& fade, std::span<int16_t> samples, uint32_t channels,
                     uint32_t mask) {
    const LevelKernels& kernels = level_kernels();
    const int64_t start = ramp_units(fade.startLevel);
    const size_t frames = samples.size() / channels;
    const uint32_t p0 = fade.position;
    // As in CrossfadeBlock16, zero once the ramp is done, which leaves the whole block to the
    // second call.
    const size_t ramped = p0 < fade.rampLength ? std::min<size_t>(frames, fade.rampLength - p0) : 0;
    kernels.fade_frames(samples.data(), ramped,
                        {start, fade.step, fade.rampLength, p0, channels, mask});
    kernels.fade_frames(samples.data() + ramped * channels, frames - ramped,
                        {start + fade.step, 0, 1, 0, channels, mask});
    // Only ramped frames count, so the position stops at rampLength and later blocks stay at the
    // end level.
    fade.position = p0 + static_cast<uint32_t>(ramped);
}

} // namespace

void FadeBlock16(FADESTATE& fade, std::span<int16_t> samples) {
    const size_t channels = fade.channels < 2 ? 1 : 2;
    const bool first = channels == 1 || fade.channelSelect != 1;
    const bool second = channels == 2 && fade.channelSelect != 0;
    const int64_t start = ramp_units(fade.startLevel);
    // The start is already clamped by ramp_units, but step comes from the caller, so the end has
    // to be tested. A zero rampLength goes to the loop, where ramp_factor returns the end level at
    // once.
    if (fast_factor(start) && fast_factor(start + fade.step) && fade.rampLength != 0) {
        fade_block_fast(fade, samples, static_cast<uint32_t>(channels),
                        (first ? 1u : 0u) | (second ? 2u : 0u));
        return;
    }
    for (size_t i = 0; i + channels <= samples.size(); i += channels) {
        // From level 0 to 10,000 over 4 frames, position 1 gives 209,715,000, a quarter of unity,
        // so a sample of 1,000 becomes 250.
        const int64_t factor = ramp_factor(start, fade.step, fade.position, fade.rampLength);
        if (first) {
            samples[i] = clip16(mul_div_ramp(samples[i], factor));
        }
        if (second) {
            samples[i + 1] = clip16(mul_div_ramp(samples[i + 1], factor));
        }
        fade.position = std::min(fade.position + 1, fade.rampLength);
    }
}

} // namespace klv::edit
