// The per-sample operations of SampleModify.
#include "edit/sample_ops.h"

#include <algorithm>

#include "edit/sample_math.h"
#include "klv_sampleops.h"

namespace klv::edit {
namespace {

// Implements the sample operations as in-place loops over one channel of an interleaved buffer.
// SampleOp16 selects the operation and for_each_strided applies it to each sample in turn, with
// clipping where a result can leave 16 bits. For dynamics, dynamics_from first converts the record
// to sample units, and apply_dynamics then uses those values for each sample.
constexpr int64_t kFullScale = 32767;
constexpr int64_t kThousand = 1000;

// The dynamics parameters worked out once per call; divisions truncate towards zero. threshold and
// amount are held to their documented range 0 .. 1000, which also keeps the slope's divisor away
// from zero.
struct Dynamics {
    bool hardClip;
    int64_t threshold; // T
    int64_t level;     // clip mode: P
    int64_t knee;      // compression: K
    int64_t slope;     // compression: Q, in thousandths
    int64_t dry;
    int64_t wet;
};

Dynamics dynamics_from(const SAMPLEDYNAMICS& record) {
    Dynamics d{};
    const int64_t threshold = std::clamp<int64_t>(record.threshold, 0, kThousand);
    const int64_t amount = std::clamp<int64_t>(record.amount, 0, kThousand);
    d.hardClip = record.hardClip != 0;
    d.threshold = kFullScale * threshold / kThousand;
    d.level = kFullScale * amount / kThousand;
    // Threshold 500 and amount 500 give T = 16383 and K = 8191; amount 0 puts the knee at the
    // threshold, amount 1000 at zero.
    d.knee = d.threshold * (kThousand - amount) / kThousand;
    // The slope maps the range above the knee onto knee .. threshold: 1000 * 8192 / 24577 = 333,
    // so sample 32767 becomes 8191 + 8183 = 16374, just under T.
    d.slope = kThousand * (d.threshold - d.knee) / (32768 - d.knee);
    d.dry = record.dryLevel;
    d.wet = record.wetLevel;
    return d;
}

int16_t apply_dynamics(const Dynamics& d, int16_t sample) {
    const int64_t s = sample;
    int64_t processed = s;
    if (d.hardClip) {
        // Clipped samples take the level P, not the threshold, so P may lie above or below T.
        if (s < -d.threshold) {
            processed = -d.level;
        } else if (s > d.threshold) {
            processed = d.level;
        }
    } else if (s > d.knee) {
        processed = d.knee + (s - d.knee) * d.slope / kThousand;
    } else if (s < -d.knee) {
        processed = -d.knee + (s + d.knee) * d.slope / kThousand;
    }
    // Wet and dry are in thousandths and are not clamped, so the sum may exceed 16 bits before
    // clip16. At 500 each, 32767 compressed to 16374 gives 8187 + 16383 = 24570.
    return clip16(processed * d.wet / kThousand + s * d.dry / kThousand);
}

template <typename F> void for_each_strided(std::span<int16_t> samples, uint32_t stride, F&& f) {
    // A stride of 0 would never advance the loop, so it counts as 1.
    const size_t step = std::max<uint32_t>(stride, 1);
    for (size_t i = 0; i < samples.size(); i += step) {
        samples[i] = f(samples[i]);
    }
}

} // namespace

void SampleOp16(int32_t operation, std::span<int16_t> samples, uint32_t stride, intptr_t a,
                int32_t b) {
    // The dynamics case reads the full-width a instead, since an address may not fit in 32 bits.
    const auto a32 = static_cast<int32_t>(a);
    switch (operation) {
    case KV_SAMPLEOP_XOR: {
        const auto mask = static_cast<uint16_t>(a32);
        for_each_strided(samples, stride, [mask](int16_t s) {
            return static_cast<int16_t>(static_cast<uint16_t>(s) ^ mask);
        });
        break;
    }
    case KV_SAMPLEOP_SCALE: {
        // A zero b selects the 10,000 scale: level 5000 halves a sample, and 3 rounds to 2.
        const int32_t divisor = b != 0 ? b : kUnityLevel;
        for_each_strided(samples, stride,
                         [a32, divisor](int16_t s) { return clip16(mul_div(s, a32, divisor)); });
        break;
    }
    case KV_SAMPLEOP_SIGN:
        for_each_strided(samples, stride, [](int16_t s) {
            // Flipping the top bit converts between signed and offset-binary samples: 0 becomes
            // -32768 and -32768 becomes 0.
            return static_cast<int16_t>(static_cast<uint16_t>(s) ^ 0x8000u);
        });
        break;
    case KV_SAMPLEOP_OFFSET:
        for_each_strided(samples, stride, [a32](int16_t s) { return clip16(int64_t{s} + a32); });
        break;
    case KV_SAMPLEOP_SILENCE:
        if (stride <= 1) {
            std::fill(samples.begin(), samples.end(), int16_t{0});
        } else {
            for_each_strided(samples, stride, [](int16_t) { return int16_t{0}; });
        }
        break;
    case KV_SAMPLEOP_INVERT:
        // Negating -32768 gives 32768, which clips to 32767.
        for_each_strided(samples, stride, [](int16_t s) { return clip16(-int32_t{s}); });
        break;
    case KV_SAMPLEOP_DYNAMICS: {
        const auto* record = reinterpret_cast<const SAMPLEDYNAMICS*>(a);
        if (record == nullptr) {
            break;
        }
        const Dynamics d = dynamics_from(*record);
        for_each_strided(samples, stride, [&d](int16_t s) { return apply_dynamics(d, s); });
        break;
    }
    default: // 2, 7 and unknown codes: the samples stay as they are
        break;
    }
}

} // namespace klv::edit
