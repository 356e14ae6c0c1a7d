// Walks WAV files written at test time by sox and ffmpeg, and files the kernel changed, read back
// by those programs.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "klv_details.h"
#include "klv_mriff.h"
#include "klv_riff.h"
#include "riff_bytes.h"
#include "test_support.h"

namespace {

using namespace klv::test;
using klv::platform::File;

// The shell's own lookup decides: "command -v" exits with 0 when it can resolve the name and with
// another status otherwise. The name goes into the command unquoted, so pass a plain program name.
bool have_program(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Returns the raw status from std::system, which the tests compare only with 0. The redirection is
// added after the command and so belongs to the last program in it; quote paths in the command
// itself.
int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Collects standard output in pieces of at most 255 characters. The exit status from pclose is
// dropped, and a pipe that cannot be opened gives an empty string, so a caller has to judge
// success by the text alone.
std::string output_of(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
            text += buffer.data();
        }
        pclose(pipe);
    }
    return text;
}

// A macro and not a function because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave the helper and the test would run on. The do-while makes it a single
// statement.
#define REQUIRE_PROGRAM(name)                                                                      \
    do {                                                                                           \
        if (!have_program(name)) {                                                                 \
            GTEST_SKIP() << name << " is not installed";                                           \
        }                                                                                          \
    } while (0)

// One chunk as found by either walk. Equality covers all three fields, so a walk that reports the
// right codes and sizes at wrong offsets still fails the comparison.
struct ChunkEntry {
    uint32_t code;
    int32_t size;
    int64_t offset; // of the header
    bool operator==(const ChunkEntry&) const = default;
};

