/*
 * Converts a document record to and from a fixed-size byte image, one field at a time. Each
 * direction hands its own visitor to visit_fields, which calls it with an offset and the field;
 * the Writer copies into the image and the Reader back out of it. Numbers pass through store32 and
 * load32 byte by byte, so the result depends on neither the machine's byte order nor the
 * compiler's padding or pointer size.
 */
#include "document/pcm_image.h"

#include <bit>
#include <cstring>

namespace klv::document {
namespace {

// Lists every field of the record with its offset in the 32-bit layout; the writer and the
// reader below walk the same list.
template <typename Pcm, typename Visitor> void visit_fields(Pcm& p, Visitor& v) {
    v.u32(0, p.instance);
    v.u32(4, p.frameWindow);
    v.bytes(8, p.hostArea1);
    v.u32(16, p.docWindow);
    v.bytes(20, p.hostArea2);
    v.u32(40, p.rate);
    v.u32(44, p.channels);
    v.u32(48, p.bits);
    v.bytes(52, p.hostArea3);
    v.u32(56, p.samples);
    v.u32(60, p.frames);
    v.bytes(64, p.hostArea4);
    v.f32(80, p.framesPerSecond);
    v.u32(84, p.selectChannels);
    v.u32(88, p.positionFormat);
    v.bytes(92, p.hostArea5);
    v.u32(96, p.cursor);
    v.i32(100, p.selStart);
    v.i32(104, p.selEnd);
    v.bytes(108, p.hostArea6);
    v.f64(144, p.tempo);
    v.u32(152, p.timeSignature);
    v.bytes(156, p.hostArea7);
    // Each pointer takes a four-byte slot, 176 then 180, even in a 64-bit build where the member
    // itself is eight bytes wide.
    v.pointer(176, p.details);
    v.pointer(180, p.editList);
    v.pointer(184, p.playList);
    v.pointer(188, p.sampler);
    v.pointer(192, p.samplerData);
    v.bytes(196, p.hostArea8);
    v.u32(208, p.selectChannels2);
    v.i32(212, p.sel2Start);
    v.i32(216, p.sel2End);
    v.u32(220, p.dataOffset);
    v.u32(224, p.readOnly);
    v.u32(228, p.modifyCount);
    v.u32(232, p.direct);
    v.pointer(236, p.peak);
    v.pointer(240, p.streams);
    v.bytes(244, p.hostArea9);
    v.bytes(316, p.repeatText);
    v.u32(380, p.repeatA);
    v.u32(384, p.repeatB);
    v.bytes(388, p.hostArea10);
    v.u32(404, p.undoFlags);
    v.u32(408, p.hostFlags);
    v.bytes(412, p.hostArea11);
    // A byte field's length comes from its array type, so an array that grows would run over its
    // neighbour: tempPath has the 260 bytes from 668 up to 928.
    v.bytes(668, p.tempPath);
    v.bytes(928, p.cutPath);
    v.bytes(1188, p.lockPath);
    v.bytes(1448, p.hostArea12);
    v.bytes(1720, p.tempOpenInfo);
    v.bytes(1856, p.hostArea13);
    v.pointer(1996, p.cacheBuffer);
    v.u32(2000, p.cacheSize);
    v.u32(2004, p.cacheFirst);
    v.u32(2008, p.cacheLast);
    v.u32(2012, p.cacheDirty);
    v.bytes(2016, p.hostArea14);
    v.pointer(2020, p.displayList);
    v.pointer(2024, p.attachment);
    v.bytes(2028, p.filePath);
    v.pointer(2288, p.undo);
    v.bytes(2292, p.hostArea15);
}

void store32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t load32(const uint8_t* at) {
    // Each byte is widened to unsigned before its shift; promoted to signed int, a top byte of
    // 0x80 or more would reach the sign bit.
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

struct Writer {
    PcmImage image;
    void u32(size_t at, uint32_t value) { store32(&image[at], value); }
    void i32(size_t at, int32_t value) { store32(&image[at], static_cast<uint32_t>(value)); }
    void f32(size_t at, float value) { store32(&image[at], std::bit_cast<uint32_t>(value)); }
    void f64(size_t at, double value) {
        const auto bits = std::bit_cast<uint64_t>(value);
        // Low word first, then the high word four bytes on: 1.0 is 0x3FF0000000000000, so four
        // zero bytes come before 00 00 F0 3F.
        store32(&image[at], static_cast<uint32_t>(bits));
        store32(&image[at + 4], static_cast<uint32_t>(bits >> 32));
    }
    template <typename T> void pointer(size_t at, T* const&) { store32(&image[at], 0); }
    template <typename T, size_t N> void bytes(size_t at, const T (&field)[N]) {
        std::memcpy(&image[at], field, N);
    }
};

struct Reader {
    ConstPcmImage image;
    void u32(size_t at, uint32_t& value) { value = load32(&image[at]); }
    void i32(size_t at, int32_t& value) { value = static_cast<int32_t>(load32(&image[at])); }
    void f32(size_t at, float& value) { value = std::bit_cast<float>(load32(&image[at])); }
    void f64(size_t at, double& value) {
        // The high word must be 64 bits wide before the shift, as shifting a 32-bit value by 32 is
        // undefined.
        const uint64_t bits = load32(&image[at]) | static_cast<uint64_t>(load32(&image[at + 4]))
                                                       << 32;
        value = std::bit_cast<double>(bits);
    }
    // Overwrites the pointer without freeing its target, so a record that still owns memory must
    // release it before being read into.
    template <typename T> void pointer(size_t, T*& value) { value = nullptr; }
    template <typename T, size_t N> void bytes(size_t at, T (&field)[N]) {
        std::memcpy(field, &image[at], N);
    }
};

} // namespace

void pcm_image_write(const PCM& pcm, PcmImage image) {
    Writer writer{image};
    visit_fields(pcm, writer);
}

void pcm_image_read(ConstPcmImage image, PCM& pcm) {
    Reader reader{image};
    visit_fields(pcm, reader);
}

} // namespace klv::document
