/*
 * Checks the plain records behind a document: sample sizes, format attributes, selections and the
 * fixed byte image of PCM. The tests build a PCM in memory through a small helper and call the
 * KvAudio functions on it, so no sample file or stream takes part. Two rules recur: a caller's
 * size limits how many bytes of a struct are written, and unsupported input yields
 * KVERR_UNSUPPORTED. Buffers are prefilled with a marker byte where a test must tell written bytes
 * from untouched ones.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "document/pcm_image.h"
#include "klv_document.h"

namespace {

// Reads four bytes, lowest first, with no bounds check, so at + 3 must lie inside the image. The
// top byte is widened to unsigned before its shift, because shifting an int by 24 would reach the
// sign bit for bytes from 0x80 up.
uint32_t le32(const std::vector<uint8_t>& image, size_t at) {
    return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | uint32_t(image[at + 3]) << 24;
}

PCM document(uint32_t frames, uint32_t channels = 2) {
    PCM pcm{};
    pcm.rate = 44100;
    pcm.channels = channels;
    pcm.bits = 16;
    // The length is set after the channel count because the sample total depends on both: 1000
    // stereo frames give 2000 samples.
    KvAudio_SetChannelLength(&pcm, frames);
    // The ends are set to -1 for no selection, since the zeros from initialization would name
    // frame 0.
    pcm.selStart = pcm.selEnd = pcm.sel2Start = pcm.sel2End = -1;
    return pcm;
}

TEST(SampleSize, ByTypeBitsAndPacking) {
    struct Case {
        uint32_t bits, flags, bytes;
    };
    // A depth of 24 takes 3 bytes with 0x20 set and 4 without. With 0x10000 or 0x20000 the size is
    // 4 or 8 whatever the bit count, and 0 marks a combination that has no size.
    const Case cases[] = {{8, 0, 1},       {8, 0x10, 1},    {16, 0, 2},       {24, 0x20, 3},
                          {24, 0, 4},      {32, 0, 4},      {12, 0, 0},       {16, 0x10000, 4},
                          {0, 0x10000, 4}, {7, 0x20000, 8}, {16, 0x30000, 0}, {64, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(KvAudio_GetSingleSampleSize(c.bits, c.flags), c.bytes)
            << c.bits << "/" << c.flags;
    }
}

TEST(Attribs, InitCopiesOnlyTheFilledPart) {
    AUDIOATTRIBS full;
    // 24 bits with 0x20 give 3 bytes per sample, and two channels make a 6-byte frame.
    KvAudio_InitAttribs(&full, 48, 1, 0x20, 48000, 24, 2);
    EXPECT_EQ(full.size, 48u);
    EXPECT_EQ(full.sampleBytes, 3u);
    EXPECT_EQ(full.frameBytes, 6u);
    EXPECT_EQ(full.reserved[3], 0u);

    AUDIOATTRIBS part;
    std::memset(&part, 0xEE, sizeof part);
    // Twenty bytes reach as far as the channel count but not the bit depth, so bits must keep the
    // 0xEE marker.
    KvAudio_InitAttribs(&part, 20, 0, 0, 8000, 8, 1);
    EXPECT_EQ(part.size, 20u);
    EXPECT_EQ(part.channels, 1u);
    EXPECT_EQ(part.bits, 0xEEEEEEEEu) << "bytes past the size are left alone";

    EXPECT_EQ(KvAudio_InitAttribs(nullptr, 48, 0, 0, 0, 16, 1), KVERR_UNSUPPORTED);
}

TEST(Attribs, DocumentFormatAndWorkingFormat) {
    PCM pcm = document(10);
    pcm.bits = 8;
    AUDIOATTRIBS a;
    KvAudio_GetAttribs(&pcm, &a, sizeof a, 0);
    EXPECT_EQ(a.bits, 8u);
    EXPECT_EQ(a.flags, 0u);
    // A last argument of 1 asks for the working format, which is 16 bits even for an 8-bit
    // document; two channels of 2 bytes give the 4-byte frame.
    KvAudio_GetAttribs(&pcm, &a, sizeof a, 1);
    EXPECT_EQ(a.bits, 16u);
    EXPECT_EQ(a.frameBytes, 4u);

    AUDIOATTRIBS mono;
    KvAudio_InitAttribs(&mono, sizeof mono, 0, 0, 22050, 16, 1);
    EXPECT_EQ(KvAudio_SetAttribs(&pcm, &mono, 0), 0);
    EXPECT_EQ(pcm.channels, 1u);
    EXPECT_EQ(pcm.rate, 22050u);
    // The sample total has to follow the new channel count: 10 frames of one channel are 10
    // samples.
    EXPECT_EQ(pcm.samples, 10u);
}

TEST(Attribs, DataFormatEquality) {
    AUDIOATTRIBS f32a, f32b, i16, i16u, stereo;
    KvAudio_InitAttribs(&f32a, 48, 0, 0x10000, 44100, 32, 1);
    KvAudio_InitAttribs(&f32b, 48, 0, 0x18000, 8000, 0, 1);
    KvAudio_InitAttribs(&i16, 48, 0, 0, 44100, 16, 1);
    KvAudio_InitAttribs(&i16u, 48, 0, 0x10, 44100, 16, 1);
    KvAudio_InitAttribs(&stereo, 48, 0, 0, 44100, 16, 2);
    // These two differ in rate, in bit count and in flag 0x8000, yet hold the same data format;
    // below, flag 0x10 or another channel count is enough to make formats unequal.
    EXPECT_EQ(KvAudio_IsDataFormatEqual(&f32a, &f32b), 1);
    EXPECT_EQ(KvAudio_IsDataFormatEqual(&i16, &i16u), 0);
    EXPECT_EQ(KvAudio_IsDataFormatEqual(&i16, &stereo), 0);
    EXPECT_EQ(KvAudio_IsDataFormatEqual(&i16, &i16), 1);
}

TEST(Selection, ChannelSelectAndMask) {
    EXPECT_EQ(KvChannelSelectToMask(0), 1u);
    EXPECT_EQ(KvChannelSelectToMask(1), 2u);
    EXPECT_EQ(KvChannelSelectToMask(2), 3u);
    // A selector outside 0 to 2 falls back to mask 1, the same as selector 0.
    EXPECT_EQ(KvChannelSelectToMask(7), 1u);
    EXPECT_EQ(KvChannelMaskToSelect(1), 0u);
    EXPECT_EQ(KvChannelMaskToSelect(2), 1u);
    EXPECT_EQ(KvChannelMaskToSelect(3), 2u);
}

TEST(Selection, GetReportsCursorWithoutSelection) {
    PCM pcm = document(100);
    pcm.cursor = 7;
    pcm.selStart = 10;
    // A start without an end is not a selection, so the result is the cursor with length 0 and the
    // 10 is ignored.
    pcm.selEnd = -1;
    AUDIOSELECTION s;
    ASSERT_EQ(KvAudio_GetSelection(&pcm, &s, sizeof s, 0), 0);
    EXPECT_EQ(s.start, 7u);
    EXPECT_EQ(s.length, 0u);

    pcm.sel2Start = 20;
    pcm.sel2End = 29;
    pcm.selectChannels2 = 1;
    ASSERT_EQ(KvAudio_GetSelection(&pcm, &s, sizeof s, 1), 0);
    EXPECT_EQ(s.start, 20u);
    // Both ends are inclusive: 20 to 29 is 10 frames.
    EXPECT_EQ(s.length, 10u);
    EXPECT_EQ(s.channelMask, 2u);
    EXPECT_EQ(s.kind, 1u);

    std::memset(&s, 0xEE, sizeof s);
    // Kind 2 is refused, but the caller's 20 bytes are cleared all the same: byte 19 reads 0 while
    // byte 20 keeps its marker.
    EXPECT_EQ(KvAudio_GetSelection(&pcm, &s, 20, 2), KVERR_UNSUPPORTED);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&s);
    EXPECT_EQ(bytes[19], 0);
    EXPECT_EQ(bytes[20], 0xEE);

    AUDIOSELECTION part;
    std::memset(&part, 0xEE, sizeof part);
    KvAudio_GetSelection(&pcm, &part, 20, 0);
    EXPECT_EQ(part.size, 20u);
    EXPECT_EQ(part.start, 7u);
    EXPECT_EQ(part.length, 0xEEEEEEEEu) << "bytes past the size are left alone";
}

TEST(Selection, SetClampsToTheDocument) {
    struct Case {
        uint32_t cursor, start, length;
        uint32_t wantCursor;
        int32_t wantStart, wantEnd;
    };
    // A selection that fits, such as 10 + 20 in 100 frames, is stored as 10 to 29, and the cursor
    // moves to 30 unless it stood at the start. In the wrapping case 0xFFFFFFFF + 2 is 1 in 32
    // bits, which a plain check of the sum against the length would accept.
    const Case cases[] = {
        {5, 10, 20, 30, 10, 29},        // inside: cursor after the selection
        {10, 10, 20, 10, 10, 29},       // cursor at the start stays
        {95, 90, 20, 100, -1, -1},      // runs past the end: no selection, cursor after it
        {90, 90, 20, 90, -1, -1},       // ... unless the cursor was at its start
        {150, 100, 5, 100, -1, -1},     // starts at the end: cursor clamped
        {3, 100, 5, 3, -1, -1},         //
        {200, 0, 0, 100, -1, -1},       // no length: cursor clamped only
        {0, 0xFFFFFFFFu, 2, 0, -1, -1}, // start + length would wrap around
        {0, 0, 100, 0, 0, 99},          // the whole document, cursor at its start
        {5, 0, 100, 100, 0, 99},        // the whole document, cursor moved after it
    };
    for (const Case& c : cases) {
        PCM pcm = document(100);
        AUDIOSELECTION s;
        KvAudio_InitSelection(&s, sizeof s, 0, 0, c.cursor, c.start, c.length, 3);
        ASSERT_EQ(KvAudio_SetSelection(&pcm, &s, 0), 0);
        EXPECT_EQ(pcm.cursor, c.wantCursor) << c.start << "+" << c.length;
        EXPECT_EQ(pcm.selStart, c.wantStart) << c.start << "+" << c.length;
        EXPECT_EQ(pcm.selEnd, c.wantEnd) << c.start << "+" << c.length;
        // Channel mask 3, both channels, is stored in the document as selector 2.
        EXPECT_EQ(pcm.selectChannels, 2u);
    }
    PCM pcm = document(100);
    AUDIOSELECTION s;
    KvAudio_InitSelection(&s, sizeof s, 1, 0, 1, 1, 2, 2);
    // Kind 1 goes to the second selection only; start 1 and length 2 become 1 to 2, mask 2 becomes
    // selector 1, and the main selection stays at -1.
    KvAudio_SetSelection(&pcm, &s, 1);
    EXPECT_EQ(pcm.sel2Start, 1);
    EXPECT_EQ(pcm.sel2End, 2);
    EXPECT_EQ(pcm.selectChannels2, 1u);
    EXPECT_EQ(pcm.selStart, -1);
    EXPECT_EQ(KvAudio_SetSelection(&pcm, &s, 5), KVERR_UNSUPPORTED);
}

TEST(PcmImage, HoldsTheFieldsAtTheirOffsets) {
    PCM pcm = document(1000);
    pcm.rate = 48000;
    pcm.bits = 8;
    pcm.tempo = 120.5;
    pcm.selStart = -1;
    std::strcpy(pcm.tempPath, "/tmp/KALVO000.TMP");
    pcm.hostArea15[243] = 0x5A;
    pcm.peak = &pcm; // addresses are not stored
    // The 0xCC fill lets the loop below find any byte the writer skipped, so no field of this
    // document may itself contain 0xCC.
    std::vector<uint8_t> image(KV_PCM_IMAGE_SIZE, 0xCC);
    klv::document::pcm_image_write(
        pcm, std::span<uint8_t, KV_PCM_IMAGE_SIZE>(image.data(), KV_PCM_IMAGE_SIZE));
    EXPECT_EQ(le32(image, 40), 48000u);
    EXPECT_EQ(le32(image, 44), 2u);
    EXPECT_EQ(le32(image, 48), 8u);
    EXPECT_EQ(le32(image, 56), 2000u);
    EXPECT_EQ(le32(image, 60), 1000u);
    EXPECT_EQ(le32(image, 100), 0xFFFFFFFFu);
    EXPECT_EQ(le32(image, 236), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[668]), "/tmp/KALVO000.TMP");
    EXPECT_EQ(image[2535], 0x5A);
    for (size_t i = 0; i < image.size(); ++i) {
        ASSERT_NE(image[i], 0xCC) << "byte " << i << " not written";
    }

    PCM back{};
    klv::document::pcm_image_read(
        std::span<const uint8_t, KV_PCM_IMAGE_SIZE>(image.data(), KV_PCM_IMAGE_SIZE), back);
    EXPECT_EQ(back.frames, 1000u);
    EXPECT_EQ(back.tempo, 120.5);
    EXPECT_EQ(back.peak, nullptr);
    EXPECT_EQ(back.hostArea15[243], 0x5A);
    EXPECT_STREQ(back.tempPath, pcm.tempPath);

#if KLV_POINTERS_32
    // The image holds zero where the record had an address, so the pointer is cleared before the
    // raw bytes are compared.
    pcm.peak = nullptr;
    EXPECT_EQ(std::memcmp(image.data(), &pcm, KV_PCM_IMAGE_SIZE), 0)
        << "on a 32-bit build the image is the record itself";
#endif
}

} // namespace
