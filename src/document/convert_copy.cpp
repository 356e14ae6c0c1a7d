// Exported conversion calls: kernel lookup, block copy with conversion, silence.
#include <cstring>
#include <limits>

#include "convert_kernels.h"

namespace {

using klv::document::classify_format;

} // namespace

extern "C" {

// Gives the kernel that KvAudio_CopyData would run for this pair, or null when a record is null or
// describes none of the eight formats. The scale is not part of it: the caller passes the factor's
// address, or null, along with a count of samples rather than frames.
KLVAPI KvAudioCopyFunction KvAudio_GetCopyFunction(const AUDIOATTRIBS* destinationAttribs,
                                                   const AUDIOATTRIBS* sourceAttribs) noexcept {
    if (destinationAttribs == nullptr || sourceAttribs == nullptr) {
        return nullptr;
    }
    const auto destination = classify_format(*destinationAttribs);
    const auto source = classify_format(*sourceAttribs);
    if (!destination || !source) {
        return nullptr;
    }
    return klv::document::copy_function(*destination, *source);
}

KLVAPI int32_t KvAudio_CopyData(void* destination, const AUDIOATTRIBS* destinationAttribs,
                                const void* source, const AUDIOATTRIBS* sourceAttribs,
                                uint32_t frames) noexcept {
    // Tested before the pointers, so zero frames succeeds even with null buffers or records.
    if (frames == 0) {
        return 0;
    }
    if (destination == nullptr || source == nullptr || destinationAttribs == nullptr ||
        sourceAttribs == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    const auto destinationFormat = classify_format(*destinationAttribs);
    const auto sourceFormat = classify_format(*sourceAttribs);
    if (!destinationFormat || !sourceFormat) {
        return KVERR_UNSUPPORTED;
    }
    const KvAudioCopyFunction copy =
        klv::document::copy_function(*destinationFormat, *sourceFormat);
    double factor = 1.0;
    // Null tells the kernel not to multiply, which also lets a same-format float pair go as a
    // block copy. For 16-bit integers to a float record with bits 24 and the scaled-float flag,
    // factor is 8388608 / 32768 = 256.
    const double* scale = klv::document::scale_factor(*destinationAttribs, *sourceAttribs, &factor)
                              ? &factor
                              : nullptr;

    // The sample count may exceed 32 bits (many channels); convert in pieces the kernel's
    // count can express.
    uint64_t remaining = static_cast<uint64_t>(destinationAttribs->channels) * frames;
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    const std::size_t destinationBytes = klv::document::sample_bytes(*destinationFormat);
    const std::size_t sourceBytes = klv::document::sample_bytes(*sourceFormat);
    while (remaining > 0) {
        // Four channels of 1073741824 frames are 4294967296 samples, one more than a count can
        // hold, so they run as 4294967295 and then 1.
        const uint32_t count = remaining > std::numeric_limits<uint32_t>::max()
                                   ? std::numeric_limits<uint32_t>::max()
                                   : static_cast<uint32_t>(remaining);
        copy(d, s, count, scale);
        // Each side advances by its own storage size: 16-bit to packed 24-bit moves the source 2
        // bytes and the destination 3 per sample.
        d += static_cast<std::size_t>(count) * destinationBytes;
        s += static_cast<std::size_t>(count) * sourceBytes;
        remaining -= count;
    }
    return 0;
}

KLVAPI double KvAudio_GetNormalizeFactor(uint32_t bits) noexcept {
    return klv::document::normalize_factor(bits);
}

KLVAPI int32_t KvAudio_FillSilence(const AUDIOATTRIBS* attribs, void* buffer,
                                   uint32_t frames) noexcept {
    if (frames == 0) {
        return 0;
    }
    if (attribs == nullptr || buffer == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    // The length rests on frameBytes alone, and the format is not classified. Widening before the
    // multiplication keeps the product from being cut to 32 bits.
    const uint64_t bytes = static_cast<uint64_t>(attribs->frameBytes) * frames;
    // This matters where size_t has 32 bits: 8-byte frames times 536870912 is 4294967296, which
    // the cast below would turn into 0.
    if (bytes > std::numeric_limits<std::size_t>::max()) {
        return KVERR_UNSUPPORTED;
    }
    // Unsigned 8-bit silence is 128; everything else is all zeros. A floating-point type keeps
    // 0.0 even with bits 8 and the unsigned flag, whose 0x80 bytes would be no silence.
    const bool unsigned8 = attribs->bits == 8 && (attribs->flags & KV_FLAG_UNSIGNED8) != 0 &&
                           !klv::document::has_float_type(attribs->flags);
    std::memset(buffer, unsigned8 ? 0x80 : 0, static_cast<std::size_t>(bytes));
    return 0;
}

} // extern "C"
