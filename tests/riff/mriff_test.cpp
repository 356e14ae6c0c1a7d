/*
 * Checks RIFF reading, writing, seeking and searching over a block of memory through an MRIFF
 * cursor. The cursor keeps two limits apart: reads and seeks stop at the data end, while writes
 * may go on to the capacity and push the data end forward. Tests build their bytes with the chunk
 * helpers, wrap them in Block, and then check both the return code and where the cursor was left.
 * Many steps depend on the position left by the previous call, so explicit seeks separate the
 * cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "klv_mriff.h"
#include "platform/fault_plan.h"
#include "riff_bytes.h"

namespace {

using namespace klv::test;

// Owns the bytes and a cursor that points into them. The vector must not be resized or reallocated
// after construction, because the cursor would keep pointers to the old storage.
struct Block {
    // The size is taken before the resize, so it counts only the contents, and the added bytes
    // become spare room. With capacity 0 the buffer ends where the data ends. Member order
    // matters: bytes is declared before size and is therefore filled first.
    explicit Block(Bytes contents, size_t capacity = 0)
        : bytes(std::move(contents)), size(static_cast<uint32_t>(bytes.size())) {
        bytes.resize(std::max(capacity, bytes.size()));
        EXPECT_EQ(mriff_Init(&cursor, bytes.data(), size, static_cast<uint32_t>(bytes.size())), 0);
    }
    // A seek by 0 from the current position moves nothing and returns the offset.
    int32_t at() { return mriff_llseek(&cursor, 0, 1); }
    Bytes bytes;
    uint32_t size;
    MRIFF cursor{};
};

// Builds a 112-byte form: a 12-byte file header, fmt with 8 + 5 + 1 pad = 14, the adtl list with
// 12 + 14 = 26, the INFO list with 12 + 14 + 16 = 42, and data with 8 + 9 + 1 = 18. The odd sizes
// make the searches account for pad bytes, and the adtl list makes them pass a list of another
// type. The search tests rely on these numbers.
Bytes sample_form() {
    Bytes chunks;
    append(chunks, chunk("fmt ", Bytes{1, 2, 3, 4, 5}));
    append(chunks, list("adtl", chunk("labl", Bytes(6, 1))));
    append(chunks, list("INFO", [] {
               Bytes items;
               append(items, chunk("INAM", text_bytes(std::string("Song\0", 5))));
               append(items, chunk("ISFT", text_bytes(std::string("Tool 1\0", 7))));
               return items;
           }()));
    append(chunks, chunk("data", Bytes(9, 0x11)));
    return riff("WAVE", chunks);
}

TEST(MemoryRiff, InitRejectsASmallCapacityAndLeavesTheCursor) {
    std::array<uint8_t, 100> block{};
    MRIFF cursor{};
    // A nonzero fill makes any write to the cursor by the refused call show up in the byte
    // comparison.
    std::memset(&cursor, 0x5A, sizeof cursor);
    const MRIFF before = cursor;
    EXPECT_EQ(mriff_Init(&cursor, block.data(), 100, 50), MRIFF_ERR_CAPACITY);
    EXPECT_EQ(std::memcmp(&cursor, &before, sizeof cursor), 0);
    EXPECT_EQ(mriff_Init(nullptr, block.data(), 1, 1), MRIFF_ERR_MISSING_ARG);
    EXPECT_EQ(mriff_Init(&cursor, nullptr, 0, 0), MRIFF_ERR_MISSING_ARG);
    ASSERT_EQ(mriff_Init(&cursor, block.data(), 60, 100), 0);
    EXPECT_EQ(cursor.dataSize, 60u);
    EXPECT_EQ(cursor.capacity, 100u);
    EXPECT_EQ(cursor.dataEnd, block.data() + 60);
    EXPECT_EQ(mriff_GetCurrentPointer(&cursor), block.data());
}

// Origins 0, 1 and 2 count from the start, the current position and the data end. The calls are
// chained: the seek to 0 makes the relative 30 land on 30, and the unknown origin 7 keeps the 95
// set just before.
TEST(MemoryRiff, SeekClampsToTheData) {
    Block block(Bytes(100, 7));
    MRIFF& c = block.cursor;
    EXPECT_EQ(mriff_llseek(&c, 500, 0), 100);
    EXPECT_EQ(mriff_llseek(&c, -10, 0), 0);
    EXPECT_EQ(mriff_llseek(&c, 30, 1), 30);
    EXPECT_EQ(mriff_llseek(&c, -5, 2), 95);
    EXPECT_EQ(mriff_llseek(&c, 12345, 7), 95) << "other origins only clamp";
    EXPECT_EQ(mriff_llseek(&c, INT32_MIN, 1), 0);
    EXPECT_EQ(mriff_RestoreLocation(&c, 40), 0);
    int32_t offset = 0;
    EXPECT_EQ(mriff_SaveLocation(&c, &offset), 0);
    EXPECT_EQ(offset, 40);
    EXPECT_EQ(mriff_SaveLocation(&c, nullptr), MRIFF_ERR_MISSING_ARG);
}

TEST(MemoryRiff, ReadsStopAtTheDataEndAndWritesAtTheBufferEnd) {
    Block block(Bytes(100, 7));
    MRIFF& c = block.cursor;
    std::array<uint8_t, 10> buffer{};
    mriff_llseek(&c, 96, 0);
    // Only 100 - 96 = 4 bytes remain. mriff_lread returns the short count, whereas mriff_ReadData
    // treats anything less than the full request as an error.
    EXPECT_EQ(mriff_lread(&c, buffer.data(), 8), 4);
    mriff_llseek(&c, 96, 0);
    EXPECT_EQ(mriff_ReadData(&c, buffer.data(), 8), MRIFF_ERR_READ);
    EXPECT_EQ(mriff_lread(&c, nullptr, 1), MRIFF_ERR_MISSING_ARG);

    mriff_llseek(&c, 95, 0);
    // Five bytes fit between 95 and 100. This block has no spare room, so the data end stays at
    // 100 and the header that follows has nowhere to go.
    EXPECT_EQ(mriff_lwrite(&c, buffer.data(), 10), 5);
    EXPECT_EQ(c.dataEnd, block.bytes.data() + 100);
    EXPECT_EQ(mriff_WriteChunkHeader(&c, fourcc("abcd"), 1), MRIFF_ERR_WRITE);

    Block roomy(Bytes(10, 1), 20);
    // The return value is the growth actually made: 10 + 4 = 14 bytes of data, after which a
    // request for 40 gets only the 20 - 14 = 6 bytes left.
    EXPECT_EQ(mriff_UpdateDataSize(&roomy.cursor, 4), 4);
    EXPECT_EQ(mriff_UpdateDataSize(&roomy.cursor, 40), 6);
    EXPECT_EQ(mriff_llseek(&roomy.cursor, 0, 2), 20);
    mriff_llseek(&roomy.cursor, 18, 0);
    EXPECT_EQ(mriff_lwrite(&roomy.cursor, buffer.data(), -1), 0);
}

TEST(MemoryRiff, CopiesWithinTheBlockMayOverlap) {
    // Moving a run of bytes inside the block itself, both ways, as a host shifting a chunk does.
    struct Case {
        const char* name;
        bool write;
        int32_t cursorAt;
        int32_t otherAt;
    };
    const Case cases[] = {
        {"write forward", true, 8, 0},
        {"write backward", true, 0, 8},
        {"read forward", false, 0, 8},
        {"read backward", false, 8, 0},
    };
    // With the two places 8 bytes apart, 200 bytes overlap by 192, and 208 still fits in the block
    // of 256. A copy that ignored the overlap would reread bytes it had already replaced in one of
    // the directions.
    constexpr int32_t kCount = 200;
    for (const Case& c : cases) {
        Bytes original(256);
        for (size_t i = 0; i < original.size(); ++i) {
            // The 256 values are distinct, so a byte that lands in the wrong place cannot match by
            // chance.
            original[i] = static_cast<uint8_t>(i);
        }
        Block block(original);
        MRIFF& cursor = block.cursor;
        mriff_llseek(&cursor, c.cursorAt, 0);
        uint8_t* other = block.bytes.data() + c.otherAt;
        const int32_t copied =
            c.write ? mriff_lwrite(&cursor, other, kCount) : mriff_lread(&cursor, other, kCount);
        EXPECT_EQ(copied, kCount) << c.name;
        // A write takes its source from the other pointer and a read takes it from the cursor, so
        // the two offsets swap roles.
        const int32_t from = c.write ? c.otherAt : c.cursorAt;
        const int32_t to = c.write ? c.cursorAt : c.otherAt;
        EXPECT_TRUE(std::equal(original.begin() + from, original.begin() + from + kCount,
                               block.bytes.begin() + to))
            << c.name;
    }
}

TEST(MemoryRiff, ReadDataAllocBoundsTheBlockByTheData) {
    Block block(chunk("abc ", Bytes{1, 2, 3}));
    MRIFF& c = block.cursor;
    // The data pointer starts out non-null so that the size 0 call visibly sets it to null.
    MRIFFDATA data{0, &block};
    EXPECT_EQ(mriff_ReadDataAlloc(&c, &data), 0);
    EXPECT_EQ(data.data, nullptr);
    mriff_llseek(&c, 8, 0);
    // Only 4 bytes follow the header, so the answer is a read error rather than an out-of-memory
    // one: the size is held against the data first.
    data.size = 0x7FFFFFF0u;
    EXPECT_EQ(mriff_ReadDataAlloc(&c, &data), MRIFF_ERR_READ);
    EXPECT_EQ(data.data, nullptr);
    data.size = 3;
    ASSERT_EQ(mriff_ReadDataAlloc(&c, &data), 0);
    ASSERT_NE(data.data, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(data.data)[2], 3);
    EXPECT_EQ(block.at(), 12) << "the pad byte is consumed";
    mriff_FreeData(&data);
    EXPECT_EQ(data.data, nullptr);

    klv::platform::FaultPlanScope faults;
    // The earlier read left the cursor at the end; without this seek the data check would fail
    // before any allocation was tried.
    mriff_llseek(&c, 8, 0);
    klv::platform::fault_fail_allocation(1);
    EXPECT_EQ(mriff_ReadDataAlloc(&c, &data), MRIFF_ERR_NOMEM);
    EXPECT_EQ(data.data, nullptr);
    EXPECT_EQ(mriff_ReadDataAlloc(&c, nullptr), MRIFF_ERR_MISSING_ARG);
}

TEST(MemoryRiff, HeaderCodesOfTheMemoryFamily) {
    // The header claims 0x80000000 bytes but has no contents, so the next chunk starts at offset 8
    // and the data ends at 8 + 10 = 18. Read as a signed number, the size is INT32_MIN.
    Bytes bytes = chunk("big ", {}, 0x80000000u);
    append(bytes, chunk("abcd", Bytes{1, 2}));
    Block block(bytes);
    MRIFF& c = block.cursor;
    uint32_t code = 0;
    int32_t size = 0;
    EXPECT_EQ(mriff_ReadChunkHeader(&c, &code, &size), 0) << "sizes are not checked";
    EXPECT_EQ(size, INT32_MIN);
    EXPECT_EQ(mriff_SkipChunk(&c, size), INT32_MIN);
    EXPECT_EQ(block.at(), 18) << "a huge skip stops at the data end";
    mriff_llseek(&c, 8, 0);
    uint32_t type = 0;
    EXPECT_EQ(mriff_ReadListHeader(&c, &type, &size), MRIFF_ERR_NOT_LIST);
    // A file header takes 12 bytes, and at most 10 remain from offset 8, so the read fails before
    // the identifier matters.
    EXPECT_EQ(mriff_ReadFileID(&c, &size, &type), MRIFF_ERR_READ);
    mriff_llseek(&c, 0, 0);
    EXPECT_EQ(mriff_ReadFileID(&c, &size, &type), MRIFF_ERR_NOT_RIFF);
    // The amount is added to the stored size: 0x80000000 + 1 leaves 1 in the lowest byte, at
    // offset 4, and 0x80 in the highest, at offset 7. The block need not start with a RIFF
    // identifier.
    EXPECT_EQ(mriff_UpdateRIFFSize(&c, 1), 0);
    EXPECT_EQ(block.bytes[4], 1);
    EXPECT_EQ(block.bytes[7], 0x80);

    // The size field would occupy offsets 4 to 7, past the 4 bytes of data. The capacity of 16
    // does not help, and the cursor is back at 0 after the failure.
    Block tiny(Bytes{'R', 'I', 'F', 'F'}, 16);
    EXPECT_EQ(mriff_UpdateRIFFSize(&tiny.cursor, 1), MRIFF_ERR_WRITE);
    EXPECT_EQ(tiny.at(), 0);
}

TEST(MemoryRiff, SearchesUseTheMemoryCodes) {
    Block block(sample_form());
    MRIFF& c = block.cursor;
    int32_t size = 0;
    int32_t remaining = static_cast<int32_t>(block.size);
    EXPECT_EQ(mriff_FindChunkHeaderInRIFF(&c, fourcc("data"), &size, &remaining), 0);
    EXPECT_EQ(size, 9);
    EXPECT_EQ(remaining, 10);
    // Fewer than the 8 bytes of a chunk header are left, so the search ends as not found and
    // charges nothing. Without a remaining count, as in the search for "none", it runs into the
    // data end and reports a read error instead.
    remaining = 7;
    EXPECT_EQ(mriff_FindChunkHeader(&c, fourcc("data"), &size, &remaining), MRIFF_ERR_NOT_FOUND);
    EXPECT_EQ(remaining, 7);
    mriff_llseek(&c, 12, 0);
    EXPECT_EQ(mriff_FindChunkHeader(&c, fourcc("none"), &size, nullptr), MRIFF_ERR_READ);

    mriff_llseek(&c, 12, 0);
    remaining = static_cast<int32_t>(block.size) - 12;
    EXPECT_EQ(mriff_FindListChunk(&c, RIFF_CODE_INFO, &size, &remaining), 0);
    EXPECT_EQ(size, 30);
    // Of the 100 bytes after the file header, fmt takes 14, adtl 26 and the INFO header 12, which
    // leaves 48.
    EXPECT_EQ(remaining, 30 + 18) << "fmt, adtl and the INFO header are charged once each";
    EXPECT_EQ(mriff_GetNumListEntries(&c, &size), 2);

    mriff_llseek(&c, 12, 0);
    std::array<char, 32> text{};
    EXPECT_EQ(mriff_GetInfoString(&c, RIFF_CODE_ISFT, text.data(), 32, nullptr), 0);
    EXPECT_STREQ(text.data(), "Tool 1");
    // The lookup walks the lists but puts the cursor back, so the next one can start from the same
    // place.
    EXPECT_EQ(block.at(), 12);
    EXPECT_EQ(mriff_GetInfoString(&c, fourcc("ICOP"), text.data(), 32, nullptr),
              MRIFF_ERR_NOT_FOUND);
    EXPECT_EQ(mriff_GetInfoString(nullptr, fourcc("ICOP"), text.data(), 32, nullptr),
              MRIFF_ERR_MISSING_ARG);
}

TEST(MemoryRiff, WritersFillABlockThatReadsBack) {
    std::array<uint8_t, 64> storage{};
    MRIFF c{};
    // The capacity of 40 is the limit here, not the 64 bytes of storage.
    ASSERT_EQ(mriff_Init(&c, storage.data(), 0, 40), 0);
    // The 4 counts only the form type; the update by 24 later adds the list, 12 + 8 + 4 bytes.
    ASSERT_EQ(mriff_WriteFileID(&c, RIFF_CODE_WAVE, 4), 0);
    ASSERT_EQ(mriff_WriteListHeader(&c, RIFF_CODE_INFO, 4 + 8 + 4), 0);
    ASSERT_EQ(mriff_WriteChunkHeader(&c, fourcc("INAM"), 3), 0);
    // The chunk size is 3, the text with its terminator; the fourth byte is the pad that keeps
    // chunks on even offsets.
    ASSERT_EQ(mriff_lwrite(&c, "ab\0\0", 4), 4);
    ASSERT_EQ(mriff_UpdateRIFFSize(&c, 24), 0);
    EXPECT_EQ(mriff_llseek(&c, 0, 1), 36);
    EXPECT_EQ(mriff_WriteChunkHeader(&c, fourcc("data"), 0), MRIFF_ERR_WRITE)
        << "only 4 bytes of room are left";
    mriff_llseek(&c, 0, 0);
    int32_t size = 0;
    uint32_t form = 0;
    EXPECT_EQ(mriff_ReadFileID(&c, &size, &form), 0);
    EXPECT_EQ(size, 24) << "the bytes after the form type";
    std::array<char, 8> text{};
    EXPECT_EQ(mriff_GetInfoString(&c, fourcc("INAM"), text.data(), 8, nullptr), 0);
    EXPECT_STREQ(text.data(), "ab");
}

TEST(MemoryRiff, BrokenCursorsAreRefused) {
    std::array<uint8_t, 16> storage{};
    MRIFF c{};
    ASSERT_EQ(mriff_Init(&c, storage.data(), 8, 16), 0);
    // Offset 12 is inside the capacity of 16 but past the 8 bytes of data. Even a seek to the
    // start is refused, so a broken cursor cannot be repaired by seeking.
    c.current = storage.data() + 12; // beyond the data end
    EXPECT_EQ(mriff_llseek(&c, 0, 0), MRIFF_ERR_MISSING_ARG);
    EXPECT_EQ(mriff_SkipChunk(&c, 2), MRIFF_ERR_MISSING_ARG);
    EXPECT_EQ(mriff_GetCurrentPointer(&c), nullptr);
    std::array<uint8_t, 4> buffer{};
    EXPECT_EQ(mriff_ReadData(&c, buffer.data(), 4), MRIFF_ERR_MISSING_ARG);
    EXPECT_EQ(mriff_GetNumListEntries(nullptr, nullptr), MRIFF_ERR_MISSING_ARG);
}

} // namespace
