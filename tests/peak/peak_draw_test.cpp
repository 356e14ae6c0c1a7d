// Draw data per screen column, checked against the samples themselves.
#include <cstring>
#include <iterator>

#include "klv_paths.h"
#include "peak_fixture.h"
#include "platform/fault_plan.h"

namespace klv::test {
namespace {

namespace pf = klv::platform;

using PeakDraw = PeakTest;

// What column i must hold: the extremes of the frames of its whole elements.
std::vector<KVPEAKCOLUMN> reference_columns(const Document& doc, uint32_t spe,
                                            uint32_t framesPerColumn, uint32_t startFrame,
                                            uint32_t count) {
    const std::vector<int16_t> samples = samples_of(doc);
    const uint32_t channels = doc.pcm.channels;
    const uint32_t span = framesPerColumn / spe * spe;
    std::vector<KVPEAKCOLUMN> out;
    for (uint32_t from = startFrame / spe * spe; from < doc.pcm.frames && out.size() < count;
         from += span) {
        KVPEAKCOLUMN c{};
        for (uint32_t ch = 0; ch < channels; ++ch) {
            c.minimum[ch] = 32767;
            c.maximum[ch] = -32768;
            for (uint32_t f = from; f < std::min(doc.pcm.frames, from + span); ++f) {
                c.minimum[ch] =
                    std::min<int32_t>(c.minimum[ch], samples[size_t{f} * channels + ch]);
                c.maximum[ch] =
                    std::max<int32_t>(c.maximum[ch], samples[size_t{f} * channels + ch]);
            }
        }
        out.push_back(c);
    }
    return out;
}

void expect_columns(const std::vector<KVPEAKCOLUMN>& got, const std::vector<KVPEAKCOLUMN>& want,
                    uint32_t channels, const std::string& context) {
    ASSERT_EQ(got.size(), want.size()) << context;
    for (size_t i = 0; i < got.size(); ++i) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            ASSERT_EQ(got[i].minimum[ch], want[i].minimum[ch]) << context << " column " << i;
            ASSERT_EQ(got[i].maximum[ch], want[i].maximum[ch]) << context << " column " << i;
        }
    }
}

std::vector<KVPEAKCOLUMN> draw(PCM& pcm, uint32_t framesPerColumn, uint32_t start, uint32_t count) {
    std::vector<KVPEAKCOLUMN> columns(std::max(count, 1u));
    const int32_t n = KvPeak_GetDrawData(&pcm, framesPerColumn, columns.data(), start, count);
    columns.resize(static_cast<size_t>(std::max(n, 0)));
    return columns;
}

TEST_F(PeakDraw, ColumnsAtSeveralZoomLevels) {
    const struct {
        uint32_t frames;
        uint32_t channels;
        uint32_t framesPerColumn;
        uint32_t start;
        uint32_t count;
        int32_t filled;
        int32_t setting = 8;
    } cases[] = {
        {1000, 1, 255, 0, 10, 0},    // a column narrower than an element
        {1000, 1, 256, 0, 10, 4},    // one element per column
        {1000, 1, 512, 0, 10, 2},    // elements 0-1 and 2-3
        {1000, 1, 1000, 0, 10, 2},   // three elements (768 frames) per column
        {1000, 1, 256, 600, 10, 2},  // elements 2 and 3
        {1000, 1, 256, 1000, 10, 1}, // the element holding the end
        {1000, 1, 256, 0, 0, 0},
        {1000, 2, 300, 0, 3, 3},
        {1000, 2, 1u << 30, 0, 5, 1}, // the whole document in one column
        // Columns straddling the reads of 32768 (mono) or 16384 (stereo) elements, and a column
        // longer than one read.
        {2200000, 1, 64 * 3, 0, 32768, 11459, 6},
        {1200000, 2, 64 * 5, 1000, 4000, 3747, 6},
        {1200000, 2, 64 * 20000, 0, 2, 1, 6},
    };
    for (const auto& c : cases) {
        set_element_setting(c.setting);
        Document doc(c.frames, c.channels);
        create_and_rebuild(doc.pcm);
        const std::string context = std::to_string(c.frames) + "x" + std::to_string(c.channels) +
                                    " per column " + std::to_string(c.framesPerColumn) + " from " +
                                    std::to_string(c.start);
        const std::vector<KVPEAKCOLUMN> got = draw(doc.pcm, c.framesPerColumn, c.start, c.count);
        EXPECT_EQ(static_cast<int32_t>(got.size()), c.filled) << context;
        if (c.filled > 0) {
            expect_columns(
                got, reference_columns(doc, 1u << c.setting, c.framesPerColumn, c.start, c.count),
                c.channels, context);
        }
        KvPeak_Free(&doc.pcm, 1);
    }
}

