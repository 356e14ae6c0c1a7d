// The level forms of the channel conversions and the stereo channel matrix.
#include "edit/channel_kernels.h"

#include "edit/sample_math.h"

namespace klv::edit {

void stereo_to_mono_levels(std::span<int16_t> samples, ChannelLevels levels) {
    const size_t frames = samples.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
        // Both inputs are read before the store, which matters at frame 0, where the output
        // replaces the first input. With both levels 5000, samples 1000 and 3000 give 500 + 1500 =
        // 2000.
        samples[i] = sum_at_levels(samples[2 * i], levels.left, samples[2 * i + 1], levels.right);
    }
}

void mono_to_stereo_levels(std::span<int16_t> buffer, ChannelLevels levels) {
    // From the top down, the writes at 2i and 2i + 1 never hit a mono sample still to be read. The
    // sample is copied first because at i = 0 its own slot is overwritten.
    for (size_t i = buffer.size() / 2; i-- > 0;) {
        const int16_t s = buffer[i];
        buffer[2 * i + 1] = scale_level(s, levels.right);
        buffer[2 * i] = scale_level(s, levels.left);
    }
}

void mix_channel_matrix(std::span<int16_t> frames, const ChannelMatrix& m) {
    // The bound skips an unpaired last sample and makes an empty span a no-op.
    for (size_t i = 0; i + 1 < frames.size(); i += 2) {
        // Both old values are copied because the new left sample is stored before the right one is
        // computed.
        const int16_t left = frames[i];
        const int16_t right = frames[i + 1];
        frames[i] = sum_at_levels(left, m.leftToLeft, right, m.rightToLeft);
        frames[i + 1] = sum_at_levels(left, m.leftToRight, right, m.rightToRight);
    }
}

} // namespace klv::edit
