/*
 * Checks the RIFF reading, searching and writing functions on small files whose bytes are built in
 * memory. A test writes an image, sets the file position, calls one function and then checks the
 * result code, the values handed back and the new position, because the next call continues from
 * there. Damaged input is made by declaring a size that does not match the data or by cutting the
 * image short. Failing reads and writes come from the platform's fault plan, which counts
 * operations from the point where it is set.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "klv_riff.h"
#include "platform/fault_plan.h"
#include "riff_bytes.h"
#include "test_support.h"

namespace {

using namespace klv::test;
using klv::platform::File;
using klv::platform::FileOp;

class RiffFile : public ::testing::Test {
protected:
    // The name is fixed, so a second call writes the same file again. A test that needs two files
    // open at once uses open_bytes with another name.
    File open(const Bytes& bytes) { return open_bytes(dir.file("t.riff"), bytes); }
    TempDir dir;
    klv::platform::FaultPlanScope faults;
};

// fmt (odd, 5 bytes), INFO list with two items, data (9 bytes), DISP.
Bytes sample_form() {
    // Headers lie at 12 (fmt), 26 (LIST) and 66 (data), and the file ends at 84. The sizes follow
    // from 8 + 5 + 1 = 14, 12 + 2 * 14 = 40 and 8 + 9 + 1 = 18; the RIFF size is 4 + 72 = 76. The
    // tests below use these numbers.
    Bytes chunks;
    append(chunks, chunk("fmt ", Bytes{1, 2, 3, 4, 5}));
    append(chunks, list("INFO", [] {
               Bytes items;
               // The explicit length of 5 keeps the terminator in the text and makes the item odd.
               append(items, chunk("INAM", text_bytes(std::string("Song\0", 5))));
               append(items, chunk("IART", text_bytes(std::string("Band\0", 5))));
               return items;
           }()));
    append(chunks, chunk("data", Bytes(9, 0x11)));
    return riff("WAVE", chunks);
}

TEST_F(RiffFile, OddChunksAreSkippedWithTheirPadByte) {
    File file = open(chunk("odd ", Bytes{1, 2, 3, 4, 5}));
    uint32_t code = 0;
    int32_t size = 0;
    ASSERT_EQ(riff_ReadChunkHeader(file.get(), &code, &size), 0);
    EXPECT_EQ(code, fourcc("odd "));
    EXPECT_EQ(size, 5);
    EXPECT_EQ(riff_SkipChunk(file.get(), size), 6);
    EXPECT_EQ(position(file), 14);

    riff_RestoreLocation(file.get(), 8);
    std::array<uint8_t, 5> data{};
    EXPECT_EQ(riff_ReadData(file.get(), data.data(), 5), 0);
    EXPECT_EQ(data[4], 5);
    // Reading an odd count also passes the pad byte: 8 + 5 + 1 = 14, the same place that
    // riff_SkipChunk reaches.
    EXPECT_EQ(position(file), 14);
    EXPECT_EQ(riff_SkipChunk(file.get(), -2), RIFF_ERR_SIZE_NEGATIVE);
    // The largest odd size. Adding the pad byte would not fit in an int32_t, so the size comes
    // back without it.
    EXPECT_EQ(riff_SkipChunk(file.get(), 0x7FFFFFFF), 0x7FFFFFFF);
}

TEST_F(RiffFile, ReadDataBoundedLandsOnTheNextChunk) {
    File file = open(chunk("nine", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    riff_RestoreLocation(file.get(), 8);
    std::array<uint8_t, 4> buffer{};
    EXPECT_EQ(riff_ReadDataBounded(file.get(), buffer.data(), 4, 9), 0);
    EXPECT_EQ(buffer[3], 4);
    // Four of the nine bytes go into the buffer, yet the position moves over the whole chunk: 8 +
    // 9 + 1 = 18.
    EXPECT_EQ(position(file), 18);
    riff_RestoreLocation(file.get(), 8);
    std::array<uint8_t, 16> large{};
    // The chunk size limits the read as well, so a buffer of 16 gets 9 bytes and the call does not
    // fail at the end of the file.
    EXPECT_EQ(riff_ReadDataBounded(file.get(), large.data(), 16, 9), 0);
    EXPECT_EQ(position(file), 18);
    EXPECT_EQ(riff_ReadDataBounded(file.get(), large.data(), 16, 9), RIFF_ERR_READ);
    EXPECT_EQ(riff_ReadDataBounded(file.get(), large.data(), -1, 9), RIFF_ERR_SIZE_NEGATIVE);
    EXPECT_EQ(riff_ReadData(file.get(), nullptr, 4), RIFF_ERR_MISSING_ARG);
    EXPECT_EQ(riff_ReadData(file.get(), large.data(), -4), RIFF_ERR_SIZE_NEGATIVE);
}

TEST_F(RiffFile, HeadersAndTheirErrors) {
    // 0x80000000 is one more than an int32_t can hold. The chunk has no data, so the next header
    // follows at offset 8.
    Bytes bytes = chunk("big ", {}, 0x80000000u);
    append(bytes, chunk("xyz ", Bytes{1, 2}));
    File file = open(bytes);
    uint32_t code = 0;
    int32_t size = 0;
    EXPECT_EQ(riff_ReadChunkHeader(file.get(), &code, &size), RIFF_ERR_SIZE_FIELD);
    // Refused before anything is read: the next call still finds the header at offset 8 and ends
    // at 16.
    EXPECT_EQ(riff_ReadChunkHeader(file.get(), nullptr, &size), RIFF_ERR_MISSING_ARG);
    uint32_t type = 0;
    EXPECT_EQ(riff_ReadListHeader(file.get(), &type, &size), RIFF_ERR_NOT_LIST);
    EXPECT_EQ(position(file), 16);
    // Only the two data bytes at 16 and 17 are left, too few for a header. The failed read still
    // takes them, which is why the saved offset is 18.
    EXPECT_EQ(riff_ReadChunkHeader(file.get(), &code, &size), RIFF_ERR_READ);
    int32_t offset = 0;
    EXPECT_EQ(riff_SaveLocation(file.get(), nullptr), RIFF_ERR_MISSING_ARG);
    EXPECT_EQ(riff_SaveLocation(file.get(), &offset), 0);
    EXPECT_EQ(offset, 18);
}

TEST_F(RiffFile, FileIdAndFileSize) {
    Bytes notRiff = riff("WAVE", {}, 100);
    notRiff[0] = 'R';
    notRiff[3] = 'X';
    File bad = open(notRiff);
    int32_t size = 0;
    uint32_t form = 0;
    EXPECT_EQ(riff_ReadFileID(bad.get(), &size, &form), RIFF_ERR_NOT_RIFF);
    // The size handed back leaves out the form type: 100 - 4 = 96.
    EXPECT_EQ(size, 96) << "the size is filled although the code is wrong";

    File good = open_bytes(dir.file("g.riff"), riff("WAVE", chunk("abcd", Bytes(88)), 100));
    EXPECT_EQ(riff_GetFileSize(good.get(), &size), 0);
    // Size field plus 4, unlike the 96 that riff_ReadFileID gives for the same field.
    EXPECT_EQ(size, 104);
    EXPECT_EQ(position(good), 12);
    // The position is 12 after the call before, so this reads the chunk "abcd" where a RIFF code
    // should be.
    EXPECT_EQ(riff_ReadFileID(good.get(), nullptr, nullptr), RIFF_ERR_NOT_RIFF);
    riff_RestoreLocation(good.get(), 0);
    EXPECT_EQ(riff_ReadFileID(good.get(), nullptr, &form), 0);
    EXPECT_EQ(form, RIFF_CODE_WAVE);

    File shortHeader = open_bytes(dir.file("s.riff"), Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0});
    EXPECT_EQ(riff_ReadFileID(shortHeader.get(), &size, &form), RIFF_ERR_READ);
}

TEST_F(RiffFile, ValidateChunkHeader) {
    struct Case {
        uint32_t code;
        int32_t size;
        int32_t result;
    };
    // The last case has a bad code and a negative size at once; its result shows that the size is
    // checked before the code.
    const Case cases[] = {
        {fourcc("fmt "), 16, 0},
        {fourcc("a(1)"), 1, 0},
        {KLV_FOURCC('d', 'a', 0, 'a'), 4, RIFF_ERR_BAD_CODE},
        {KLV_FOURCC('d', 'a', 't', 0x7F), 4, RIFF_ERR_BAD_CODE},
        {fourcc("data"), 0, RIFF_ERR_SIZE_ZERO},
        {KLV_FOURCC(0, 0, 0, 0), -1, RIFF_ERR_SIZE_NEGATIVE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(riff_ValidateChunkHeader(c.code, c.size), c.result) << c.code;
    }
}

TEST_F(RiffFile, FindChunkHeaderKeepsTheRemainingCount) {
    File file = open(sample_form());
    int32_t size = 0;
    // One byte less than a header, so the search has to give up without touching the file or the
    // count.
    int32_t remaining = 7;
    riff_RestoreLocation(file.get(), 12);
    EXPECT_EQ(riff_FindChunkHeader(file.get(), fourcc("data"), &size, &remaining),
              RIFF_ERR_NOT_FOUND);
    EXPECT_EQ(remaining, 7);
    EXPECT_EQ(position(file), 12) << "nothing is read";

    int32_t whole = 0;
    riff_GetFileSize(file.get(), &whole);
    // riff_GetFileSize gives 80, and 80 - 8 = 72 is the length of the chunks after the form type.
    // The search takes off 14 for fmt, 40 for the list and 8 for the data header, which leaves 10.
    remaining = whole - 8;
    EXPECT_EQ(riff_FindChunkHeader(file.get(), fourcc("data"), &size, &remaining), 0);
    EXPECT_EQ(size, 9);
    EXPECT_EQ(remaining, 10) << "9 data bytes and the pad byte are left";
    EXPECT_EQ(position(file), whole - 10 + 4);

    EXPECT_EQ(riff_FindChunkHeaderFromStart(file.get(), fourcc("none"), &size), RIFF_ERR_NOT_FOUND);
    EXPECT_EQ(riff_FindChunkHeaderFromStart(file.get(), fourcc("fmt "), nullptr), 0);
    EXPECT_EQ(position(file), 20);

    riff_RestoreLocation(file.get(), 0);
    // This search starts at the RIFF header itself, which takes 12 bytes of the count, so 11
    // cannot be enough.
    remaining = 11;
    EXPECT_EQ(riff_FindChunkHeaderInRIFF(file.get(), fourcc("fmt "), &size, &remaining),
              RIFF_ERR_NOT_FOUND);
    // The whole file of 84 bytes. After the 12-byte header the count is 72 again, and the result
    // is the same 10.
    remaining = whole + 4;
    EXPECT_EQ(riff_FindChunkHeaderInRIFF(file.get(), fourcc("data"), &size, &remaining), 0);
    EXPECT_EQ(remaining, 10);
}

TEST_F(RiffFile, FormSearchesTakeTheRiffSizeAsUnsigned) {
    // Forms of 2 GiB and more (and the 0xFFFFFFFF left by writers that could not seek back) hold
    // their chunks like any other; a size field below 4 leaves nothing to search.
    struct Case {
        uint32_t riffSize;
        int32_t result;
    };
    // Read as signed, the first two values would be negative and the search would end at once. The
    // third is the largest positive int32_t, and 3 is less than the form type needs.
    const Case cases[] = {
        {0xFFFFFFFFu, 0},
        {0x80000010u, 0},
        {0x7FFFFFFFu, 0},
        {3, RIFF_ERR_NOT_FOUND},
    };
    Bytes chunks = chunk("fmt ", Bytes(16, 1));
    append(chunks, list("INFO", chunk("INAM", text_bytes("x"))));
    for (const Case& c : cases) {
        File file = open(riff("WAVE", chunks, c.riffSize));
        int32_t size = 0;
        EXPECT_EQ(riff_FindListChunkFromStart(file.get(), RIFF_CODE_INFO, &size), c.result)
            << c.riffSize;
        EXPECT_EQ(riff_FindChunkHeaderFromStart(file.get(), fourcc("fmt "), &size), c.result)
            << c.riffSize;
        if (c.result == 0) {
            // The size left by the second search, that of the fmt chunk.
            EXPECT_EQ(size, 16);
        }
    }
}

TEST_F(RiffFile, UnboundedSearchStopsAtTheEndOfTheFile) {
    File file = open(sample_form());
    riff_RestoreLocation(file.get(), 12);
    int32_t size = 0;
    // With no count to stop it, the search runs off the end of the file, so a missing chunk gives
    // a read error and not "not found".
    EXPECT_EQ(riff_FindChunkHeader(file.get(), fourcc("none"), &size, nullptr), RIFF_ERR_READ);
    riff_RestoreLocation(file.get(), 12);
    // fmt, LIST and data; the items inside the list are not counted. The position is put back
    // afterwards.
    EXPECT_EQ(riff_GetNumListEntries(file.get(), nullptr), 3);
    EXPECT_EQ(position(file), 12);
    // More than the 72 bytes of chunks in the file, so counting fails at the end of the file; the
    // caller's count must stay as it was.
    int32_t tooMuch = 1000;
    EXPECT_EQ(riff_GetNumListEntries(file.get(), &tooMuch), RIFF_ERR_READ);
    EXPECT_EQ(tooMuch, 1000);
}

TEST_F(RiffFile, ListSearchChargesEachSkippedListOnce) {
    Bytes chunks;
    append(chunks, list("adtl", chunk("labl", Bytes(5, 1)))); // 8 + 4 + 14 = 26 bytes
    append(chunks, list("INFO", chunk("ICMT", text_bytes("hi"))));
    File file = open(riff("WAVE", chunks));
    // 26 + 22 = 48 bytes. Skipping the first list takes 26 and the matching list header 12, which
    // leaves the 10 bytes of the ICMT item.
    int32_t remaining = static_cast<int32_t>(chunks.size());
    int32_t size = 0;
    riff_RestoreLocation(file.get(), 12);
    EXPECT_EQ(riff_FindListChunk(file.get(), RIFF_CODE_INFO, &size, &remaining), 0);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(remaining, 10);
    EXPECT_EQ(position(file), 12 + 26 + 12);
    EXPECT_EQ(riff_GetNumListEntries(file.get(), &size), 1);

    EXPECT_EQ(riff_FindListChunkFromStart(file.get(), fourcc("adtl"), &size), 0);
    EXPECT_EQ(size, 14);
    EXPECT_EQ(riff_FindListChunkFromStart(file.get(), fourcc("none"), &size), RIFF_ERR_NOT_FOUND);
    riff_RestoreLocation(file.get(), 12);
    remaining = 10;
    EXPECT_EQ(riff_FindListChunk(file.get(), RIFF_CODE_INFO, &size, &remaining), RIFF_ERR_NOT_FOUND)
        << "8 bytes of header leave fewer than 4 for the type";
}

TEST_F(RiffFile, ListTooSmallForItsTypeNeverMatches) {
    // A list of only two bytes, which cannot hold a four-byte type. Reading a type anyway would
    // take two bytes of the next header and lose the chunk boundary; the search has to skip to
    // offset 10, where the real list starts.
    Bytes chunks = chunk("LIST", {}, 2);
    chunks.push_back('I');
    chunks.push_back('N');
    append(chunks, list("INFO", chunk("INAM", text_bytes("x"))));
    File file = open(chunks);
    int32_t size = 0;
    EXPECT_EQ(riff_FindListChunk(file.get(), RIFF_CODE_INFO, &size, nullptr), 0);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(position(file), 10 + 12);
}

TEST_F(RiffFile, GetInfoStringTerminatesAndRestores) {
    File file = open(sample_form());
    riff_RestoreLocation(file.get(), 12);
    std::array<char, 16> text{};
    EXPECT_EQ(riff_GetInfoString(file.get(), fourcc("IART"), text.data(), 16, nullptr), 0);
    EXPECT_STREQ(text.data(), "Band");
    EXPECT_EQ(position(file), 12);
    // Three bytes take two characters and the terminator. The initial 'x' values make a missing
    // terminator visible.
    std::array<char, 3> small{'x', 'x', 'x'};
    EXPECT_EQ(riff_GetInfoString(file.get(), fourcc("INAM"), small.data(), 3, nullptr), 0);
    EXPECT_STREQ(small.data(), "So");
    EXPECT_EQ(riff_GetInfoString(file.get(), fourcc("ICMT"), text.data(), 16, nullptr),
              RIFF_ERR_NOT_FOUND)
        << "the search stays inside the INFO list";
    // The failed search must clear the buffer, which still holds "Band" from the first call.
    EXPECT_STREQ(text.data(), "");
    EXPECT_EQ(position(file), 12);
    EXPECT_EQ(riff_GetInfoString(file.get(), fourcc("INAM"), text.data(), 0, nullptr),
              RIFF_ERR_MISSING_ARG);
}

TEST_F(RiffFile, WritersBuildAReadableForm) {
    File file(klv::platform::file_create(dir.file("w.riff").c_str()));
    // The size starts at 4 for the form type alone and is raised as chunks are added.
    ASSERT_EQ(riff_WriteFileID(file.get(), RIFF_CODE_WAVE, 4), 0);
    ASSERT_EQ(riff_WriteListHeader(file.get(), RIFF_CODE_INFO, 4 + 8 + 6), 0);
    ASSERT_EQ(riff_WriteChunkHeader(file.get(), fourcc("INAM"), 5), 0);
    ASSERT_EQ(riff_WriteData(file.get(), "Name", 5), 0);
    EXPECT_EQ(position(file), 12 + 12 + 8 + 6);
    // The list added 12 + 8 + 6 = 26 bytes, so the size becomes 30, which is the position of 38
    // less 8. The position must come back to 38, where the next chunk is written.
    ASSERT_EQ(riff_UpdateRIFFSize(file.get(), 26), 0);
    EXPECT_EQ(position(file), 38);
    ASSERT_EQ(riff_WriteChunkHeader(file.get(), fourcc("data"), 2), 0);
    ASSERT_EQ(riff_WriteData(file.get(), "\1\2", 2), 0);
    // Sets the size outright instead of adding to it: 48 bytes in the file less the first 8.
    ASSERT_EQ(riff_SetRIFFSize(file.get(), 40), 0);
    EXPECT_EQ(position(file), 48);

    int32_t size = 0;
    EXPECT_EQ(riff_GetFileSize(file.get(), &size), 0);
    EXPECT_EQ(size, 44);
    std::array<char, 8> text{};
    EXPECT_EQ(riff_GetInfoString(file.get(), fourcc("INAM"), text.data(), 8, nullptr), 0);
    EXPECT_STREQ(text.data(), "Name");
    EXPECT_EQ(riff_FindChunkHeaderFromStart(file.get(), fourcc("data"), &size), 0);
    EXPECT_EQ(size, 2);
}

TEST_F(RiffFile, WriteFailuresAreReportedAndThePositionKept) {
    File file = open(riff("WAVE", chunk("abcd", Bytes(4))));
    riff_RestoreLocation(file.get(), 20);
    klv::platform::fault_fail_nth(FileOp::write, 1);
    EXPECT_EQ(riff_WriteChunkHeader(file.get(), fourcc("abcd"), 1), RIFF_ERR_WRITE);
    // Lets through 11 bytes of the 12-byte list header; one missing byte already has to count as a
    // failure.
    klv::platform::fault_short_nth(FileOp::write, 1, 11);
    EXPECT_EQ(riff_WriteListHeader(file.get(), RIFF_CODE_INFO, 4), RIFF_ERR_WRITE);
    klv::platform::fault_plan_clear();
    // The failed writes may have moved the position, and the checks below compare it with 20.
    riff_RestoreLocation(file.get(), 20);

    // The update has to read the old size before it can add to it, so a failing read must also be
    // reported, as a write error.
    klv::platform::fault_fail_nth(FileOp::read, 1);
    EXPECT_EQ(riff_UpdateRIFFSize(file.get(), 8), RIFF_ERR_WRITE);
    EXPECT_EQ(position(file), 20);
    klv::platform::fault_fail_nth(FileOp::write, 1);
    EXPECT_EQ(riff_UpdateRIFFSize(file.get(), 8), RIFF_ERR_WRITE);
    EXPECT_EQ(position(file), 20);
    klv::platform::fault_fail_nth(FileOp::write, 1);
    EXPECT_EQ(riff_SetRIFFSize(file.get(), 8), RIFF_ERR_WRITE);
    EXPECT_EQ(position(file), 20);
    // Three bytes are odd, so the data is the first write and the pad byte the second, which is
    // cut to nothing.
    klv::platform::fault_short_nth(FileOp::write, 2, 0);
    EXPECT_EQ(riff_WriteData(file.get(), "abc", 3), RIFF_ERR_WRITE) << "the pad byte is short";
    klv::platform::fault_disk_full(4);
    EXPECT_EQ(riff_WriteFileID(file.get(), RIFF_CODE_WAVE, 4), RIFF_ERR_WRITE);
    klv::platform::fault_plan_clear();

    int32_t size = 0;
    EXPECT_EQ(riff_GetFileSize(file.get(), &size), 0);
    // The size field is still 16, for the form type and a chunk of 8 + 4, and riff_GetFileSize
    // adds 4.
    EXPECT_EQ(size, 20) << "the failed updates left the size field alone";
}

TEST_F(RiffFile, TruncatedAndOversizedFormsStopAtTheEndOfTheData) {
    Bytes whole = sample_form();
    // Cuts inside the header of the list at offset 26, leaving its code without a size. The
    // searches pass fmt and then fail on that header.
    Bytes truncated(whole.begin(), whole.begin() + 30);
    File file = open(truncated);
    int32_t size = 0;
    EXPECT_EQ(riff_FindChunkHeaderFromStart(file.get(), fourcc("data"), &size), RIFF_ERR_READ);
    EXPECT_EQ(riff_FindListChunkFromStart(file.get(), RIFF_CODE_INFO, &size), RIFF_ERR_READ);
    std::array<char, 8> text{};
    riff_RestoreLocation(file.get(), 12);
    EXPECT_EQ(riff_GetInfoString(file.get(), fourcc("INAM"), text.data(), 8, nullptr),
              RIFF_ERR_READ);

    Bytes garbage = whole;
    // A size that does not fit in an int32_t. Reading this header would give an error of its own,
    // so "not found" shows that the search ended before it.
    append(garbage, Bytes{'j', 'u', 'n', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 1});
    File withGarbage = open_bytes(dir.file("g.riff"), garbage);
    EXPECT_EQ(riff_FindChunkHeaderFromStart(withGarbage.get(), fourcc("junk"), &size),
              RIFF_ERR_NOT_FOUND)
        << "the search stays inside the form";
}

} // namespace
