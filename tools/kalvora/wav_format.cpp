/*
 * Translates between the bytes of a fmt chunk and the program's own sample formats. Reading first
 * reduces an extensible chunk to a plain tag, then maps tag and bit count to a format, and only
 * then checks that the other fields agree with it. Writing goes the other way and produces the
 * plain form. Nothing is kept between calls, and the result is filled in only when every check has
 * passed.
 */
#include "wav_format.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "byte_order.h"

namespace kalvora {
namespace {

constexpr uint16_t kTagPcm = 0x0001;
constexpr uint16_t kTagFloat = 0x0003;
constexpr uint16_t kTagExtensible = 0xFFFE;

// The sub-format GUID of an extensible chunk after its first two bytes, which hold the tag.
constexpr std::array<uint8_t, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

const char* tag_name(uint16_t tag) {
    switch (tag) {
    case 0x0002:
        return "Microsoft ADPCM";
    case 0x0006:
        return "A-law";
    case 0x0007:
        return "mu-law";
    case 0x0011:
        return "IMA ADPCM";
    case 0x0031:
        return "GSM 6.10";
    case 0x0050:
        return "MPEG";
    case 0x0055:
        return "MPEG layer 3";
    default:
        return nullptr;
    }
}

// Falls back to the bare number when the tag has no name in the table: 0x0055 gives "format 0x0055
// (MPEG layer 3)", 0x1234 just "format 0x1234".
std::string tag_text(uint16_t tag) {
    char text[64];
    const char* name = tag_name(tag);
    if (name != nullptr) {
        std::snprintf(text, sizeof text, "format 0x%04X (%s)", tag, name);
    } else {
        std::snprintf(text, sizeof text, "format 0x%04X", tag);
    }
    return text;
}

// Leaves out untouched when it returns false, so callers must test the result before using the
// format.
bool sample_format_of(uint16_t tag, uint32_t bits, SampleFormat& out) {
    if (tag == kTagPcm) {
        switch (bits) {
        case 8:
            out = SampleFormat::u8;
            return true;
        case 16:
            out = SampleFormat::i16;
            return true;
        case 24:
            out = SampleFormat::p24;
            return true;
        case 32:
            out = SampleFormat::i32;
            return true;
        default:
            return false;
        }
    }
    if (tag == kTagFloat && (bits == 32 || bits == 64)) {
        out = bits == 32 ? SampleFormat::f32 : SampleFormat::f64;
        return true;
    }
    return false;
}

} // namespace

Status parse_fmt(std::span<const uint8_t> data, const std::string& file, WavFormat& out) {
    if (data.size() < 16) {
        return failure(kExitNotWave, file, "damaged WAV file: the fmt chunk is too short");
    }
    uint16_t tag = get16(data, 0);
    const uint32_t channels = get16(data, 2);
    const uint32_t rate = get32(data, 4);
    const uint32_t blockAlign = get16(data, 12);
    const uint32_t bits = get16(data, 14);
    uint32_t validBits = bits;
    bool extensible = false;

    if (tag == kTagExtensible) {
        // The extension starts after the 16 plain bytes and its own 2-byte size: 16 + 2 + 22 = 40.
        // Both the real length and the declared one must reach that far before the fields below
        // are read.
        if (data.size() < 40 || get16(data, 16) < 22) {
            return failure(kExitNotWave, file,
                           "damaged WAV file: the extensible fmt chunk is too short");
        }
        validBits = get16(data, 18);
        const auto guid = data.subspan(24, 16);
        if (!std::equal(kGuidTail.begin(), kGuidTail.end(), guid.begin() + 2)) {
            return failure(kExitUnsupported, file,
                           "unsupported format: extensible fmt chunk with an unknown sub-format");
        }
        // From here on the chunk is treated like a plain one with this tag.
        tag = get16(guid, 0);
        extensible = true;
        // Zero is taken as "all bits carry data", so validBits is never 0 for an accepted file.
        if (validBits == 0) {
            validBits = bits;
        }
    }

    SampleFormat format{};
    if (!sample_format_of(tag, bits, format)) {
        // A tag known here means that only the bit count was refused, so the message names the
        // bits instead of the tag.
        if (tag == kTagPcm || tag == kTagFloat) {
            char text[80];
            std::snprintf(text, sizeof text, "unsupported format: %u-bit %s", bits,
                          tag == kTagPcm ? "PCM" : "float");
            return failure(kExitUnsupported, file, text);
        }
        return failure(kExitUnsupported, file, "unsupported format: " + tag_text(tag));
    }
    // The frame size must follow from the other fields: 16-bit stereo needs a blockAlign of 2 * 2
    // = 4.
    if (channels == 0 || rate == 0 || validBits > bits ||
        blockAlign != channels * sample_bytes(format)) {
        return failure(kExitNotWave, file, "damaged WAV file: inconsistent fmt chunk");
    }
    // Tested after the consistency check, so a chunk with many channels and a wrong blockAlign is
    // reported as damaged, not as unsupported.
    if (channels > 2) {
        char text[80];
        std::snprintf(text, sizeof text, "unsupported format: %u channels (1 or 2 are supported)",
                      channels);
        return failure(kExitUnsupported, file, text);
    }
    out = WavFormat{format, channels, rate, extensible, validBits};
    return {};
}

std::vector<uint8_t> make_fmt(SampleFormat format, uint32_t rate, uint32_t channels) {
    const uint32_t blockAlign = sample_bytes(format) * channels;
    std::vector<uint8_t> data;
    put16(data, is_float(format) ? kTagFloat : kTagPcm);
    put16(data, channels);
    put32(data, rate);
    // Bytes per second: 44100 Hz in 16-bit stereo gives 44100 * 4 = 176400.
    put32(data, rate * blockAlign);
    put16(data, blockAlign);
    put16(data, sample_bits(format));
    // The size of the empty extension, which brings the float form from 16 to 18 bytes.
    if (is_float(format)) {
        put16(data, 0);
    }
    return data;
}

} // namespace kalvora
