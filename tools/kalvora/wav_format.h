// The `fmt ` chunk of a WAV file: reading its plain and extensible forms, and writing the plain
// form.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sample_format.h"
#include "status.h"

namespace kalvora {

struct WavFormat {
    SampleFormat format = SampleFormat::i16;
    uint32_t channels = 0;
    uint32_t rate = 0;
    bool extensible = false; // the file used the WAVE_FORMAT_EXTENSIBLE form
    uint32_t validBits = 0;  // bits of each sample that carry data (equal to the sample's bits
                             // unless an extensible chunk says fewer)

    [[nodiscard]] uint32_t frame_bytes() const { return sample_bytes(format) * channels; }
};

// Reads a `fmt ` chunk's data. Fails with kExitNotWave for a damaged chunk and with
// kExitUnsupported, naming the format, for anything but PCM of 8, 16, 24 or 32 bits or IEEE
// float of 32 or 64 bits, in one or two channels.
Status parse_fmt(std::span<const uint8_t> data, const std::string& file, WavFormat& out);

// The data of a plain `fmt ` chunk: format 1 (PCM, 16 bytes) for integers, format 3 (IEEE
// float, 18 bytes with an empty extension) for floating point.
std::vector<uint8_t> make_fmt(SampleFormat format, uint32_t rate, uint32_t channels);

} // namespace kalvora
