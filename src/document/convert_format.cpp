// Classification of attributes records into sample formats, and the scaled-float factor.
#include "convert_kernels.h"

namespace klv::document {

std::optional<SampleFormat> classify_format(uint32_t bits, uint32_t flags) noexcept {
    switch (flags & KV_TYPE_MASK) {
    case KV_TYPE_INTEGER:
        break;
    case KV_TYPE_FLOAT32:
        // Returns without looking at bits, so a float record with bits 24 is still F32; its bits
        // count only in scale_factor.
        return SampleFormat::F32;
    case KV_TYPE_FLOAT64:
        return SampleFormat::F64;
    default:
        return std::nullopt;
    }
    switch (bits) {
    case 8:
        return (flags & KV_FLAG_UNSIGNED8) ? SampleFormat::U8 : SampleFormat::S8;
    case 16:
        return SampleFormat::I16;
    case 24:
        return (flags & KV_FLAG_PACKED24) ? SampleFormat::P24 : SampleFormat::L24;
    case 32:
        return SampleFormat::I32;
    default:
        return std::nullopt;
    }
}

bool is_float_format(SampleFormat format) noexcept {
    return format == SampleFormat::F32 || format == SampleFormat::F64;
}

// Each listed value is 2^(bits - 1), so the quotients scale_factor forms are exact powers of two.
// The 1.0 fallback also keeps its divisor from being zero.
double normalize_factor(uint32_t bits) noexcept {
    switch (bits) {
    case 8:
        return 128.0;
    case 16:
        return 32768.0;
    case 24:
        return 8388608.0;
    case 32:
        return 2147483648.0;
    default:
        return 1.0;
    }
}

bool scale_factor(const AUDIOATTRIBS& destination, const AUDIOATTRIBS& source,
                  double* factor) noexcept {
    double value = 1.0;
    // A float side takes part with its declared bits, not its storage size, and the flag may sit
    // on either record.
    if (destination.bits != source.bits &&
        (has_float_type(destination.flags) || has_float_type(source.flags)) &&
        ((destination.flags | source.flags) & KV_FLAG_SCALEDFLOAT) != 0) {
        value = normalize_factor(destination.bits) / normalize_factor(source.bits);
    }
    if (factor != nullptr) {
        *factor = value;
    }
    // Differing bits can still give 1.0: 20 and 12 both fall back to 1.0, so the result is false.
    return value != 1.0;
}

} // namespace klv::document
