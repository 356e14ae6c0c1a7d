// The level forms of the channel conversions and the stereo channel matrix, on 16-bit buffers.
#pragma once

#include <cstdint>
#include <span>

namespace klv::edit {

// Levels in hundredths of a percent (10,000 = unity).
struct ChannelLevels {
    int32_t left;
    int32_t right;
};

// Reduces the stereo frames of samples to mono samples in place, front to back:
// sample i = clip(MulDiv(first, left, 10000) + MulDiv(second, right, 10000)). The mono samples
// fill the first half of samples.
void stereo_to_mono_levels(std::span<int16_t> samples, ChannelLevels levels);

// Expands the mono samples of the first half of buffer to stereo frames in place, back to front:
// frame i = (clip(MulDiv(s, left, 10000)), clip(MulDiv(s, right, 10000))).
void mono_to_stereo_levels(std::span<int16_t> buffer, ChannelLevels levels);

// The 2 x 2 channel matrix over stereo frames: (L, R) becomes
// (clip(L * leftToLeft + R * rightToLeft), clip(L * leftToRight + R * rightToRight)), each product
// through MulDiv(.., 10000), both from the old L and R.
struct ChannelMatrix {
    int32_t leftToLeft;
    int32_t rightToLeft;
    int32_t leftToRight;
    int32_t rightToRight;
};
void mix_channel_matrix(std::span<int16_t> frames, const ChannelMatrix& matrix);

} // namespace klv::edit
