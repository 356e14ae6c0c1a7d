/*
 * Answers questions about a sample format from one table, which row indexes by the enum's value.
 * stream_attribs turns the same row into the kernel's attributes.
 */
#include "sample_format.h"

namespace kalvora {
namespace {

struct FormatRow {
    SampleFormat format;
    uint32_t bytes;
    uint32_t viewBits; // 0 for scaled floating point: the kernel scales by full scale of the file
    uint32_t viewFlags;
    const char* name;
};

// The rows must stand in the order of SampleFormat, since the format member is not consulted in
// the lookup: i16 has the value 1 and so takes the second row.
constexpr FormatRow kFormats[] = {
    {SampleFormat::u8, 1, 8, KV_FLAG_UNSIGNED8, "8-bit PCM"},
    {SampleFormat::i16, 2, 16, 0, "16-bit PCM"},
    {SampleFormat::p24, 3, 24, KV_FLAG_PACKED24, "24-bit PCM"},
    {SampleFormat::i32, 4, 32, 0, "32-bit PCM"},
    {SampleFormat::f32, 4, 0, KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT, "32-bit float"},
    {SampleFormat::f64, 8, 0, KV_TYPE_FLOAT64 | KV_FLAG_SCALEDFLOAT, "64-bit float"},
};

// There is no range check, so a new enum value needs its row here.
const FormatRow& row(SampleFormat format) {
    return kFormats[static_cast<int>(format)];
}

} // namespace

uint32_t sample_bytes(SampleFormat format) {
    return row(format).bytes;
}

// The size in the file, which differs from view_bits for floating point: f32 gives 32 here and 0
// there.
uint32_t sample_bits(SampleFormat format) {
    return row(format).bytes * 8;
}

bool is_float(SampleFormat format) {
    return format == SampleFormat::f32 || format == SampleFormat::f64;
}

const char* describe(SampleFormat format) {
    return row(format).name;
}

uint32_t view_bits(SampleFormat format) {
    return row(format).viewBits;
}

uint32_t view_flags(SampleFormat format) {
    return row(format).viewFlags;
}

AUDIOATTRIBS stream_attribs(SampleFormat format, uint32_t rate, uint32_t channels) {
    AUDIOATTRIBS attribs{};
    KvAudio_InitAttribs(&attribs, sizeof attribs, 0, row(format).viewFlags, rate,
                        row(format).viewBits, channels);
    return attribs;
}

} // namespace kalvora
