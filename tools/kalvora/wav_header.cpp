/*
 * Lays out the chunks that precede the samples in a memory buffer whose size is computed
 * beforehand. Each builder adds up the exact byte count, allocates that much, writes through a
 * memory cursor and finally compares the cursor's position with the plan. The size sums and the
 * writing steps must therefore change together.
 */
#include "wav_header.h"

#include "byte_order.h"
#include "klv_mriff.h"
#include "wav_format.h"

namespace kalvora {
namespace {

// Each item takes an 8-byte header plus its text with the closing zero, padded to an even length.
// A single "abcd" gives 4 + 8 + 6 = 18.
uint64_t info_list_bytes(const std::vector<InfoItem>& info) {
    uint64_t bytes = 4; // the list type
    for (const InfoItem& item : info) {
        bytes += 8 + padded(item.text.size() + 1);
    }
    return bytes;
}

bool write_bytes(MRIFF& cursor, const void* data, uint32_t bytes) {
    const auto count = static_cast<int32_t>(bytes);
    return mriff_lwrite(&cursor, data, count) == count;
}

// RIFF sizes are unsigned 32-bit fields; the memory RIFF writers take them as signed words.
int32_t size_field(uint64_t size) {
    // Keeps the bit pattern: 3000000000 is passed as -1294967296 and stored as the same four
    // bytes.
    return static_cast<int32_t>(static_cast<uint32_t>(size));
}

// The pad byte is not part of the chunk's size field, which callers write from the unpadded
// length.
bool write_padded(MRIFF& cursor, const void* data, uint32_t bytes) {
    static const uint8_t zero = 0;
    return write_bytes(cursor, data, bytes) && ((bytes & 1u) == 0 || write_bytes(cursor, &zero, 1));
}

bool write_info_list(MRIFF& cursor, const std::vector<InfoItem>& info, uint64_t listBytes) {
    if (info.empty()) {
        return true;
    }
    bool ok = mriff_WriteListHeader(&cursor, fourcc("INFO"), size_field(listBytes)) == 0;
    for (const InfoItem& item : info) {
        const auto bytes = static_cast<uint32_t>(item.text.size() + 1);
        ok = ok && mriff_WriteChunkHeader(&cursor, item.code, size_field(bytes)) == 0 &&
             write_padded(cursor, item.text.c_str(), bytes);
    }
    return ok;
}

} // namespace

std::vector<uint8_t> build_info_chunk(const std::vector<InfoItem>& info) {
    if (info.empty()) {
        return {};
    }
    const uint64_t listBytes = info_list_bytes(info);
    std::vector<uint8_t> chunk(8 + listBytes, 0);
    MRIFF cursor{};
    mriff_Init(&cursor, chunk.data(), 0, static_cast<uint32_t>(chunk.size()));
    // A failed write or a cursor short of the end yields an empty vector, the same result as for
    // no items.
    if (!write_info_list(cursor, info, listBytes) ||
        static_cast<uint64_t>(mriff_llseek(&cursor, 0, 1)) != chunk.size()) {
        return {};
    }
    return chunk;
}

Status build_wav_header(SampleFormat format, uint32_t rate, uint32_t channels, uint32_t frames,
                        const std::vector<InfoItem>& info, std::vector<uint8_t>& header,
                        uint64_t trailingBytes) {
    const std::vector<uint8_t> fmt = make_fmt(format, rate, channels);
    const bool fact = is_float(format);
    const uint64_t listBytes = info.empty() ? 0 : info_list_bytes(info);
    const uint64_t dataBytes = static_cast<uint64_t>(frames) * channels * sample_bytes(format);
    // 16-bit PCM without INFO items comes to 12 + 8 + 16 + 8 = 44 bytes, float to 12 + 8 + 18 + 12
    // + 8 = 58.
    const uint64_t headerBytes =
        12 + 8 + fmt.size() + (fact ? 12 : 0) + (info.empty() ? 0 : 8 + listBytes) + 8;
    const uint64_t fileBytes = headerBytes + padded(dataBytes) + trailingBytes;
    // The RIFF size field leaves out the first 8 bytes of the file, so the limit applies to the
    // rest.
    if (fileBytes - 8 > 0xFFFFFFFFu) {
        return failure(kExitCannotWrite, {}, "the output would be larger than a WAV file can be");
    }

    header.assign(headerBytes, 0);
    MRIFF cursor{};
    mriff_Init(&cursor, header.data(), 0, static_cast<uint32_t>(headerBytes));
    bool ok = mriff_WriteFileID(&cursor, fourcc("WAVE"), size_field(fileBytes - 8)) == 0 &&
              mriff_WriteChunkHeader(&cursor, fourcc("fmt "), size_field(fmt.size())) == 0 &&
              write_padded(cursor, fmt.data(), static_cast<uint32_t>(fmt.size()));
    if (ok && fact) {
        std::vector<uint8_t> count;
        // Counts frames, so a stereo pair counts once.
        put32(count, frames);
        ok = mriff_WriteChunkHeader(&cursor, fourcc("fact"), 4) == 0 &&
             write_bytes(cursor, count.data(), 4);
    }
    ok = ok && write_info_list(cursor, info, listBytes);
    // The size is unpadded, yet fileBytes includes the pad byte, so whoever writes an odd number
    // of sample bytes must add it.
    ok = ok && mriff_WriteChunkHeader(&cursor, fourcc("data"), size_field(dataBytes)) == 0;
    if (!ok || static_cast<uint64_t>(mriff_llseek(&cursor, 0, 1)) != headerBytes) {
        return failure(kExitFailure, {}, "the WAV header does not come out as planned");
    }
    return {};
}

} // namespace kalvora
