/*
 * Pins the results of the low-level sample buffer routines with small literal arrays: byte swaps,
 * width and sign changes, peak search, mono and stereo reshaping, and channel silencing. Most
 * routines work in place, so a test fills a buffer, calls the routine and compares the buffer
 * afterwards, often with spare elements that must stay as they were. Two helpers move 16-bit words
 * in and out of byte buffers. The units of the count argument differ between routines (words,
 * frames or bytes), and the expected values depend on them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "klv_buffers.h"

namespace {

// Copies the words in the machine's own byte order; the expected low bytes below assume that the
// low byte comes first.
std::vector<uint8_t> bytes_of(const std::vector<int16_t>& words) {
    std::vector<uint8_t> out(words.size() * 2);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}
std::vector<int16_t> words_of(const std::vector<uint8_t>& bytes, size_t count) {
    std::vector<int16_t> out(count);
    std::memcpy(out.data(), bytes.data(), count * 2);
    return out;
}

TEST(BufferPrimitives, SwapsAndWordByteChanges) {
    std::vector<uint8_t> b{1, 2, 3, 4, 5};
    // The count is in words, not bytes: two words cover four bytes and the fifth must stay.
    lSwap16_286(b.data(), 2);
    EXPECT_EQ(b, (std::vector<uint8_t>{2, 1, 4, 3, 5}));
    std::vector<uint8_t> d{1, 2, 3, 4, 9};
    lSwap32_286(d.data(), 1);
    EXPECT_EQ(d, (std::vector<uint8_t>{4, 3, 2, 1, 9}));

    std::vector<uint8_t> w = bytes_of({0x0011, 0x0022, 0x0033});
    lWordtoByte(w.data(), 3);
    // Packing in place leaves old data after the three result bytes, so the comparison stops
    // there.
    EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 3),
              (std::vector<uint8_t>{0x11, 0x22, 0x33}));

    // The low byte alone is sign-extended and the high byte is ignored: 0x1280 gives 0x80, which
    // is -128.
    std::vector<uint8_t> s = bytes_of({0x00FF, 0x007F, 0x1280});
    lBytetoWord(s.data(), 3);
    EXPECT_EQ(words_of(s, 3), (std::vector<int16_t>{-1, 0x7F, -128}));
    std::vector<uint8_t> t = bytes_of({0x0012, 0x34FF});
    lBytetoWordTimes256(t.data(), 2);
    EXPECT_EQ(words_of(t, 2), (std::vector<int16_t>{0x1200, static_cast<int16_t>(0xFF00)}));

    std::vector<uint8_t> f{0x00, 0x80, 0xFF};
    // The addition wraps within the byte, 0x80 + 0x80 giving 0x00, which turns unsigned samples
    // into signed ones and back.
    lAdd128(f.data(), 3);
    EXPECT_EQ(f, (std::vector<uint8_t>{0x80, 0x00, 0x7F}));
    std::vector<uint8_t> g = bytes_of({0, -32768, 32767});
    lAdd32768(g.data(), 3);
    EXPECT_EQ(words_of(g, 3), (std::vector<int16_t>{-32768, 0, -1}));

    std::vector<uint8_t> untouched{7, 8};
    lSwap16_286(untouched.data(), 0);
    // With a count of 0 a null pointer is accepted.
    lSwap32_286(nullptr, 0);
    EXPECT_EQ(untouched, (std::vector<uint8_t>{7, 8}));
}

TEST(BufferPrimitives, PeakSearchWidensTheSeededRange) {
    const std::vector<int16_t> frames{1, -4, 3, 2};
    int16_t max2[2] = {-32768, -32768};
    int16_t min2[2] = {32767, 32767};
    // The count is in frames, with one maximum and minimum per channel: channel 0 sees 1 and 3,
    // channel 1 sees -4 and 2. The extreme seeds let the first frame replace them.
    lFindMaxMinWord2(frames.data(), max2, min2, 2);
    EXPECT_EQ(max2[0], 3);
    EXPECT_EQ(max2[1], 2);
    EXPECT_EQ(min2[0], 1);
    EXPECT_EQ(min2[1], -4);

    int16_t max = 0;
    int16_t min = 0;
    lFindMaxMinWord(frames.data(), &max, &min, 4);
    EXPECT_EQ(max, 3);
    EXPECT_EQ(min, -4);
    max = 100; // a seed outside the data stays
    lFindMaxMinWord(frames.data(), &max, &min, 4);
    EXPECT_EQ(max, 100);

    const std::vector<uint8_t> b{128, 3, 250, 90};
    uint8_t bmax = 128;
    uint8_t bmin = 128;
    lFindMaxMinByte(b.data(), &bmax, &bmin, 4);
    EXPECT_EQ(bmax, 250);
    EXPECT_EQ(bmin, 3);
}

struct Reshape16Case {
    uint32_t mode;
    std::vector<int16_t> mono;
    std::vector<int16_t> stereo;
};

// The buffer starts with the mono words and must have room for twice as many. Mode 1 fills the
// left side, mode 2 the right, and mode 7 acts like mode 0, which fills both.
TEST(BufferPrimitives, MonoToStereo16BitModes) {
    const Reshape16Case cases[] = {
        {0, {1, 2}, {1, 1, 2, 2}},
        {1, {1, 2}, {1, 0, 2, 0}},
        {2, {1, 2}, {0, 1, 0, 2}},
        {7, {-3, 4}, {-3, -3, 4, 4}},
    };
    for (const Reshape16Case& c : cases) {
        std::vector<int16_t> buffer(c.stereo.size(), 0x5555);
        std::memcpy(buffer.data(), c.mono.data(), c.mono.size() * 2);
        EXPECT_EQ(
            MonoToStereo16Bit(buffer.data(), static_cast<uint32_t>(c.mono.size() * 2), c.mode),
            c.stereo.size() * 2);
        EXPECT_EQ(buffer, c.stereo) << "mode " << c.mode;
    }
    std::vector<int16_t> one{9, 9};
    // One byte is less than a 16-bit sample, so nothing is converted and the result is 0.
    EXPECT_EQ(MonoToStereo16Bit(one.data(), 1, 0), 0u);
    EXPECT_EQ(one, (std::vector<int16_t>{9, 9}));
}

TEST(BufferPrimitives, StereoToMono16BitModes) {
    const Reshape16Case cases[] = {
        {0, {-1, 3}, {-1, 0, 1, 5}}, // (-1 + 0) >> 1 rounds towards minus infinity
        {0, {-32768, 32767}, {-32768, -32768, 32767, 32767}},
        {1, {-1, 1}, {-1, 0, 1, 5}},
        {2, {0, 5}, {-1, 0, 1, 5}},
    };
    for (const Reshape16Case& c : cases) {
        std::vector<int16_t> buffer = c.stereo;
        EXPECT_EQ(
            StereoToMono16Bit(buffer.data(), static_cast<uint32_t>(buffer.size() * 2), c.mode),
            c.mono.size() * 2);
        EXPECT_EQ(std::vector<int16_t>(buffer.begin(), buffer.begin() + 2), c.mono)
            << "mode " << c.mode;
    }
    std::vector<int16_t> kept{1, 2, 3, 4};
    // Unlike the widening routine, this one leaves the buffer alone for an unknown mode.
    StereoToMono16Bit(kept.data(), 8, 3);
    EXPECT_EQ(kept, (std::vector<int16_t>{1, 2, 3, 4}));
}

TEST(BufferPrimitives, EightBitReshapers) {
    std::vector<uint8_t> m{10, 200, 0, 0};
    EXPECT_EQ(MonoToStereo8Bit(m.data(), 2, 0), 4u);
    EXPECT_EQ(m, (std::vector<uint8_t>{10, 10, 200, 200}));
    std::vector<uint8_t> m1{10, 200, 0, 0};
    MonoToStereo8Bit(m1.data(), 2, 1);
    EXPECT_EQ(m1, (std::vector<uint8_t>{10, 128, 200, 128}));
    std::vector<uint8_t> m2{10, 200, 0, 0};
    MonoToStereo8Bit(m2.data(), 2, 2);
    EXPECT_EQ(m2, (std::vector<uint8_t>{128, 10, 128, 200}));

    struct Case {
        uint8_t first, second;
        uint32_t mode;
        uint8_t mono;
    };
    // Mode 0 averages around the midpoint 128 and truncates towards zero, unlike the 16-bit shift:
    // 127 and 128 are -1 and 0, whose average becomes 0, stored as 128. A shift would give 127.
    const Case cases[] = {
        {127, 128, 0, 128}, // -1 / 2 truncates to 0
        {0, 1, 0, 1},       // -255 / 2 = -127
        {255, 255, 0, 255}, {0, 0, 0, 0}, {20, 40, 1, 20}, {20, 40, 2, 40},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> s{c.first, c.second};
        EXPECT_EQ(StereoToMono8Bit(s.data(), 2, c.mode), 1u);
        EXPECT_EQ(s[0], c.mono) << int{c.first} << "," << int{c.second} << " mode " << c.mode;
    }
}

TEST(BufferPrimitives, ChannelSilencing) {
    std::vector<int16_t> a{5, 6, 7, 8};
    // Here 1 silences the first channel and 0 the second; the byte version below is given 2 for
    // the second. The count is in samples, and 8-bit silence is 128, not 0.
    SingleChannelBlank16(a.data(), 1, 4);
    EXPECT_EQ(a, (std::vector<int16_t>{0, 6, 0, 8}));
    std::vector<int16_t> b{5, 6, 7, 8};
    SingleChannelBlank16(b.data(), 0, 4);
    EXPECT_EQ(b, (std::vector<int16_t>{5, 0, 7, 0}));
    std::vector<int16_t> c{5, 6, 7, 8};
    SingleChannelBlank16(c.data(), 1, 3); // one whole frame
    EXPECT_EQ(c, (std::vector<int16_t>{0, 6, 7, 8}));

    std::vector<uint8_t> d{5, 6, 7, 8};
    EXPECT_EQ(SingleChannelBlank(d.data(), 1, 4), 4u);
    EXPECT_EQ(d, (std::vector<uint8_t>{128, 6, 128, 8}));
    std::vector<uint8_t> e{5, 6, 7, 8};
    SingleChannelBlank(e.data(), 2, 4);
    EXPECT_EQ(e, (std::vector<uint8_t>{5, 128, 7, 128}));
}

TEST(BufferPrimitives, EightSixteenConversionsInPlaceAndApart) {
    const std::vector<int16_t> words{0x7FFF, -32768, 0, 0x1234};
    std::vector<uint8_t> out(4, 0);
    EXPECT_EQ(l16to8(out.data(), words.data(), 8), 4u);
    // The high byte is kept and moved to unsigned form: 0x1234 gives 0x12 + 0x80 = 0x92. The size
    // passed is in bytes, the result in samples.
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0x00, 0x80, 0x92}));
    std::vector<uint8_t> same = bytes_of(words);
    h16to8C(same.data(), same.data(), 8);
    EXPECT_EQ(std::vector<uint8_t>(same.begin(), same.begin() + 4), out);

    const std::vector<uint8_t> small{0x80, 0xFF, 0x00};
    std::vector<int16_t> wide(3, 1);
    l8to16(wide.data(), small.data(), 3);
    EXPECT_EQ(wide, (std::vector<int16_t>{0, 0x7F00, -32768}));
    // Widening in place needs six bytes for three samples. A front-to-back pass would overwrite
    // the second sample before reading it.
    std::vector<uint8_t> inPlace{0x80, 0xFF, 0x00, 0, 0, 0};
    h8to16C(inPlace.data(), inPlace.data(), 3);
    EXPECT_EQ(words_of(inPlace, 3), wide);
}

} // namespace
