// Sample format conversion: kernel choice, the kernels against a plain reference, the scaled
// float factor, block copy with conversion, silence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "document/convert_kernels.h"
#include "klv_convert.h"
#include "klv_document.h"

namespace {

using klv::document::SampleFormat;
using Bytes = std::vector<unsigned char>;

// A format as the library sees it (flags and bits) beside what the reference needs (bytes a sample
// takes). The two sizes are separate because L24 keeps 24 bits in a 4-byte word while P24 packs
// them into 3.
struct Format {
    SampleFormat format;
    const char* name;
    uint32_t flags;
    uint32_t bits;
    std::size_t bytes;
};

constexpr Format kS8{SampleFormat::S8, "S8", 0, 8, 1};
constexpr Format kU8{SampleFormat::U8, "U8", KV_FLAG_UNSIGNED8, 8, 1};
constexpr Format kI16{SampleFormat::I16, "I16", 0, 16, 2};
constexpr Format kL24{SampleFormat::L24, "L24", 0, 24, 4};
constexpr Format kP24{SampleFormat::P24, "P24", KV_FLAG_PACKED24, 24, 3};
constexpr Format kI32{SampleFormat::I32, "I32", 0, 32, 4};
constexpr Format kF32{SampleFormat::F32, "F32", KV_TYPE_FLOAT32, 32, 4};
constexpr Format kF64{SampleFormat::F64, "F64", KV_TYPE_FLOAT64, 64, 8};
const Format kAll[] = {kS8, kU8, kI16, kL24, kP24, kI32, kF32, kF64};

bool is_float(const Format& f) {
    return klv::document::is_float_format(f.format);
}

// Takes raw flags and bit counts, so tests can also build combinations that no entry of kAll has,
// such as 12-bit integers or a float with a bit count of 0.
AUDIOATTRIBS attribs(uint32_t flags, uint32_t bits, uint32_t channels = 1) {
    AUDIOATTRIBS a{};
    KvAudio_InitAttribs(&a, sizeof a, 0, flags, 44100, bits, channels);
    return a;
}

AUDIOATTRIBS attribs(const Format& f, uint32_t channels = 1) {
    return attribs(f.flags, f.bits, channels);
}

// Copies values in the machine's byte order. The cases that mix this with written-out bytes count
// on it being little-endian.
template <typename T> Bytes bytes_of(std::initializer_list<T> values) {
    Bytes out(values.size() * sizeof(T));
    std::size_t i = 0;
    for (T v : values) {
        std::memcpy(out.data() + i++ * sizeof(T), &v, sizeof(T));
    }
    return out;
}

// ---- A plain reference, written straight from the conversion rules, one sample at a time.

int bits_of(const Format& f) {
    return static_cast<int>(f.bits);
}

// The integer sample as read (an L24 word as it stands; P24 sign-extended; U8 flipped).
int64_t read_integer(const Format& f, const unsigned char* p) {
    switch (f.format) {
    case SampleFormat::S8:
        return static_cast<int8_t>(p[0]);
    case SampleFormat::U8:
        // Flipping the top bit moves the unsigned midpoint to zero: 0x00 becomes -128, 0x80
        // becomes 0 and 0xFF becomes 127.
        return static_cast<int8_t>(p[0] ^ 0x80);
    case SampleFormat::I16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case SampleFormat::P24: {
        // Bytes are stored low first. 00 00 80 gives 0x800000, which is at the sign limit, so
        // 0x1000000 is taken off and the result is -8,388,608.
        const int64_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        return v >= 0x800000 ? v - 0x1000000 : v;
    }
    default: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// The integer sample placed at the top of a 32-bit word.
uint64_t read_top(const Format& f, const unsigned char* p) {
    if (f.format == SampleFormat::L24) {
        // The shift pushes the word's top byte out and the mask drops it: 0xFF123456 becomes
        // 0x12345600. Other integer formats therefore ignore that byte, unlike the conversion to
        // float, which reads the whole word.
        return (static_cast<uint64_t>(read_integer(f, p)) << 8) & 0xFFFFFFFFu;
    }
    // The cast to unsigned comes before the shift so that a negative sample is not shifted as a
    // signed value. An I16 of -1 becomes 0xFFFF0000.
    return (static_cast<uint64_t>(read_integer(f, p)) << (32 - bits_of(f))) & 0xFFFFFFFFu;
}

void write_integer(const Format& f, unsigned char* p, int64_t v) {
    const auto u = static_cast<uint32_t>(v);
    switch (f.format) {
    case SampleFormat::S8:
        p[0] = static_cast<unsigned char>(u);
        break;
    case SampleFormat::U8:
        // Undoes the flip made on reading, so -128 is stored as 0x00 and 127 as 0xFF.
        p[0] = static_cast<unsigned char>((u & 0xFF) ^ 0x80);
        break;
    case SampleFormat::I16: {
        const auto w = static_cast<uint16_t>(u);
        std::memcpy(p, &w, 2);
        break;
    }
    case SampleFormat::P24:
        p[0] = static_cast<unsigned char>(u);
        p[1] = static_cast<unsigned char>(u >> 8);
        p[2] = static_cast<unsigned char>(u >> 16);
        break;
    default:
        // L24 lands here too and gets the full word, sign extension included; I32 uses the same
        // four bytes.
        std::memcpy(p, &u, 4);
        break;
    }
}

void write_top(const Format& f, unsigned char* p, uint64_t top) {
    // Going through a signed 32-bit value makes the shift below carry the sign. Low bits are cut
    // off, not rounded: an I16 of -1 has the top 0xFFFF0000, shifts to -1 and is stored in U8 as
    // 0x7F.
    const int64_t signed_top = static_cast<int32_t>(static_cast<uint32_t>(top));
    write_integer(f, p, signed_top >> (32 - bits_of(f)));
}

// Rounds to T for certain: a 32-bit build may keep x87 excess precision across casts.
template <typename T> T rounded(T v) {
    // The volatile store forces the value into memory at the width of T before it is read back.
    volatile T stored = v;
    return stored;
}

// The double product rounded once, as SSE arithmetic does it (x87 would round twice).
double product(double a, double b) {
    // Adding -0.0 leaves the sign of a zero product as it is; adding +0.0 would turn -0.0 into
    // +0.0, and same_sample compares zeros by their bytes.
    return std::fma(a, b, -0.0);
}

double read_real(const Format& f, const unsigned char* p) {
    if (f.format == SampleFormat::F32) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

void write_real(const Format& f, unsigned char* p, double v) {
    if (f.format == SampleFormat::F32) {
        // A scaled sample arrives here as a double product, so this is where an F32 result is
        // narrowed.
        const float x = rounded(static_cast<float>(v));
        std::memcpy(p, &x, 4);
    } else {
        std::memcpy(p, &v, 8);
    }
}

int64_t integer_min(const Format& f) {
    // The 64-bit one allows the shift by 31 that I32 needs. U8 gets the signed range -128 to 127
    // as well, because the flip to unsigned comes later, in write_integer.
    return -(int64_t{1} << (bits_of(f) - 1));
}
int64_t integer_max(const Format& f) {
    return (int64_t{1} << (bits_of(f) - 1)) - 1;
}

void reference_sample(const Format& d, const Format& s, unsigned char* dp, const unsigned char* sp,
                      const double* scale) {
    // Equal formats are copied byte for byte, which keeps an L24 top byte and a NaN's bits. A
    // factor takes a float pair out of this branch; for integer pairs it is ignored.
    if (d.format == s.format && (!is_float(d) || scale == nullptr)) {
        std::memcpy(dp, sp, d.bytes);
    } else if (!is_float(d) && !is_float(s)) {
        write_top(d, dp, read_top(s, sp));
    } else if (!is_float(s)) {
        const int64_t x = read_integer(s, sp);
        if (d.format == SampleFormat::F32) {
            // The integer is rounded to float before the factor is applied, and F32 has 24
            // significant bits: 16,777,217 becomes 16,777,216. An F64 destination below keeps
            // every 32-bit integer exactly.
            const float r = rounded(static_cast<float>(x));
            write_real(d, dp, scale ? product(r, *scale) : r);
        } else {
            const double r = rounded(static_cast<double>(x));
            write_real(d, dp, scale ? product(r, *scale) : r);
        }
    } else if (!is_float(d)) {
        double v = read_real(s, sp);
        if (scale) {
            v = product(v, *scale);
        }
        int64_t r = 0;
        // NaN has to be tested first. It fails both comparisons below and would reach the cast to
        // an integer, which is undefined for it.
        if (std::isnan(v)) {
            r = 0;
        } else if (v >= static_cast<double>(integer_max(d))) {
            r = integer_max(d);
        } else if (v <= static_cast<double>(integer_min(d))) {
            r = integer_min(d);
        } else {
            // The limits have been dealt with, so the value fits. Truncation goes toward zero:
            // -1.9 becomes -1 and 1000.7 becomes 1000.
            r = static_cast<int64_t>(std::trunc(v));
        }
        write_integer(d, dp, r);
    } else {
        const double v = read_real(s, sp);
        write_real(d, dp, scale ? product(v, *scale) : v);
    }
}

// Source data: random bit patterns for integer formats (an L24 word with any top byte), and a
// mix of ordinary, boundary and special values for floating point.
Bytes make_source(const Format& f, std::size_t count, std::mt19937& rng) {
    Bytes out(count * f.bytes);
    std::uniform_int_distribution<int> byte(0, 255);
    if (!is_float(f)) {
        for (auto& b : out) {
            b = static_cast<unsigned char>(byte(rng));
        }
        return out;
    }
    // Many of these lie on either side of the 8-, 16-, 24- and 32-bit limits. 2147483520 is the
    // largest float below 2^31; 2147483647.5 rounds up to 2^31 once it is stored as F32.
    const double specials[] = {0.0,
                               -0.0,
                               0.5,
                               -0.5,
                               1.0,
                               -1.0,
                               127.5,
                               -128.9,
                               -129.0,
                               32767.9,
                               -32768.5,
                               40000.0,
                               8388607.5,
                               -8388608.7,
                               2147483647.5,
                               2147483520.0,
                               -2147483648.5,
                               3.0e9,
                               -3.0e9,
                               1.0e30,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               1.0e-40};
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_real_distribution<double> unit(-1.5, 1.5);
    std::uniform_real_distribution<double> wide(-5.0e9, 5.0e9);
    std::uniform_int_distribution<std::size_t> special(0, std::size(specials) - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const int kind = pick(rng);
        // On average a quarter each come from the special values, from -1.5 to 1.5, from about
        // -49,152 to 49,152 around the 16-bit range, and from -5e9 to 5e9, which goes past the
        // 32-bit range.
        const double v = kind == 0   ? specials[special(rng)]
                         : kind == 1 ? unit(rng)
                         : kind == 2 ? std::ldexp(unit(rng), 15)
                                     : wide(rng);
        write_real(f, out.data() + i * f.bytes, v);
    }
    return out;
}

bool same_sample(const Format& d, const unsigned char* a, const unsigned char* b) {
    // Two NaNs match whatever their bits. Everything else is compared as bytes, so 0.0 and -0.0
    // differ, and so do L24 words that differ in the top byte.
    if (is_float(d) && std::isnan(read_real(d, a)) && std::isnan(read_real(d, b))) {
        return true;
    }
    return std::memcmp(a, b, d.bytes) == 0;
}

std::string pair_name(const Format& d, const Format& s) {
    return std::string(d.name) + "<-" + s.name;
}

// ---- Kernels against the reference.

// Every kernel of every table, over a long unaligned run (vector bodies and scalar tails),
// with and without factors where a side is floating point. The factors include ones that are
// not powers of two, and one that is not a float, so every precision path is compared.
TEST(ConvertKernels, EveryKernelMatchesTheReference) {
    std::vector<const klv::document::KernelTable*> tables{&klv::document::baseline_kernels()};
    // Both conditions are needed: the table can be null, and on a processor without AVX2 its
    // kernels would stop the program with an illegal instruction.
    if (klv::document::avx2_kernels() != nullptr && __builtin_cpu_supports("avx2")) {
        tables.push_back(klv::document::avx2_kernels());
    }
    const double factors[] = {1.0 / 32768.0, 32768.0, 1.0 / 2147483648.0, 256.0, 3.0, 0.1};
    // 1027 is 1024 + 3, so a vector loop working on a power of two of samples, from 4 up to 1024,
    // leaves three for the scalar tail.
    constexpr std::size_t kCount = 1027;
    constexpr std::size_t kGuard = 16;
    // A fixed seed gives the same data on each run of a build, so a reported sample number can be
    // found again.
    std::mt19937 rng(20240601);
    for (const Format& s : kAll) {
        const Bytes source = make_source(s, kCount, rng);
        // Samples start one byte into the allocation, so no format wider than a byte is aligned
        // here; the output below is offset the same way.
        Bytes unaligned(source.size() + 1);
        std::memcpy(unaligned.data() + 1, source.data(), source.size());
        for (const Format& d : kAll) {
            std::vector<const double*> scales{nullptr};
            if (is_float(d) || is_float(s)) {
                // The loop variable is a reference because its address is stored. With a copy the
                // pointers would dangle after each round.
                for (const double& f : factors) {
                    scales.push_back(&f);
                }
            }
            for (const double* scale : scales) {
                Bytes expected(kCount * d.bytes);
                for (std::size_t i = 0; i < kCount; ++i) {
                    reference_sample(d, s, expected.data() + i * d.bytes,
                                     source.data() + i * s.bytes, scale);
                }
                for (const auto* table : tables) {
                    // The table is indexed by destination first, then source, using the enum
                    // values, not the order of kAll.
                    const auto kernel = (*table)[static_cast<std::size_t>(d.format)]
                                                [static_cast<std::size_t>(s.format)];
                    // One byte of 0xCD stands before the output and 16 after it. For P24 that is 1
                    // + 3081 + 16; a stray write into the bytes around the middle part changes a
                    // guard.
                    Bytes out(kCount * d.bytes + 1 + kGuard, 0xCD);
                    kernel(out.data() + 1, unaligned.data() + 1, kCount, scale);
                    const std::string what = pair_name(d, s) + " scale " +
                                             (scale ? std::to_string(*scale) : "none") +
                                             (table == tables.front() ? " baseline" : " avx2");
                    ASSERT_EQ(out[0], 0xCD) << what;
                    for (std::size_t g = 0; g < kGuard; ++g) {
                        ASSERT_EQ(out[1 + kCount * d.bytes + g], 0xCD) << what;
                    }
                    for (std::size_t i = 0; i < kCount; ++i) {
                        ASSERT_TRUE(same_sample(d, out.data() + 1 + i * d.bytes,
                                                expected.data() + i * d.bytes))
                            << what << " sample " << i;
                    }
                }
            }
        }
    }
}

// The listed conversions, through KvAudio_CopyData so classification and factors take part.
struct Case {
    const char* what;
    AUDIOATTRIBS destination;
    AUDIOATTRIBS source;
    Bytes input;
    Bytes expected;
};

TEST(ConvertKernels, SingleSampleCases) {
    // A bit count of 0 makes full scale 1.0, so against 16 bits the factor is 32,768 or its
    // inverse: 16384 becomes 0.5, and 1.0 becomes 32,768, which is clamped to 32,767.
    const AUDIOATTRIBS scaledF32 = attribs(KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two of the U8 cases worked through: scaled 0.25 x 128 = 32, or 0x20, and the flip makes it
    // 0xA0; -200 is clamped to -128, which is stored as 0x00. NaN becomes 0, stored as 0x80.
    const Case cases[] = {
        {"I16 -1 to U8", attribs(kU8), attribs(kI16), bytes_of<int16_t>({-1}), {0x7F}},
        {"I16 max to U8", attribs(kU8), attribs(kI16), bytes_of<int16_t>({0x7FFF}), {0xFF}},
        {"U8 0 to I16", attribs(kI16), attribs(kU8), {0x00}, bytes_of<int16_t>({-32768})},
        {"S8 to U8", attribs(kU8), attribs(kS8), {0x05}, {0x85}},
        {"I16 to S8", attribs(kS8), attribs(kI16), bytes_of<int16_t>({-2}), {0xFF}},
        {"S8 to P24", attribs(kP24), attribs(kS8), {0x81}, {0x00, 0x00, 0x81}},
        {"I16 to P24",
         attribs(kP24),
         attribs(kI16),
         bytes_of<int16_t>({0x1234}),
         {0x00, 0x34, 0x12}},
        {"I32 to P24",
         attribs(kP24),
         attribs(kI32),
         bytes_of<int32_t>({0x12345678}),
         {0x56, 0x34, 0x12}},
        {"P24 to I32",
         attribs(kI32),
         attribs(kP24),
         {0x00, 0x00, 0x80},
         bytes_of<uint32_t>({0x80000000u})},
        {"P24 to L24 sign-extends",
         attribs(kL24),
         attribs(kP24),
         {0x01, 0x02, 0xF3},
         bytes_of<uint32_t>({0xFFF30201u})},
        {"P24 to I16",
         attribs(kI16),
         attribs(kP24),
         {0x11, 0x22, 0x83},
         bytes_of<uint16_t>({0x8322})},
        {"L24 to P24",
         attribs(kP24),
         attribs(kL24),
         bytes_of<uint32_t>({0xFF123456u}),
         {0x56, 0x34, 0x12}},
        {"L24 to I32", attribs(kI32), attribs(kL24), bytes_of<uint32_t>({0xFF800001u}),
         bytes_of<uint32_t>({0x80000100u})},
        {"L24 word to F32 as it stands", attribs(kF32), attribs(kL24),
         bytes_of<int32_t>({0x00FFFFFF}), bytes_of<float>({16777215.0f})},
        {"I32 to L24", attribs(kL24), attribs(kI32), bytes_of<uint32_t>({0x80000000u}),
         bytes_of<uint32_t>({0xFF800000u})},
        {"F32 40000 to I16", attribs(kI16), attribs(kF32), bytes_of<float>({40000.0f}),
         bytes_of<int16_t>({32767})},
        {"F32 -1.9 to I16", attribs(kI16), attribs(kF32), bytes_of<float>({-1.9f}),
         bytes_of<int16_t>({-1})},
        {"F32 1000.7 to I16", attribs(kI16), attribs(kF32), bytes_of<float>({1000.7f}),
         bytes_of<int16_t>({1000})},
        {"F64 3e9 to I32", attribs(kI32), attribs(kF64), bytes_of<double>({3.0e9}),
         bytes_of<int32_t>({2147483647})},
        {"F64 -3e9 to I32", attribs(kI32), attribs(kF64), bytes_of<double>({-3.0e9}),
         bytes_of<int32_t>({-2147483647 - 1})},
        {"F32 -200 to U8", attribs(kU8), attribs(kF32), bytes_of<float>({-200.0f}), {0x00}},
        {"F32 NaN to I16", attribs(kI16), attribs(kF32), bytes_of<float>({nan}),
         bytes_of<int16_t>({0})},
        {"F32 NaN to U8", attribs(kU8), attribs(kF32), bytes_of<float>({nan}), {0x80}},
        {"F64 -9e6 to P24",
         attribs(kP24),
         attribs(kF64),
         bytes_of<double>({-9.0e6}),
         {0x00, 0x00, 0x80}},
        {"I16 1000 to F32", attribs(kF32), attribs(kI16), bytes_of<int16_t>({1000}),
         bytes_of<float>({1000.0f})},
        {"U8 0 to F64", attribs(kF64), attribs(kU8), {0x00}, bytes_of<double>({-128.0})},
        {"scaled: I16 16384 to F32", scaledF32, attribs(kI16), bytes_of<int16_t>({16384}),
         bytes_of<float>({0.5f})},
        {"scaled: F32 -1 to I16", attribs(kI16), scaledF32, bytes_of<float>({-1.0f}),
         bytes_of<int16_t>({-32768})},
        {"scaled: F32 1 to I16 clamps", attribs(kI16), scaledF32, bytes_of<float>({1.0f}),
         bytes_of<int16_t>({32767})},
        {"scaled: F32 0.25 to U8", attribs(kU8), scaledF32, bytes_of<float>({0.25f}), {0xA0}},
        {"scaled: F32 to F64 of 16 bits", attribs(KV_TYPE_FLOAT64, 16), scaledF32,
         bytes_of<float>({0.5f}), bytes_of<double>({16384.0})},
        {"bits 16 on both sides: no factor", attribs(KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT, 16),
         attribs(kI16), bytes_of<int16_t>({16384}), bytes_of<float>({16384.0f})},
        {"no scaled flag: no factor", attribs(KV_TYPE_FLOAT32, 0), attribs(kI16),
         bytes_of<int16_t>({16384}), bytes_of<float>({16384.0f})},
        {"integer pair ignores the flag", attribs(KV_FLAG_SCALEDFLOAT, 32), attribs(kI16),
         bytes_of<int16_t>({1}), bytes_of<int32_t>({65536})},
    };
    for (const Case& c : cases) {
        Bytes out(c.expected.size() + 4, 0xCD);
        ASSERT_EQ(KvAudio_CopyData(out.data(), &c.destination, c.input.data(), &c.source, 1), 0)
            << c.what;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.expected.size())),
                  c.expected)
            << c.what;
        EXPECT_EQ(out.back(), 0xCD) << c.what;
    }
}

// ---- Kernel choice.

TEST(ConvertKernels, ClassificationAndUnsupportedFormats) {
    for (const Format& f : kAll) {
        EXPECT_EQ(klv::document::classify_format(attribs(f)), f.format) << f.name;
        EXPECT_EQ(klv::document::sample_bytes(f.format), f.bytes) << f.name;
        EXPECT_EQ(KvAudio_GetSingleSampleSize(f.bits, f.flags), f.bytes) << f.name;
    }
    // A float type is recognised before its bit count is looked at.
    EXPECT_EQ(klv::document::classify_format(attribs(KV_TYPE_FLOAT32, 12)), SampleFormat::F32);
    // The type also decides when other low flag bits are set beside it and the bit count is 0.
    EXPECT_EQ(klv::document::classify_format(attribs(KV_TYPE_FLOAT64 | 0x30, 0)),
              SampleFormat::F64);
    const AUDIOATTRIBS i16 = attribs(kI16);
    EXPECT_EQ(KvAudio_GetCopyFunction(&i16, &i16),
              klv::document::copy_function(SampleFormat::I16, SampleFormat::I16));

    // The first three fail on the bit count. The last two have counts that plain integers accept
    // and fail on their flags.
    const AUDIOATTRIBS unsupported[] = {attribs(0, 12), attribs(0, 0), attribs(0, 64),
                                        attribs(0x30000, 16), attribs(0x40000, 8)};
    for (const AUDIOATTRIBS& bad : unsupported) {
        EXPECT_EQ(KvAudio_GetCopyFunction(&bad, &i16), nullptr) << bad.bits << " " << bad.flags;
        EXPECT_EQ(KvAudio_GetCopyFunction(&i16, &bad), nullptr) << bad.bits << " " << bad.flags;
        unsigned char in[8] = {}, out[8] = {};
        EXPECT_EQ(KvAudio_CopyData(out, &i16, in, &bad, 1), KVERR_UNSUPPORTED);
        EXPECT_EQ(KvAudio_CopyData(out, &bad, in, &i16, 1), KVERR_UNSUPPORTED);
    }
    EXPECT_EQ(KvAudio_GetCopyFunction(nullptr, &i16), nullptr);
    EXPECT_EQ(KvAudio_GetCopyFunction(&i16, nullptr), nullptr);
}

TEST(ConvertKernels, ScaleFactorRule) {
    const uint32_t f32s = KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT;
    // The factor is the destination's full scale over the source's, where 0 or an unlisted bit
    // count stands for 1: 24 over 16 bits gives 8,388,608 / 32,768 = 256. It applies when either
    // side carries the scaled flag, at least one side is float, and the result is not 1.
    struct ScaleCase {
        const char* what;
        AUDIOATTRIBS destination;
        AUDIOATTRIBS source;
        double factor;
        bool applies;
    } const cases[] = {
        {"scaled float view over 16 bits", attribs(f32s, 0), attribs(kI16), 1.0 / 32768, true},
        {"16 bits from a scaled float view", attribs(kI16), attribs(f32s, 0), 32768.0, true},
        {"24-bit float from flagged 16 bits", attribs(KV_TYPE_FLOAT32, 24),
         attribs(KV_FLAG_SCALEDFLOAT, 16), 256.0, true},
        {"scaled 8 bits from a 32-bit float", attribs(KV_TYPE_FLOAT64 | KV_FLAG_SCALEDFLOAT, 8),
         attribs(KV_TYPE_FLOAT32, 32), 1.0 / 16777216, true},
        {"equal bit counts", attribs(f32s, 16), attribs(kI16), 1.0, false},
        {"no scaled flag", attribs(KV_TYPE_FLOAT32, 0), attribs(kI16), 1.0, false},
        {"no floating-point side", attribs(KV_FLAG_SCALEDFLOAT, 32), attribs(kI16), 1.0, false},
        {"factor exactly 1", attribs(f32s, 12), attribs(KV_TYPE_FLOAT64, 0), 1.0, false},
    };
    for (const ScaleCase& c : cases) {
        // Starting at -1 shows that the function writes 1.0 also when no factor applies, and does
        // not leave the variable alone.
        double factor = -1.0;
        EXPECT_EQ(klv::document::scale_factor(c.destination, c.source, &factor), c.applies)
            << c.what;
        EXPECT_EQ(factor, c.factor) << c.what;
    }
    EXPECT_TRUE(klv::document::scale_factor(attribs(f32s, 0), attribs(kI16), nullptr));
}

TEST(ConvertKernels, NormalizeFactor) {
    const std::pair<uint32_t, double> cases[] = {
        {8, 128.0}, {16, 32768.0}, {24, 8388608.0}, {32, 2147483648.0},
        {12, 1.0},  {0, 1.0},      {64, 1.0},       {0xFFFFFFFFu, 1.0}};
    // The counts 8, 16, 24 and 32 give 2 to the power of bits - 1. The other values tried give
    // 1.0, which keeps them neutral in the ratio that scale_factor forms.
    for (const auto& [bits, expected] : cases) {
        EXPECT_EQ(KvAudio_GetNormalizeFactor(bits), expected) << bits;
    }
}

// ---- Block copy with conversion.

TEST(ConvertCopyData, ConvertsChannelsTimesFramesAndNoMore) {
    const AUDIOATTRIBS source = attribs(kI16, 2);
    const AUDIOATTRIBS destination = attribs(kP24, 2);
    // Three stereo frames are six samples; the two 9s lie past them and must not be converted.
    // 0x0102 becomes 00 02 01, the low byte being zero and the rest stored low byte first.
    const Bytes input = bytes_of<int16_t>({1, -1, 0x7FFF, -32768, 0x0102, 0x7F00, 9, 9});
    Bytes out(3 * 2 * 3 + 5, 0xCD);
    ASSERT_EQ(KvAudio_CopyData(out.data(), &destination, input.data(), &source, 3), 0);
    const Bytes expected = {0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x7F,
                            0x00, 0x00, 0x80, 0x00, 0x02, 0x01, 0x00, 0x00, 0x7F};
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 18), expected);
    EXPECT_EQ(Bytes(out.begin() + 18, out.end()), Bytes(5, 0xCD));
}

