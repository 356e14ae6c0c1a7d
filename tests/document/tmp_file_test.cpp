// The check of a document's temporary sample file.
#include <gtest/gtest.h>

#include <vector>

#include "stream_fixture.h"

namespace {

using namespace klv::test;

TEST(ValidateTmpFile, TableOfFiles) {
    struct Case {
        const char* name;
        std::vector<uint8_t> content; // empty name: no file at all
        uint32_t frames, channels, readOnly, direct;
        int32_t result;
        uint32_t framesAfter;
    };
    // Builds a header of the given form followed by zeroed sample data. At 16 bits, 100 stereo
    // frames need 100 * 2 * 2 = 400 bytes.
    auto file = [](const char* form, size_t dataBytes) {
        std::vector<uint8_t> bytes = sample_file_header(form, kDataOffset);
        bytes.resize(bytes.size() + dataBytes, 0);
        return bytes;
    };
    const Case cases[] = {
        {"working copy", file("STMP", 400), 100, 2, 0, 0, 0, 100},
        {"longer than the data", file("STMP", 500), 100, 2, 0, 0, 0, 100},
        {"user file for a read-only document", file("WAVE", 400), 100, 2, 1, 0, 0, 100},
        {"user file edited in place", file("WAVE", 400), 100, 2, 0, 1, 0, 100},
        {"working copy for a read-only document", file("STMP", 400), 100, 2, 1, 0, KVERR_FORMAT,
         100},
        {"user file for a working copy", file("WAVE", 400), 100, 2, 0, 0, KVERR_FORMAT, 100},
        {"foreign file", std::vector<uint8_t>(444, 'x'), 100, 2, 0, 0, KVERR_FORMAT, 100},
        {"truncated stereo", file("STMP", 398), 100, 2, 0, 0, KVERR_READ, 99},
        {"truncated mono", file("STMP", 7), 100, 1, 0, 0, KVERR_READ, 3},
        {"empty", {}, 100, 2, 0, 0, KVERR_READ, 0},
        {"empty with empty document", {}, 0, 2, 0, 0, KVERR_READ, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc(0, c.channels);
        // The file and the record's length are set separately, so the record can claim more frames
        // than the file holds.
        write_file_bytes(doc.path, c.content);
        KvAudio_SetChannelLength(&doc.pcm, c.frames);
        doc.pcm.readOnly = c.readOnly;
        doc.pcm.direct = c.direct;
        EXPECT_EQ(ValidateTmpFile(&doc.pcm), c.result);
        // A short file cuts the count to the whole frames present: 398 / 4 gives 99 in stereo and
        // 7 / 2 gives 3 in mono, the part frame being dropped. A wrong form leaves the count
        // alone.
        EXPECT_EQ(doc.pcm.frames, c.framesAfter);
        // Samples count all channels, so the total must shrink with the frames: 99 stereo frames
        // leave 198.
        EXPECT_EQ(doc.pcm.samples, c.framesAfter * c.channels);
    }
}

TEST(ValidateTmpFile, ShortHeaderMissingFileAndNull) {
    Document doc(0, 1);
    // Eight bytes cannot hold a whole header, which gives KVERR_SHORT even with a data offset of
    // 0.
    doc.pcm.dataOffset = 0;
    write_file_bytes(doc.path, {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    EXPECT_EQ(ValidateTmpFile(&doc.pcm), KVERR_SHORT);
    // An empty path and a path to no file give the same code.
    doc.pcm.tempPath[0] = '\0';
    EXPECT_EQ(ValidateTmpFile(&doc.pcm), KVERR_OPEN);
    std::strcpy(doc.pcm.tempPath, doc.dir.file("absent").c_str());
    EXPECT_EQ(ValidateTmpFile(&doc.pcm), KVERR_OPEN);
    EXPECT_EQ(ValidateTmpFile(nullptr), KVERR_UNSUPPORTED);
}

} // namespace
