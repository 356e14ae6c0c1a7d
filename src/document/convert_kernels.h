// Sample format conversion: the eight sample formats, their kernels and the scaled-float factor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "klv_convert.h"

namespace klv::document {

// The sample formats that have conversion kernels.
enum class SampleFormat : uint8_t {
    S8,  // 1 byte, signed
    U8,  // 1 byte, unsigned, 128 = silence
    I16, // 2 bytes, signed
    L24, // 24-bit value in the low bits of a 4-byte word, sign-extended
    P24, // 3 bytes, signed
    I32, // 4 bytes, signed
    F32, // 4-byte float
    F64, // 8-byte float
};

inline constexpr std::size_t kSampleFormatCount = 8;

// The format that bits and flags describe: by sample type first (a float type accepts any bit
// count), then bits, then the unsigned flag for 8 bits and the packed flag for 24 bits.
// Empty when they describe none of the eight formats.
std::optional<SampleFormat> classify_format(uint32_t bits, uint32_t flags) noexcept;

inline std::optional<SampleFormat> classify_format(const AUDIOATTRIBS& attribs) noexcept {
    return classify_format(attribs.bits, attribs.flags);
}

// Whether the flags name a floating-point sample type (whatever the bits).
inline bool has_float_type(uint32_t flags) noexcept {
    const uint32_t type = flags & KV_TYPE_MASK;
    return type == KV_TYPE_FLOAT32 || type == KV_TYPE_FLOAT64;
}

// Bytes of one sample of the format.
std::size_t sample_bytes(SampleFormat format) noexcept;

bool is_float_format(SampleFormat format) noexcept;

// The kernel converting source samples to destination samples, from the fastest table the
// processor runs; never null.
KvAudioCopyFunction copy_function(SampleFormat destination, SampleFormat source) noexcept;

// The kernel tables, indexed [destination][source] by SampleFormat: the one built for the
// baseline instruction set, and the one built for AVX2 (null when this build has none).
// Both give identical results; copy_function picks between them.
using KernelRow = std::array<KvAudioCopyFunction, kSampleFormatCount>;
using KernelTable = std::array<KernelRow, kSampleFormatCount>;
const KernelTable& baseline_kernels() noexcept;
const KernelTable* avx2_kernels() noexcept;

// Full-scale value of an integer bit count (128, 32768, 8388608, 2147483648), else 1.0.
double normalize_factor(uint32_t bits) noexcept;

// The factor a conversion from source to destination applies: NF(destination bits) /
// NF(source bits) when the bit counts differ, at least one side has a floating-point sample
// type and at least one carries the scaled-float flag (0x8000); 1.0 otherwise. *factor (when
// not null) receives it. Returns true when the factor applies and is not exactly 1.0, that is
// when a kernel must be given its address rather than null.
bool scale_factor(const AUDIOATTRIBS& destination, const AUDIOATTRIBS& source,
                  double* factor) noexcept;

} // namespace klv::document