// A kept peak file written here by hand, one frame per element, which the kernel adopts as it
// is: the widest columns still hold the whole document.
TEST_F(PeakDraw, OneFramePerElement) {
    Document doc(10, 2, "take.wav");
    doc.pcm.readOnly = 1;
    std::strncpy(doc.pcm.filePath, doc.path.c_str(), sizeof(doc.pcm.filePath) - 1);
    std::vector<uint8_t> bytes(64, 0);
    std::memcpy(bytes.data(), "KVPK", 4);
    const uint32_t words[] = {1, 64, DosGetDateTime(doc.path.c_str()), 16, 2, 1, 10};
    for (size_t i = 0; i < std::size(words); ++i) {
        put_le32(bytes, 4 + i * 4, words[i]);
    }
    for (const int16_t v : samples_of(doc)) {
        for (int twice = 0; twice < 2; ++twice) { // a single frame: minimum = maximum
            bytes.push_back(static_cast<uint8_t>(v));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    }
    write_file_bytes(doc.dir.file("take.kvk"), bytes);
    ASSERT_EQ(KvPeak_OpenExisting(&doc.pcm), 0);
    for (const uint32_t framesPerColumn : {1u, 3u, 0xFFFFFFFFu}) {
        const std::vector<KVPEAKCOLUMN> got = draw(doc.pcm, framesPerColumn, 0, 20);
        expect_columns(got, reference_columns(doc, 1, framesPerColumn, 0, 20), 2,
                       std::to_string(framesPerColumn) + " frames per column");
    }
    KvPeak_Free(&doc.pcm, 1);
}

TEST_F(PeakDraw, RefusesWhatItCannotServe) {
    // An in-place document, whose kept peak file can be adopted again below.
    Document doc(20000, 2, "take.wav");
    doc.pcm.direct = 1;
    std::strncpy(doc.pcm.filePath, doc.path.c_str(), sizeof(doc.pcm.filePath) - 1);
    create_and_rebuild(doc.pcm);
    std::vector<KVPEAKCOLUMN> columns(32769);
    EXPECT_EQ(KvPeak_GetDrawData(&doc.pcm, 256, columns.data(), 0, 32769), 0);
    EXPECT_EQ(KvPeak_GetDrawData(&doc.pcm, 256, columns.data(), 0, 32768), 79);

    // A column's unwritten words stay as they were for a mono document.
    Document mono(1000, 1, "mono.tmp");
    create_and_rebuild(mono.pcm);
    KVPEAKCOLUMN c{{7, 7}, {7, 7}};
    ASSERT_EQ(KvPeak_GetDrawData(&mono.pcm, 1024, &c, 0, 1), 1);
    EXPECT_EQ(c.minimum[1], 7);
    EXPECT_EQ(c.maximum[1], 7);
    KvPeak_Free(&mono.pcm, 1);

    // A length the peak data does not cover.
    KvAudio_SetChannelLength(&doc.pcm, 19999);
    EXPECT_EQ(KvPeak_GetDrawData(&doc.pcm, 256, columns.data(), 0, 10), 0);
    KvAudio_SetChannelLength(&doc.pcm, 20000);
    EXPECT_EQ(KvPeak_GetDrawData(&doc.pcm, 256, columns.data(), 0, 10), 10);

    // A peak file that cannot be opened (by a record that has not opened it yet): no columns,
    // and the peak data is no longer current.
    ASSERT_EQ(KvPeak_Free(&doc.pcm, 0), 0);
    ASSERT_EQ(KvPeak_OpenExisting(&doc.pcm), 0);
    {
        pf::FaultPlanScope plan;
        pf::fault_fail_nth(pf::FileOp::open, 1);
        EXPECT_EQ(KvPeak_GetDrawData(&doc.pcm, 256, columns.data(), 0, 10), 0);
    }
    EXPECT_EQ(KvPeak_IsPeakDataCurrent(&doc.pcm), 0);
    EXPECT_EQ(KvPeak_GetDrawData(&doc.pcm, 256, columns.data(), 0, 10), 0);
    ASSERT_EQ(KvPeak_Rebuild(&doc.pcm, nullptr), 0);

    // Dirty elements are written back first; when that fails the same holds.
    AUDIOSTREAM* stream = open_stream(doc.pcm);
    const std::vector<int16_t> loud(200, 30000);
    ASSERT_EQ(KvAudioStream_Write(stream, loud.data(), 100, nullptr), 0);
    const std::vector<KVPEAKCOLUMN> got = draw(doc.pcm, 256, 0, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].maximum[0], 30000);
    ASSERT_EQ(KvAudioStream_Write(stream, loud.data(), 100, nullptr), 0);
    {
        pf::FaultPlanScope plan;
        pf::fault_fail_nth(pf::FileOp::write, 1);
        EXPECT_EQ(KvPeak_GetDrawData(&doc.pcm, 256, columns.data(), 0, 10), 0);
    }
    EXPECT_EQ(KvPeak_IsPeakDataCurrent(&doc.pcm), 0);
    KvAudioStream_Close(stream);
    KvPeak_Free(&doc.pcm, 1);
}

} // namespace
} // namespace klv::test