TEST(ConvertCopyData, ZeroFramesAndBadArguments) {
    const AUDIOATTRIBS i16 = attribs(kI16);
    unsigned char buffer[4] = {};
    // With zero frames the call succeeds before the pointers matter, so four nulls are accepted.
    // With one frame a single null is an error.
    EXPECT_EQ(KvAudio_CopyData(nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(KvAudio_CopyData(buffer, &i16, nullptr, &i16, 1), KVERR_UNSUPPORTED);
    EXPECT_EQ(KvAudio_CopyData(nullptr, &i16, buffer, &i16, 1), KVERR_UNSUPPORTED);
    EXPECT_EQ(KvAudio_CopyData(buffer, nullptr, buffer + 2, &i16, 1), KVERR_UNSUPPORTED);
}

// Every 16-bit value survives a trip through each format that holds 16 bits, with and without
// the scaled floating-point view.
TEST(ConvertCopyData, SixteenBitValuesRoundTrip) {
    Bytes all(65536 * 2);
    for (uint32_t v = 0; v < 65536; ++v) {
        const auto x = static_cast<uint16_t>(v);
        std::memcpy(all.data() + v * 2, &x, 2);
    }
    const AUDIOATTRIBS i16 = attribs(kI16);
    // Each middle format holds 16 bits exactly, F32 with its 24 significant bits included. The
    // scaled views multiply by powers of two, 1/32,768 for a bit count of 0 and 256 for 24, so
    // nothing is lost there either.
    const AUDIOATTRIBS via[] = {attribs(kI16),
                                attribs(kL24),
                                attribs(kP24),
                                attribs(kI32),
                                attribs(kF32),
                                attribs(kF64),
                                attribs(KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT, 0),
                                attribs(KV_TYPE_FLOAT64 | KV_FLAG_SCALEDFLOAT, 0),
                                attribs(KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT, 24)};
    for (const AUDIOATTRIBS& middle : via) {
        // Eight bytes a sample is room for F64, the widest of the middle formats.
        Bytes wide(65536 * 8);
        Bytes back(all.size());
        ASSERT_EQ(KvAudio_CopyData(wide.data(), &middle, all.data(), &i16, 65536), 0);
        ASSERT_EQ(KvAudio_CopyData(back.data(), &i16, wide.data(), &middle, 65536), 0);
        EXPECT_EQ(back, all) << "flags " << middle.flags << " bits " << middle.bits;
    }
    // 8-bit values through 16 bits and back, either signedness.
    Bytes bytes(256);
    for (uint32_t v = 0; v < 256; ++v) {
        bytes[v] = static_cast<unsigned char>(v);
    }
    for (const Format& f : {kS8, kU8}) {
        const AUDIOATTRIBS eight = attribs(f);
        Bytes wide(512), back(256);
        // An 8-bit sample becomes the high byte of the 16-bit one with a zero low byte, and the
        // way back keeps that high byte.
        ASSERT_EQ(KvAudio_CopyData(wide.data(), &i16, bytes.data(), &eight, 256), 0);
        ASSERT_EQ(KvAudio_CopyData(back.data(), &eight, wide.data(), &i16, 256), 0);
        EXPECT_EQ(back, bytes) << f.name;
    }
}

// ---- Silence.

TEST(ConvertFillSilence, WritesFrameBytesTimesFrames) {
    struct SilenceCase {
        const char* what;
        AUDIOATTRIBS attribs;
        // Channels x bytes per sample x 3 frames: stereo P24 gives 2 x 3 x 3 = 18.
        std::size_t bytes;
        // 0x80 is the midpoint of unsigned 8-bit samples; the other formats have zero bytes for
        // silence.
        unsigned char fill;
    } const cases[] = {
        {"stereo U8", attribs(kU8, 2), 6, 0x80},
        {"stereo I16", attribs(kI16, 2), 12, 0x00},
        {"mono S8", attribs(kS8, 1), 3, 0x00},
        {"stereo P24", attribs(kP24, 2), 18, 0x00},
        {"stereo F64", attribs(kF64, 2), 48, 0x00},
        // A float format with the unsigned-8-bit flag is still float: silence is 0.0.
        {"F32 flagged unsigned", attribs(KV_TYPE_FLOAT32 | KV_FLAG_UNSIGNED8, 8, 1), 12, 0x00},
    };
    for (const SilenceCase& c : cases) {
        Bytes buffer(c.bytes + 4, 0xCD);
        ASSERT_EQ(KvAudio_FillSilence(&c.attribs, buffer.data(), 3), 0) << c.what;
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(c.bytes)),
                  Bytes(c.bytes, c.fill))
            << c.what;
        EXPECT_EQ(Bytes(buffer.end() - 4, buffer.end()), Bytes(4, 0xCD)) << c.what;
    }
    const AUDIOATTRIBS u8 = attribs(kU8);
    // A null buffer is accepted as long as there is nothing to write.
    EXPECT_EQ(KvAudio_FillSilence(&u8, nullptr, 0), 0);
    EXPECT_EQ(KvAudio_FillSilence(&u8, nullptr, 1), KVERR_UNSUPPORTED);
    unsigned char one = 0;
    EXPECT_EQ(KvAudio_FillSilence(nullptr, &one, 1), KVERR_UNSUPPORTED);
}

} // namespace