// The chunks of a form as the bytes say, parsed here independently of the kernel.
std::vector<ChunkEntry> chunks_in_bytes(const Bytes& bytes) {
    std::vector<ChunkEntry> chunks;
    // Does not check bounds: at + 3 must lie inside the bytes. The first use reads offsets 4 to 7,
    // so the image needs at least its 8-byte RIFF header.
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
               (static_cast<uint32_t>(bytes[at + 2]) << 16) |
               (static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    // The size field counts from offset 8, hence the 8 added to it. Taking the smaller of form end
    // and byte count leaves out bytes appended after the form and also stops at the end of a file
    // that was cut short.
    const size_t end = std::min<size_t>(bytes.size(), 8 + size_t{le32(4)});
    // Chunks start at 12, after the code, the size and the form type. The condition wants a whole
    // 8-byte header before one is read.
    for (size_t at = 12; at + 8 <= end;) {
        const uint32_t size = le32(at + 4);
        chunks.push_back({le32(at), static_cast<int32_t>(size), static_cast<int64_t>(at)});
        // An odd size is followed by a pad byte that the size does not count: 11 data bytes take 8
        // + 11 + 1 = 20.
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// The chunks of a form as the kernel walks them: file header, then header after header.
std::vector<ChunkEntry> chunks_by_kernel(KLVHFILE file, int32_t* result) {
    std::vector<ChunkEntry> chunks;
    // Rewinding first lets the caller pass a handle that stands anywhere. The walk leaves it after
    // the last chunk skipped or at the failed read, so later calls on the same handle must set
    // their own position.
    riff_RestoreLocation(file, 0);
    int32_t remaining = 0;
    uint32_t form = 0;
    *result = riff_ReadFileID(file, &remaining, &form);
    // remaining is what the form still holds after its type, and a header needs 8 bytes of it. A
    // header that cannot be read ends the loop with the kernel's error in *result, and the chunks
    // found before it are still returned.
    while (*result == 0 && remaining >= 8) {
        int32_t at = 0;
        // Saved before the header is read, so that the offset is that of the header, as in
        // chunks_in_bytes.
        riff_SaveLocation(file, &at);
        uint32_t code = 0;
        int32_t size = 0;
        *result = riff_ReadChunkHeader(file, &code, &size);
        if (*result == 0) {
            chunks.push_back({code, size, at});
            // riff_SkipChunk returns the bytes it passed with the pad byte included, 6 for a size
            // of 5, so the count stays in step with the position.
            remaining -= 8 + riff_SkipChunk(file, size);
        }
    }
    // The loop ends without an error once fewer than 8 bytes remain. Then 1 to 7 means stray bytes
    // at the end of the form, and a negative count means that the last chunk claims more than the
    // form holds.
    if (*result == 0 && remaining != 0) {
        *result = 1; // the chunks do not fill the form exactly
    }
    return chunks;
}

// Reading the file ID moves past the 12-byte header and fills form with the bytes left, which then
// bound the search. A failure becomes "error" and its code, so that a mismatch in a test prints
// the reason and a test can also expect a certain error.
std::string info_text(KLVHFILE file, const char* code) {
    std::array<char, 256> text{};
    int32_t form = 0;
    riff_RestoreLocation(file, 0);
    riff_ReadFileID(file, &form, nullptr);
    const int32_t result = riff_GetInfoString(file, fourcc(code), text.data(),
                                              static_cast<int32_t>(text.size()), &form);
    return result == 0 ? std::string(text.data()) : "error " + std::to_string(result);
}

// The same lookup through the memory functions. A new cursor is set up for each call, so there is
// no position to rewind, but the file ID must still be read first to pass the header and to get
// the bound. Errors are worded as in info_text.
std::string info_text_in_memory(Bytes& bytes, const char* code) {
    MRIFF cursor{};
    const auto size = static_cast<uint32_t>(bytes.size());
    mriff_Init(&cursor, bytes.data(), size, size);
    int32_t form = 0;
    mriff_ReadFileID(&cursor, &form, nullptr);
    std::array<char, 256> text{};
    const int32_t result = mriff_GetInfoString(&cursor, fourcc(code), text.data(),
                                               static_cast<int32_t>(text.size()), &form);
    return result == 0 ? std::string(text.data()) : "error " + std::to_string(result);
}

// GoogleTest builds a new fixture object for each test, so two tests can both write "tagged.wav",
// each through its own dir. The object outlives the test body, so file handles local to the body
// are gone before dir is destroyed.
class RealFiles : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir.file(name); }
    TempDir dir;
};

// The tone comes from ffmpeg's own generator, so no input file is needed. The three texts given
// here and the software text that ffmpeg adds make the four INFO items counted below. The quotes
// around out allow spaces in the path, and -nostdin keeps ffmpeg off the test's input.
std::string ffmpeg_tagged(const std::string& out) {
    return "ffmpeg -hide_banner -nostdin -y -f lavfi -i sine=frequency=440:duration=0.01 "
           "-ar 8000 -write_bext 1 -metadata title='My Title' -metadata artist='The Artist' "
           "-metadata comment='A comment of odd length' '" +
           out + "'";
}

TEST_F(RealFiles, EveryChunkSoxWroteIsWalked) {
    REQUIRE_PROGRAM("sox");
    struct Case {
        const char* name;
        const char* options;
    };
    // With 0.001375 seconds of sound, a rate of 8000 gives 8000 * 0.001375 = 11 frames. One 8-bit
    // channel then makes the data chunk odd, which brings in the pad byte.
    const Case cases[] = {
        {"odd8.wav", "-r 8000 -c 1 -b 8 -e unsigned"}, // 11-byte data chunk with its pad byte
        {"ulaw.wav", "-r 8000 -c 2 -e u-law"},         // 18-byte fmt and a fact chunk
        {"ext24.wav", "-r 44100 -c 3 -b 24"},          // extensible fmt
    };
    for (const Case& c : cases) {
        const std::string file = path(c.name);
        ASSERT_EQ(
            run(std::string("sox -n ") + c.options + " '" + file + "' synth 0.001375 sine 440"), 0)
            << c.name;
        const Bytes bytes = read_file_bytes(file);
        File handle(klv::platform::file_open(file.c_str(), klv::platform::kRead));
        // Starts at a value that the check below rejects, so only a result stored by the walk can
        // pass.
        int32_t result = -99;
        const auto walked = chunks_by_kernel(handle.get(), &result);
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(walked, chunks_in_bytes(bytes)) << c.name;
        // Two empty lists would compare equal, so the walk must also have found something.
        EXPECT_GE(walked.size(), 2u);
        int32_t size = 0;
        EXPECT_EQ(riff_FindChunkHeaderFromStart(handle.get(), fourcc("data"), &size), 0);
        // Relies on data being the last chunk sox writes in these three formats.
        EXPECT_EQ(size, walked.back().size);
    }
    // Guards the test itself: if sox stopped writing an odd data chunk here, the walk over a pad
    // byte would go untested without notice.
    const Bytes odd = read_file_bytes(path("odd8.wav"));
    EXPECT_EQ(chunks_in_bytes(odd).back().size % 2, 1) << "the fixture has an odd chunk";
}

TEST_F(RealFiles, FfmpegInfoTextsAreFoundOnFilesAndInMemory) {
    REQUIRE_PROGRAM("ffmpeg");
    const std::string file = path("tagged.wav");
    ASSERT_EQ(run(ffmpeg_tagged(file)), 0);
    Bytes bytes = read_file_bytes(file);
    File handle(klv::platform::file_open(file.c_str(), klv::platform::kRead));
    int32_t result = -99;
    const auto walked = chunks_by_kernel(handle.get(), &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(walked, chunks_in_bytes(bytes));

    EXPECT_EQ(info_text(handle.get(), "INAM"), "My Title");
    EXPECT_EQ(info_text(handle.get(), "IART"), "The Artist");
    EXPECT_EQ(info_text(handle.get(), "ICMT"), "A comment of odd length");
    // Only the start is compared, because the rest of this text depends on the installed ffmpeg.
    EXPECT_EQ(info_text(handle.get(), "ISFT").rfind("Lavf", 0), 0u);
    EXPECT_EQ(info_text_in_memory(bytes, "IART"), "The Artist");
    EXPECT_EQ(info_text_in_memory(bytes, "ICMT"), "A comment of odd length");

    int32_t listSize = 0;
    ASSERT_EQ(riff_FindListChunkFromStart(handle.get(), RIFF_CODE_INFO, &listSize), 0);
    // Counting must leave both the position and listSize as they were, since the loop below begins
    // at the first item with the same count.
    EXPECT_EQ(riff_GetNumListEntries(handle.get(), &listSize), 4);
    uint32_t code = 0;
    int32_t size = 0;
    std::map<uint32_t, std::string> items;
    while (listSize >= 8 && riff_ReadChunkHeader(handle.get(), &code, &size) == 0) {
        std::array<char, 64> text{};
        // At most 63 bytes go into the 64-byte buffer, so its last zero ends the text. The bounded
        // read moves to the next item even when a text is longer than that.
        ASSERT_EQ(riff_ReadDataBounded(handle.get(), text.data(), 63, size), 0);
        items[code] = text.data();
        listSize -= 8 + size + (size & 1);
    }
    // Exactly 0 shows that the item sizes and pad bytes add up to the size of the list; a pad byte
    // missed on the way would leave a remainder.
    EXPECT_EQ(listSize, 0);
    EXPECT_EQ(items.size(), 4u);
    EXPECT_EQ(items[fourcc("INAM")], "My Title");
}

TEST_F(RealFiles, TrailingGarbageAndTruncation) {
    REQUIRE_PROGRAM("ffmpeg");
    const std::string file = path("tagged.wav");
    ASSERT_EQ(run(ffmpeg_tagged(file)), 0);
    const Bytes whole = read_file_bytes(file);

    Bytes garbage = whole;
    // A chunk header with the size 0x7FFFFFF0, low byte first, and only three bytes behind it. The
    // RIFF size is not raised, so these 11 bytes lie outside the form, and a walk that went by the
    // file length would run into them.
    append(garbage, Bytes{'j', 'u', 'n', 'k', 0xF0, 0xFF, 0xFF, 0x7F, 'x', 'y', 'z'});
    write_file_bytes(path("garbage.wav"), garbage);
    File withGarbage(klv::platform::file_open(path("garbage.wav").c_str(), klv::platform::kRead));
    int32_t result = -99;
    EXPECT_EQ(chunks_by_kernel(withGarbage.get(), &result), chunks_in_bytes(whole));
    EXPECT_EQ(result, 0) << "the walk stops at the end of the form";
    int32_t size = 0;
    EXPECT_EQ(riff_FindChunkHeaderFromStart(withGarbage.get(), fourcc("junk"), &size),
              RIFF_ERR_NOT_FOUND);
    EXPECT_EQ(info_text(withGarbage.get(), "IART"), "The Artist");

    // Cut inside the INFO list, after its first item.
    const auto chunks = chunks_in_bytes(whole);
    const auto info = std::find_if(chunks.begin(), chunks.end(),
                                   [](const ChunkEntry& c) { return c.code == RIFF_CODE_LIST; });
    ASSERT_NE(info, chunks.end());
    // Keeps the 12-byte list header, the 8-byte header of the first item and 4 bytes of its text.
    Bytes truncated(whole.begin(),
                    whole.begin() + static_cast<std::ptrdiff_t>(info->offset + 12 + 8 + 4));
    write_file_bytes(path("cut.wav"), truncated);
    File cut(klv::platform::file_open(path("cut.wav").c_str(), klv::platform::kRead));
    // The list still counts because its header is whole, and skipping past the end of the file is
    // not an error. Reading the next header is, which gives RIFF_ERR_READ.
    EXPECT_EQ(chunks_by_kernel(cut.get(), &result).size(),
              static_cast<size_t>(info - chunks.begin() + 1));
    EXPECT_EQ(result, RIFF_ERR_READ);
    EXPECT_EQ(riff_FindChunkHeaderFromStart(cut.get(), fourcc("data"), &size), RIFF_ERR_READ);
    EXPECT_EQ(info_text(cut.get(), "ISFT"), "error " + std::to_string(RIFF_ERR_READ));
    MRIFF cursor{};
    ASSERT_EQ(mriff_Init(&cursor, truncated.data(), static_cast<uint32_t>(truncated.size()),
                         static_cast<uint32_t>(truncated.size())),
              0);
    EXPECT_EQ(mriff_GetNumListEntries(&cursor, nullptr), 1) << "the RIFF header is one chunk";
    // The bound is the size of the whole file while the cursor holds only the cut bytes. The
    // search therefore ends at the end of the memory with a read error, and not at the bound with
    // "not found".
    int32_t remaining = static_cast<int32_t>(whole.size());
    EXPECT_EQ(mriff_FindChunkHeaderInRIFF(&cursor, fourcc("data"), &size, &remaining),
              MRIFF_ERR_READ);
}

// Appends INFO texts and a DISP chunk with the kernel and has ffprobe and sox read the result.
TEST_F(RealFiles, TextsAndDisplayListWrittenByTheKernelAreReadByOthers) {
    REQUIRE_PROGRAM("sox");
    REQUIRE_PROGRAM("ffprobe");
    const std::string file = path("plain.wav");
    ASSERT_EQ(run("sox -n -r 8000 -c 1 -b 8 -e unsigned '" + file + "' synth 0.001375 sine 440"),
              0);
    std::unique_ptr<TEXTDETAILS, decltype(&details_Destroy)> details(details_Allocate(),
                                                                     details_Destroy);
    details_SetTextIDX(details.get(), KLV_DETAILS_SOFTWARE_SLOT, "sox");
    details_UpdateISFT(details.get(), 1);
    const std::string title = "Kernel Title";
    const std::string software = details_GetText(details.get(), KLV_DETAILS_SOFTWARE_SLOT);
    // Asserted before use, because the length of this text goes into the list size and ffprobe's
    // output is searched for the same text.
    ASSERT_EQ(software, "sox;Kalvora 4.0");
    std::unique_ptr<DISPLAYLIST, decltype(&displist_Destroy)> list(displist_Create(),
                                                                   displist_Destroy);
    displist_SetItem(list.get(), KLV_CF_TEXT, 5, "Shown");

    File handle(klv::platform::file_open(file.c_str(), klv::platform::kReadWrite));
    int32_t formSize = 0;
    ASSERT_EQ(riff_GetFileSize(handle.get(), &formSize), 0);
    // riff_GetFileSize gives the size field plus 4, while the form ends at the size field plus 8.
    // The new chunks therefore start at formSize + 4.
    riff_RestoreLocation(handle.get(), formSize + 4);
    // Space that one item takes: header, text with its terminator, and a pad byte if that is odd.
    // "Kernel Title" has 12 characters, so 8 + 13 + 1 = 22.
    const auto item_bytes = [](const std::string& text) {
        const auto size = static_cast<int32_t>(text.size() + 1);
        return 8 + size + (size & 1);
    };
    // The 4 is the list type, which the size of a list includes. Here that makes 4 + 22 + 24 = 50.
    const int32_t listSize = 4 + item_bytes(title) + item_bytes(software);
    ASSERT_EQ(riff_WriteListHeader(handle.get(), RIFF_CODE_INFO, listSize), 0);
    for (const auto& [code, text] : {std::pair{"INAM", title}, std::pair{"ISFT", software}}) {
        const auto size = static_cast<int32_t>(text.size() + 1);
        ASSERT_EQ(riff_WriteChunkHeader(handle.get(), fourcc(code), size), 0);
        // riff_WriteData writes the pad byte itself, so the loop adds none.
        ASSERT_EQ(riff_WriteData(handle.get(), text.c_str(), size), 0);
    }
    int32_t written = 0;
    ASSERT_EQ(riff_WriteDispList(handle.get(), list.get(), &written), 0);
    // 8 bytes of header, 4 for the format number, 5 of text and 1 pad byte.
    EXPECT_EQ(written, 18);
    // The amount is added to the old size. listSize leaves out the list's own 8-byte header, so
    // the form grows by 8 + 50 + 18 = 76.
    ASSERT_EQ(riff_UpdateRIFFSize(handle.get(), 8 + listSize + written), 0);
    // The write handle is given up before other programs and the second handle open the file.
    handle.reset();

    const std::string tags =
        output_of("ffprobe -v error -show_entries format_tags -of default=nw=1 '" + file + "'");
    EXPECT_NE(tags.find("TAG:title=Kernel Title"), std::string::npos) << tags;
    // Searched without a key, so the test does not depend on the name ffprobe gives to ISFT.
    EXPECT_NE(tags.find("sox;Kalvora 4.0"), std::string::npos) << tags;
    EXPECT_EQ(run("sox '" + file + "' -n stat"), 0) << "sox still reads the file";

    File back(klv::platform::file_open(file.c_str(), klv::platform::kRead));
    int32_t result = -99;
    const auto walked = chunks_by_kernel(back.get(), &result);
    EXPECT_EQ(result, 0);
    ASSERT_GE(walked.size(), 2u);
    EXPECT_EQ(walked.back().code, RIFF_CODE_DISP);
    EXPECT_EQ(info_text(back.get(), "INAM"), title);
    std::unique_ptr<DISPLAYLIST, decltype(&displist_Destroy)> read(displist_Create(),
                                                                   displist_Destroy);
    int32_t remaining = 0;
    riff_RestoreLocation(back.get(), 0);
    riff_ReadFileID(back.get(), &remaining, nullptr);
    ASSERT_EQ(riff_ReadDispList(back.get(), read.get(), &remaining), 0);
    ASSERT_EQ(read->items[0].size, 5u);
    // Built from a counted 5 bytes, because the item was stored without a terminator.
    EXPECT_EQ(std::string(static_cast<const char*>(read->items[0].data), 5), "Shown");
}

} // namespace
