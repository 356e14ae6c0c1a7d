// Every mriff_ reader and search over a block holding the input, then the writers in the room
// behind it. The block is sized exactly, so that any access outside it is caught.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "klv_mriff.h"
#include "platform/heap.h"
#include "riff_fuzz_support.h"

namespace {

// Runs the memory RIFF calls over one shared cursor, whose position carries over from call to
// call, so most groups start with a seek. The walk follows the chunks from the form header; the
// entry point then searches by code and list type, reads at an arbitrary position and writes last.
// Most results are ignored, as a malformed block is an expected input.
void walk(MRIFF& cursor) {
    int32_t remaining = 0;
    mriff_llseek(&cursor, 0, 0);
    if (mriff_ReadFileID(&cursor, &remaining, nullptr) != 0) {
        return;
    }
    std::array<uint8_t, 16> head{};
    // Counted in 64 bits: sizes from the block are untrusted.
    int64_t left = remaining;
    while (left >= 8) {
        uint32_t code = 0;
        int32_t size = 0;
        if (mriff_ReadChunkHeader(&cursor, &code, &size) != 0) {
            return;
        }
        // The size goes in as the header states it, so -1 becomes a request for 4294967295 bytes.
        MRIFFDATA copy{static_cast<uint32_t>(size), nullptr};
        int32_t at = 0;
        mriff_SaveLocation(&cursor, &at);
        if (mriff_ReadDataAlloc(&cursor, &copy) == 0) {
            mriff_FreeData(&copy);
        }
        // Goes back to the start of the chunk's data, so that the bounded read begins at the same
        // place whether or not the allocating read succeeded.
        mriff_RestoreLocation(&cursor, at);
        if (mriff_ReadDataBounded(&cursor, head.data(), static_cast<int32_t>(head.size()), size) !=
            0) {
            return;
        }
        left -= 8 + int64_t{size} + (size & 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Leaves 0 to 63 spare bytes depending on the input length: 100 bytes get 36 more, 64 get
    // none. The writers thus meet full blocks as well as partly free ones.
    const size_t room = size % 64;
    const size_t capacity = size + room;
    // An empty input still gets a one-byte allocation, while the cursor is told a capacity of 0.
    auto block = std::make_unique<uint8_t[]>(capacity == 0 ? 1 : capacity);
    if (size > 0) {
        std::memcpy(block.get(), data, size);
    }
    MRIFF cursor{};
    if (mriff_Init(&cursor, block.get(), static_cast<uint32_t>(size),
                   static_cast<uint32_t>(capacity)) != 0) {
        return 0;
    }
    const int32_t bound = klv::fuzz::tail_value(data, size);
    int32_t value = 0;

    walk(cursor);
    mriff_llseek(&cursor, 0, 0);
    mriff_GetNumListEntries(&cursor, nullptr);
    for (const uint32_t code : klv::fuzz::kCodes) {
        int32_t remaining = bound;
        mriff_llseek(&cursor, 0, 0);
        mriff_FindChunkHeaderInRIFF(&cursor, code, &value, &remaining);
        mriff_llseek(&cursor, 12, 0);
        mriff_FindChunkHeader(&cursor, code, &value, nullptr);
        // The search result is not checked, so the skip also runs after a failed search, with
        // whatever value then holds.
        mriff_SkipChunk(&cursor, value);
    }
    std::array<char, 32> text{};
    for (const uint32_t type : klv::fuzz::kListTypes) {
        int32_t remaining = bound;
        mriff_llseek(&cursor, 12, 0);
        if (mriff_FindListChunk(&cursor, type, &value, &remaining) == 0) {
            mriff_GetNumListEntries(&cursor, &value);
        }
        mriff_llseek(&cursor, 12, 0);
        mriff_FindListChunk(&cursor, type, &value, nullptr);
        mriff_llseek(&cursor, 12, 0);
        mriff_GetInfoString(&cursor, RIFF_CODE_ISFT, text.data(), static_cast<int32_t>(text.size()),
                            nullptr);
    }
    uint32_t type = 0;
    mriff_llseek(&cursor, 12, 0);
    mriff_ReadListHeader(&cursor, &type, &value);
    // bound may be negative or beyond the end; the two reads below start from wherever this seek
    // leaves the cursor.
    mriff_llseek(&cursor, bound, 0);
    std::array<uint8_t, 8> buffer{};
    mriff_lread(&cursor, buffer.data(), static_cast<int32_t>(buffer.size()));
    mriff_ReadData(&cursor, buffer.data(), static_cast<int32_t>(buffer.size()));
    mriff_UpdateRIFFSize(&cursor, bound);

    mriff_llseek(&cursor, 0, 2);
    mriff_WriteListHeader(&cursor, RIFF_CODE_INFO, bound);
    mriff_WriteChunkHeader(&cursor, RIFF_CODE_ISFT, 3);
    // The three bytes are the two letters and their terminator, matching the odd size of 3 in the
    // header just written.
    mriff_lwrite(&cursor, "ab", 3);
    mriff_UpdateDataSize(&cursor, bound);
    mriff_WriteFileID(&cursor, RIFF_CODE_WAVE, bound);
    return 0;
}
