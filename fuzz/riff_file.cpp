// Every riff_ reader and search over a file holding the input, then the size writers.
#include <array>
#include <cstddef>
#include <cstdint>

#include "klv_riff.h"
#include "riff_fuzz_support.h"

namespace {

// Walks the form as a host listing its chunks would, reading a little of each chunk.
void walk(KLVHFILE file) {
    int32_t remaining = 0;
    uint32_t form = 0;
    riff_RestoreLocation(file, 0);
    if (riff_ReadFileID(file, &remaining, &form) != 0) {
        return;
    }
    std::array<uint8_t, 16> head{};
    // Counted in 64 bits: sizes from the file are untrusted.
    int64_t left = remaining;
    // A chunk header takes 8 bytes, so with fewer left there cannot be another chunk.
    while (left >= 8) {
        uint32_t code = 0;
        int32_t size = 0;
        if (riff_ReadChunkHeader(file, &code, &size) != 0) {
            return;
        }
        riff_ValidateChunkHeader(code, size);
        // A list ends the walk: after its type is read the position goes back to the start, and
        // later chunks are not visited.
        if (code == RIFF_CODE_LIST) {
            uint32_t type = 0;
            riff_ReadData(file, &type, 4);
            riff_RestoreLocation(file, 0);
            return;
        }
        // The chunk size comes from the file and may exceed the 16 bytes of head, so the call gets
        // both limits.
        if (riff_ReadDataBounded(file, head.data(), static_cast<int32_t>(head.size()), size) != 0) {
            return;
        }
        // Chunks are padded to an even length: a size of 5 uses 8 + 5 + 1 = 14 bytes.
        left -= 8 + int64_t{size} + (size & 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const KLVHFILE file = klv::fuzz::ScratchFile::instance().load(data, size);
    // The last input byte becomes the highest one, so an input ending in 10 00 00 00 (hex) gives
    // 16. The result may be negative or far larger than the file.
    const int32_t bound = klv::fuzz::tail_value(data, size);
    int32_t value = 0;

    walk(file);
    riff_GetFileSize(file, &value);
    for (const uint32_t code : klv::fuzz::kCodes) {
        riff_FindChunkHeaderFromStart(file, code, &value);
        // The search gets the address of remaining, so each code starts again from the full bound.
        int32_t remaining = bound;
        riff_RestoreLocation(file, 0);
        riff_FindChunkHeaderInRIFF(file, code, &value, &remaining);
        // Offset 12 lies behind the RIFF code, the size and the form type, where the first chunk
        // starts. The null argument runs this search without a remaining count.
        riff_RestoreLocation(file, 12);
        riff_FindChunkHeader(file, code, &value, nullptr);
    }
    std::array<char, 32> text{};
    for (const uint32_t type : klv::fuzz::kListTypes) {
        if (riff_FindListChunkFromStart(file, type, &value) == 0) {
            riff_GetNumListEntries(file, &value);
            riff_GetNumListEntries(file, nullptr);
        }
        int32_t remaining = bound;
        riff_RestoreLocation(file, 12);
        riff_FindListChunk(file, type, &value, &remaining);
    }
    for (const int32_t start : {0, 12}) {
        riff_RestoreLocation(file, start);
        int32_t remaining = bound;
        riff_GetInfoString(file, RIFF_CODE_ISFT, text.data(), static_cast<int32_t>(text.size()),
                           &remaining);
        // The stated capacity of 5 is well below the 32 bytes of text, so longer strings meet the
        // limit.
        riff_GetInfoString(file, KLV_FOURCC('I', 'N', 'A', 'M'), text.data(), 5, nullptr);
    }
    uint32_t type = 0;
    riff_RestoreLocation(file, 12);
    riff_ReadListHeader(file, &type, &value);
    // The size writers come last because they change the file that the searches above read.
    riff_UpdateRIFFSize(file, bound);
    riff_SetRIFFSize(file, bound);
    return 0;
}
