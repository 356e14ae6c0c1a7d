// The cut file's 2,536-byte header: the 32-bit image of a document record that carries only the
// format and length of the data behind it.
#include "edit/cut_file.h"

#include <algorithm>
#include <cstddef>

#include "document/pcm_image.h"

namespace klv::edit {
namespace {

// Holds one static header image and moves it between a PCM record, this buffer and a file. A build
// overwrites the buffer, and a write sends whatever the buffer holds at that moment, so nothing
// else may touch the buffer between the two. Reading a file's header goes through the same bytes
// and replaces a header built earlier.
uint8_t g_cutHeader[KV_CUT_HEADER_BYTES];

static_assert(KV_CUT_HEADER_BYTES == KV_PCM_IMAGE_SIZE);

} // namespace

CutHeaderBytes cut_header_buffer() {
    return CutHeaderBytes(g_cutHeader);
}

void cut_header_build(const PCM& source, uint32_t channels, uint32_t frames) {
    PCM image{};
    image.rate = source.rate;
    image.channels = channels;
    image.bits = source.bits;
    image.frames = frames;
    image.samples = frames * channels;
    document::pcm_image_write(image, cut_header_buffer());
}

CutHeader cut_header_fields() {
    PCM image{};
    document::pcm_image_read(cut_header_buffer(), image);
    return {image.rate, image.channels, image.bits, image.samples, image.frames};
}

uint64_t cut_data_bytes(const CutHeader& header) {
    // Widening frames first keeps the product in 64 bits: 0x80000000 stereo frames give 8589934592
    // bytes, which 32-bit arithmetic would wrap to 0.
    return uint64_t{header.frames} * header.channels * 2;
}

int32_t cut_header_write(platform::FileHandle file) {
    const auto bytes = std::as_bytes(std::span(g_cutHeader));
    const int64_t put = platform::file_write_at(file, bytes, 0);
    if (put < 0) {
        return KVERR_WRITE;
    }
    return put == static_cast<int64_t>(bytes.size()) ? KVERR_OK : KVERR_SHORT;
}

int32_t cut_header_check(const CutHeader& header, uint64_t fileSize) {
    // The size test must precede the subtraction, which would wrap for a file shorter than the
    // header. Extra bytes pass: 100 stereo frames need 400.
    if (header.channels == 0 || header.channels > 2 || header.rate == 0 ||
        fileSize < KV_CUT_HEADER_BYTES || cut_data_bytes(header) > fileSize - KV_CUT_HEADER_BYTES) {
        return KVERR_FORMAT;
    }
    return KVERR_OK;
}

int32_t cut_file_read_header(const char* path, CutHeader* header) {
    platform::File file(platform::file_open(path, platform::kRead));
    if (!file) {
        return KVERR_UNAVAILABLE;
    }
    const auto bytes = std::as_writable_bytes(std::span(g_cutHeader));
    const int64_t got = platform::file_read_at(file.get(), bytes, 0);
    const int64_t size = platform::file_size(file.get());
    if (got != static_cast<int64_t>(bytes.size()) || size < 0) {
        // A short read can leave new bytes mixed with old ones, so the buffer is zeroed.
        std::fill(std::begin(g_cutHeader), std::end(g_cutHeader), uint8_t{0});
        return KVERR_FORMAT;
    }
    const CutHeader fields = cut_header_fields();
    const int32_t result = cut_header_check(fields, static_cast<uint64_t>(size));
    if (result == KVERR_OK && header != nullptr) {
        *header = fields;
    }
    return result;
}

} // namespace klv::edit
