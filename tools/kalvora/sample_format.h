// The sample formats of the WAV files this program reads and writes, and their kernel
// attributes.
#pragma once

#include <cstdint>

#include "klvkrn32.h"

namespace kalvora {

enum class SampleFormat { u8, i16, p24, i32, f32, f64 };

// Bytes of one sample in a WAV file.
uint32_t sample_bytes(SampleFormat format);
// Bits per sample as a WAV file's `fmt ` chunk states them.
uint32_t sample_bits(SampleFormat format);
bool is_float(SampleFormat format);
// "16-bit PCM", "32-bit float", ...
const char* describe(SampleFormat format);

// The stream view (bits and flags) that reads and writes samples in this format. Floating point
// is scaled: full scale is +-1.0.
uint32_t view_bits(SampleFormat format);
uint32_t view_flags(SampleFormat format);
// The kernel's attributes of samples in this format.
AUDIOATTRIBS stream_attribs(SampleFormat format, uint32_t rate, uint32_t channels);

} // namespace kalvora
