/*
 * Checks both directions of the 2536-byte cut file header: the image built from a sample record,
 * and the reading of a header from a file, which compares the frames claimed with the file's
 * length. Numbers are stored little-endian at fixed offsets: rate at 40, channels at 44, bits at
 * 48, total samples at 56 and frames at 60. The tests read and write those bytes themselves, so a
 * layout change shows up even if building and reading agree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "edit/cut_file.h"
#include "edit_fixture.h"

namespace klv::test {
namespace {

void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
// The top byte is widened before its shift because a promoted byte of 128 or more, moved up by 24,
// does not fit an int.
uint32_t get32(const std::vector<uint8_t>& bytes, size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

TEST(CutHeader, HoldsFiveFieldsAndZeroesElsewhere) {
    PCM source{};
    std::memset(&source, 0xA5, sizeof source); // nothing else of the record may leak
    source.rate = 22050;
    source.channels = 2;
    source.bits = 8;
    // The channel count passed here, 1, replaces the record's 2.
    edit::cut_header_build(source, 1, 1000);
    const auto image = edit::cut_header_buffer();
    const std::vector<uint8_t> bytes(image.begin(), image.end());
    ASSERT_EQ(bytes.size(), 2536u);
    EXPECT_EQ(get32(bytes, 40), 22050u);
    EXPECT_EQ(get32(bytes, 44), 1u);
    EXPECT_EQ(get32(bytes, 48), 8u);
    EXPECT_EQ(get32(bytes, 56), 1000u);
    EXPECT_EQ(get32(bytes, 60), 1000u);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i < 40 || (i >= 52 && i < 56) || i >= 64) {
            ASSERT_EQ(bytes[i], 0) << "offset " << i;
        }
    }
    const edit::CutHeader fields = edit::cut_header_fields();
    EXPECT_EQ(fields.rate, 22050u);
    EXPECT_EQ(fields.channels, 1u);
    EXPECT_EQ(fields.frames, 1000u);
}

TEST(CutHeader, DamagedOrForeignHeadersAreRefused) {
    TempDir dir;
    const std::string path = dir.file("KALVOCUT.TMP");
    struct Case {
        const char* what;
        uint32_t rate, channels, frames;
        size_t fileBytes;
        int32_t result;
    };
    // Data takes frames * channels * 2 bytes: 1000 stereo frames need 4000, so 3999 is refused,
    // while 3 mono frames need 6 and a spare seventh byte is accepted.
    const Case cases[] = {
        {"stereo that fits exactly", 44100, 2, 1000, 2536 + 4000, 0},
        {"mono with spare bytes", 8000, 1, 3, 2536 + 7, 0},
        {"empty", 44100, 2, 0, 2536, 0},
        {"one frame short", 44100, 2, 1000, 2536 + 3999, KVERR_FORMAT},
        {"no channels", 44100, 0, 10, 2536 + 40, KVERR_FORMAT},
        {"three channels", 44100, 3, 10, 2536 + 60, KVERR_FORMAT},
        {"zero rate", 0, 2, 10, 2536 + 40, KVERR_FORMAT},
        {"frames beyond 4 GiB of data", 44100, 2, 0xFFFFFFFFu, 2536 + 40, KVERR_FORMAT},
        {"header cut short", 44100, 1, 0, 2535, KVERR_FORMAT},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(std::max<size_t>(c.fileBytes, 64), 0);
        put32(bytes, 40, c.rate);
        put32(bytes, 44, c.channels);
        put32(bytes, 48, 16);
        put32(bytes, 56, c.frames * c.channels);
        put32(bytes, 60, c.frames);
        bytes.resize(c.fileBytes);
        write_file_bytes(path, bytes);
        edit::CutHeader header;
        EXPECT_EQ(edit::cut_file_read_header(path.c_str(), &header), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(header.rate, c.rate);
            EXPECT_EQ(header.channels, c.channels);
            EXPECT_EQ(header.frames, c.frames);
        }
    }
    // A missing file has a code of its own, apart from KVERR_FORMAT for one that cannot be used.
    EXPECT_EQ(edit::cut_file_read_header(dir.file("missing").c_str(), nullptr), KVERR_UNAVAILABLE);
}

} // namespace
} // namespace klv::test
