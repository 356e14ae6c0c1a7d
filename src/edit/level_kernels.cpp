// The level kernels for the baseline instruction set as plain loops for the vectoriser, and the
// choice of kernels.
#include "edit/level_kernels.h"

#include <algorithm>
#include <cstdint>

#include "edit/mix_math.h"
#include "platform/cpu_features.h"

namespace klv::edit {
namespace {

constexpr auto kScale = static_cast<double>(kRampScale);
constexpr double kInvScale = 1.0 / kScale;
// A sample at a factor F is floor(|s| * F / d + 1/2) with its sign, d = 838,860,000. Computed as
// trunc(|s| * (F / d) + 1/2 + kScaleEps): the quotients stay below 2^17, where the three
// roundings add at most 5e-11; since d is even, a non-integer |s| * F / d + 1/2 lies at least
// 1 / d (1.19e-9) from the next integer, and kScaleEps lifts an exact integer (a tie) clear of
// the error without reaching the next integer. The ramp's own quotient (R0 + B * i) / L below
// 2^10 is floored the same way, its non-integers lying at least 1 / L > 2.3e-10 away.
constexpr double kScaleEps = 6e-10;
constexpr double kRampEps = 1e-10;
constexpr size_t kChunk = 512;

// The factors of the frames p0, p0 + 1, ... of a chunk:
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

RampChunk ramp_chunk(const FadeRamp& ramp, uint32_t p0) {
    const uint64_t a = static_cast<uint64_t>(ramp.step < 0 ? -ramp.step : ramp.step);
    const uint64_t length = ramp.length;
    const uint64_t wholeSteps = a / length;
    const uint64_t b = a % length;
    const uint64_t n = b * p0 + length / 2; // below (L - 1)^2 + L / 2: no overflow
    return {static_cast<double>(ramp.start),
            ramp.step < 0 ? -1.0 : 1.0,
            static_cast<double>(wholeSteps),
            static_cast<double>(b),
            static_cast<double>(n / length + wholeSteps * p0),
            static_cast<double>(n % length),
            1.0 / static_cast<double>(length)};
}

// factors[i] = the factor of frame i of the chunk divided by 838,860,000.
void ramp_factors(double* factors, int32_t n, const RampChunk& chunk) {
    const double start = chunk.start;
    const double sign = chunk.sign;
    const double a = chunk.a;
    const double b = chunk.b;
    const double q0 = chunk.q0;
    const double r0 = chunk.r0;
    const double invL = chunk.invL;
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

void scale_frames(int16_t* samples, const double* factors, int32_t n, uint32_t channels,
                  uint32_t mask) {
    if (channels == 1) {
        scale_samples(samples, factors, n);
        return;
    }
    // A factor of exactly 1 keeps a sample: the channel not chosen.
    const double first = (mask & 1) != 0 ? 1.0 : 0.0;
    const double second = (mask & 2) != 0 ? 1.0 : 0.0;
    double perSample[2 * kChunk];
    for (int32_t i = 0; i < n; ++i) {
        perSample[2 * i] = first * factors[i] + (1.0 - first);
        perSample[2 * i + 1] = second * factors[i] + (1.0 - second);
    }
    scale_samples(samples, perSample, 2 * n);
}

void fade_frames(int16_t* samples, size_t frames, const FadeRamp& ramp) {
    double factors[kChunk];
    for (size_t done = 0; done < frames;) {
        const auto n = static_cast<int32_t>(std::min(kChunk, frames - done));
        const auto p0 = static_cast<uint32_t>(ramp.step == 0 ? 0 : ramp.position + done);
        ramp_factors(factors, n, ramp_chunk(ramp, p0));
        scale_frames(samples + done * ramp.channels, factors, n, ramp.channels, ramp.mask);
        done += static_cast<size_t>(n);
    }
}

// A ramp's factor frame by frame, stepped without a division.
class RampCursor {
public:
    explicit RampCursor(const FadeRamp& ramp)
        : magnitude_(static_cast<uint64_t>(ramp.step < 0 ? -ramp.step : ramp.step)),
          length_(ramp.length), whole_(magnitude_ / length_), part_(magnitude_ % length_),
          falling_(ramp.step < 0) {
        const uint64_t n = magnitude_ * (ramp.step == 0 ? 0 : ramp.position) + length_ / 2;
        const auto q = static_cast<int64_t>(n / length_);
        factor_ = ramp.start + (falling_ ? -q : q);
        rest_ = n % length_;
    }

    [[nodiscard]] int64_t factor() const { return factor_; }

    void advance() {
        rest_ += part_;
        uint64_t carry = 0;
        if (rest_ >= length_) {
            rest_ -= length_;
            carry = 1;
        }
        const auto delta = static_cast<int64_t>(whole_ + carry);
        factor_ += falling_ ? -delta : delta;
    }

private:
    uint64_t magnitude_;
    uint64_t length_;
    uint64_t whole_;
    uint64_t part_;
    bool falling_;
    int64_t factor_ = 0;
    uint64_t rest_ = 0;
};

void crossfade_frames(int16_t* dst, const int16_t* src, size_t frames, const FadeRamp& target,
                      const FadeRamp& source) {
    if (frames == 0) {
        return;
    }
    RampCursor targetFactor(target);
    RampCursor sourceFactor(source);
    const size_t channels = target.channels;
    for (size_t f = 0; f < frames; ++f) {
        for (size_t ch = 0; ch < channels; ++ch) {
            const size_t i = f * channels + ch;
            if (channels == 1 || (target.mask & (1u << ch)) != 0) {
                dst[i] = clip16(mul_div_ramp(src[i], targetFactor.factor()) +
                                mul_div_ramp(dst[i], sourceFactor.factor()));
            } else {
                dst[i] = src[i];
            }
        }
        targetFactor.advance();
        sourceFactor.advance();
    }
}

inline int32_t level_one(int32_t s, int32_t level) {
    const int32_t product = s * level;
    return (product >= 0 ? product + 5000 : product - 5000) / 10000;
}

void mix_levels(int16_t* dst, const int16_t* src, size_t n, const int32_t* dstLevel,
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

constexpr LevelKernels kBaselineKernels = {fade_frames, crossfade_frames, mix_levels};

} // namespace

const LevelKernels& level_kernels_baseline() {
    return kBaselineKernels;
}

const LevelKernels& level_kernels() {
    static const LevelKernels& kernels = platform::choose_build(
        level_kernels_avx2(), platform::VectorSet::avx2Fma, kBaselineKernels);
    return kernels;
}

} // namespace klv::edit
