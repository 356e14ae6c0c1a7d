// Rebuilding peak data, and keeping it equal to a rebuild through every stream write, resize and
// failure.
#include <filesystem>
#include <random>

#include "peak_fixture.h"
#include "platform/fault_plan.h"
#include "platform/ui_model.h"

namespace klv::test {
namespace {

namespace fs = std::filesystem;
namespace pf = klv::platform;

using PeakRebuild = PeakTest;
using PeakUpdate = PeakTest;

// Lengths are chosen around element edges: 0 frames leave a file of just the 64-byte header, 1024
// fills 4 elements exactly and 1025 adds a fifth that holds one frame. 300000 frames at 64 per
// element need 4688 elements of 8 bytes.
TEST_F(PeakRebuild, EqualsTheReferenceForEveryShape) {
    const struct {
        uint32_t frames;
        uint32_t channels;
        int32_t setting;
    } cases[] = {
        {0, 2, 8},       {1, 1, 8},      {1000, 1, 8},
        {1024, 2, 8},    {1025, 2, 8},   {300000, 2, 6}, // more than one output buffer of elements
        {140000, 1, 12}, {70001, 2, 10},
    };
    for (const auto& c : cases) {
        set_element_setting(c.setting);
        Document doc(c.frames, c.channels);
        create_and_rebuild(doc.pcm);
        const std::string context = std::to_string(c.frames) + "x" + std::to_string(c.channels);
        expect_peaks_match(doc, context);
        const uint32_t spe = 1u << c.setting;
        // For 1025x2 the rounded-up division gives (1025 + 255) / 256 = 5 elements of 2 * 4 bytes,
        // so the file has 64 + 40 = 104 bytes.
        EXPECT_EQ(fs::file_size(peak_path(doc.pcm)),
                  64 + (c.frames + spe - 1) / spe * c.channels * 4)
            << context;
        KvPeak_Free(&doc.pcm, 1);
    }
    // A mono document of 1000 frames: four elements, the last for frames 768..999.
    set_element_setting(8);
    Document doc(1000, 1);
    create_and_rebuild(doc.pcm);
    const std::vector<Element> elements = flushed_elements(doc.pcm);
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[3].minimum[0], pattern(768, 0));
    EXPECT_EQ(elements[3].maximum[0], pattern(999, 0));
    KvPeak_Free(&doc.pcm, 1);
}

TEST_F(PeakRebuild, FollowsThePresentSettingAndChannels) {
    Document doc(5000, 2);
    ASSERT_EQ(KvPeak_Create(&doc.pcm), 0);
    set_element_setting(7);
    ASSERT_EQ(KvPeak_Rebuild(&doc.pcm, nullptr), 0);
    EXPECT_EQ(KvPeak_GetCellsPerElement(&doc.pcm), 128);
    expect_peaks_match(doc);
    KvPeak_Free(&doc.pcm, 1);
}

// Global because the callback gets no context pointer of its own. Each run clears the list first,
// as record_progress numbers the calls by the size of the list.
std::vector<std::pair<uint32_t, uint32_t>> g_calls;
uint32_t g_stopAt = 0xFFFFFFFF;
uint32_t record_progress(uint32_t stage, uint32_t value) {
    g_calls.emplace_back(stage, value);
    // The call is stored before the test, so size - 1 is its own index. With g_stopAt = 3 the
    // fourth call, {1, 2}, returns 0 and ends the rebuild; 0xFFFFFFFF is an index these runs do
    // not reach.
    return g_calls.size() - 1 == g_stopAt ? 0 : 1;
}

TEST_F(PeakRebuild, ReportsProgressAndStopsWhenAsked) {
    Document doc(100000, 2); // 32768 frames per read: four reads
    ASSERT_EQ(KvPeak_Create(&doc.pcm), 0);
    g_calls.clear();
    g_stopAt = 0xFFFFFFFF;
    pf::ui::set_cursor(pf::ui::kCursorArrow);
    ASSERT_EQ(KvPeak_Rebuild(&doc.pcm, record_progress), 0);
    // Stage 0 announces the number of reads, 100000 / 32768 rounded up to 4, and stage 1 then
    // gives the index of each read.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0, 4}, {1, 0}, {1, 1}, {1, 2}, {1, 3}};
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(pf::ui::cursor_shape(), pf::ui::kCursorArrow) << "a callback shows the progress";
    ASSERT_EQ(KvPeak_Rebuild(&doc.pcm, nullptr), 0);
    EXPECT_EQ(pf::ui::cursor_shape(), pf::ui::kCursorArrow) << "the wait cursor is taken back";

    for (const uint32_t stop : {0u, 3u}) {
        const std::string path = peak_path(doc.pcm);
        g_calls.clear();
        g_stopAt = stop;
        EXPECT_EQ(KvPeak_Rebuild(&doc.pcm, record_progress), KVERR_CANCELLED) << stop;
        EXPECT_EQ(g_calls.size(), stop + 1);
        EXPECT_EQ(KvPeak_HasPeakData(&doc.pcm), 0) << "no half-built peak data";
        EXPECT_FALSE(fs::exists(path));
        // Cancelling removed the peak data, so the next round, and the release after the loop,
        // need a new record.
        ASSERT_EQ(KvPeak_Create(&doc.pcm), 0);
    }
    KvPeak_Free(&doc.pcm, 1);
}

// Writes samples at frame `at` through a stream on the document (16-bit view unless given).
void stream_write(PCM& pcm, uint32_t at, const std::vector<int16_t>& samples,
                  uint32_t viewBits = 16) {
    AUDIOSTREAM* stream = open_stream(pcm, viewBits);
    ASSERT_NE(stream, nullptr);
    const uint32_t frames = static_cast<uint32_t>(samples.size() / pcm.channels);
    // Four bytes per sample leave room for views of up to 32 bits. The samples are converted into
    // the view's format first; for a view other than 16 bits the stream converts them back on
    // writing.
    std::vector<uint8_t> view(samples.size() * 4);
    AUDIOATTRIBS from = attribs(16, 0, pcm.channels);
    AUDIOATTRIBS to = attribs(viewBits, 0, pcm.channels);
    ASSERT_EQ(KvAudio_CopyData(view.data(), &to, samples.data(), &from, frames), 0);
    ASSERT_EQ(KvAudioStream_Seek(stream, static_cast<int32_t>(at), KV_SEEK_SET, nullptr), 0);
    uint32_t put = 0;
    EXPECT_EQ(KvAudioStream_Write(stream, view.data(), frames, &put), 0);
    EXPECT_EQ(put, frames);
    KvAudioStream_Close(stream);
}

TEST_F(PeakUpdate, EveryStreamWriteKeepsThePeaksEqualToARebuild) {
    // Stereo, 256 frames per element, 512 elements (131072 frames) per cache window.
    const struct {
        const char* what;
        // The order of the rows matters: the last two appends start where the one before ended,
        // 199900 + 1000 = 200900, then 200900 + 77 = 200977, and the peak window carries over from
        // row to row. The row at 131000 ends at 131200, past the window edge at 131072.
        uint32_t at;
        uint32_t frames;
    } writes[] = {
        {"start", 0, 10},
        {"inside one element", 300, 10},
        {"one whole element", 256, 256},
        {"across an element boundary", 500, 21},
        {"end of the document", 199990, 10},
        {"across the window boundary", 131000, 200},
        {"far before the window", 5, 3},
        {"window ending at the element", 140000, 1},
        {"one 128 KiB block, unaligned", 12345, 32768},
        {"appending past the end", 199900, 1000},
        {"appending at the end", 200900, 77},
        {"appending after the window", 200977, 140000},
    };
    Document doc(200000, 2);
    create_and_rebuild(doc.pcm);
    int32_t v = 0;
    for (const auto& w : writes) {
        stream_write(doc.pcm, w.at, ramp(w.frames, 2, v += 997));
        expect_peaks_match(doc, w.what);
    }
    // Through a converted view (8-bit) the peak code sees the 16-bit samples written.
    stream_write(doc.pcm, 1000, ramp(3000, 2, 1), 8);
    expect_peaks_match(doc, "8-bit view");
    KvPeak_Free(&doc.pcm, 1);
}

TEST_F(PeakUpdate, RandomWritesAndResizesAcrossBoundaries) {
    // A fixed seed gives the same sequence on every run, so a failing round can be repeated from
    // the number in its message.
    std::mt19937 engine(7);
    auto random = [&engine] { return static_cast<uint32_t>(engine()); };
    for (const uint32_t channels : {1u, 2u}) {
        set_element_setting(6);
        Document doc(20000, channels);
        create_and_rebuild(doc.pcm);
        for (int i = 0; i < 60; ++i) {
            const uint32_t length = doc.pcm.frames;
            // length + 1 lets a write start right at the end, which appends, but not beyond it, so
            // no gap arises that would make the peaks unreliable.
            const uint32_t at = random() % (length + 1);
            const uint32_t frames = 1 + random() % (i % 5 == 0 ? 9000 : 300);
            stream_write(doc.pcm, at,
                         ramp(frames, channels, static_cast<int32_t>(random() % 9000)));
            if (i % 7 == 3) {
                AUDIOSTREAM* stream = open_stream(doc.pcm);
                // The length is read again, as the write may have extended the document.
                // Subtracting less than the length keeps at least one frame: with 100 frames, 0 to
                // 99 are taken off, so the modulo in a later round has no zero to divide by.
                const uint32_t size = doc.pcm.frames - random() % std::min(doc.pcm.frames, 3000u);
                ASSERT_EQ(KvAudioStream_SetSize(stream, size), 0);
                KvAudioStream_Close(stream);
            }
            expect_peaks_match(doc, std::to_string(i));
        }
        KvPeak_Free(&doc.pcm, 1);
    }
}

TEST_F(PeakUpdate, ResizesAndFormatChanges) {
    Document doc(3000, 2);
    create_and_rebuild(doc.pcm);
    AUDIOSTREAM* stream = open_stream(doc.pcm);
    // Shrinking into an element recomputes the new last one; growing writes silence.
    for (const uint32_t size : {2900u, 2816u, 2000u, 2500u, 1u, 700u, 0u, 300u}) {
        ASSERT_EQ(KvAudioStream_SetSize(stream, size), 0);
        expect_peaks_match(doc, std::to_string(size));
    }
    KvAudioStream_Close(stream);

    // A shorter document through the attribute calls: the new last element is recomputed.
    stream_write(doc.pcm, 0, ramp(3000, 2, 3));
    KvAudio_SetChannelLength(&doc.pcm, 2222);
    EXPECT_EQ(KvPeak_IsPeakDataCurrent(&doc.pcm), 0);
    AUDIOATTRIBS a = attribs(16, 0, 2);
    ASSERT_EQ(KvAudio_SetAttribs(&doc.pcm, &a, 0), 0);
    expect_peaks_match(doc, "shorter");
    // Longer without the samples being seen, or another channel count: not current until
    // rebuilt.
    KvAudio_SetChannelLength(&doc.pcm, 2900);
    ASSERT_EQ(KvPeak_ChangeAttribs(&doc.pcm), 0);
    EXPECT_EQ(KvPeak_IsPeakDataCurrent(&doc.pcm), 0);
    // This write covers 2800..2899, but frames 2222..2799 have still not passed through the peak
    // code, so reaching the document's end is not enough.
    stream_write(doc.pcm, 2800, ramp(100, 2, 3));
    EXPECT_EQ(KvPeak_IsPeakDataCurrent(&doc.pcm), 0) << "stays unreliable until rebuilt";
    ASSERT_EQ(KvPeak_Rebuild(&doc.pcm, nullptr), 0);
    expect_peaks_match(doc, "rebuilt");
    stream = open_stream(doc.pcm);
    ASSERT_EQ(KvAudioStream_PrestoChangoChannels(stream, 1), 0);
    KvAudioStream_Close(stream);
    EXPECT_EQ(KvPeak_IsPeakDataCurrent(&doc.pcm), 0);
    // One channel needs 2 bytes for the minimum and 2 for the maximum; the record already has the
    // new layout although its elements wait for the rebuild.
    EXPECT_EQ(record(doc.pcm)->elementBytes, 4u);
    ASSERT_EQ(KvPeak_Rebuild(&doc.pcm, nullptr), 0);
    expect_peaks_match(doc, "mono");
    KvPeak_Free(&doc.pcm, 1);
}

TEST_F(PeakUpdate, SampleCacheEditsReachThePeaksWhenWrittenBack) {
    Document doc(5000, 2);
    create_and_rebuild(doc.pcm);
    ASSERT_EQ(CreateFileCache(&doc.pcm, 0x4000), 1);
    ASSERT_EQ(SetSampleValue16(&doc.pcm, 300, 1, 32000), 1);
    ASSERT_EQ(SetSampleValue16(&doc.pcm, 4999, 0, -32000), 1);
    ASSERT_EQ(FlushBuffer(&doc.pcm), 0);
    expect_peaks_match(doc, "written back");
    // A rebuild that opens its stream over a dirty cache counts the cached samples once.
    ASSERT_EQ(SetSampleValue16(&doc.pcm, 2000, 0, 31000), 1);
    ASSERT_EQ(KvPeak_Create(&doc.pcm), 0);
    ASSERT_EQ(KvPeak_Rebuild(&doc.pcm, nullptr), 0);
    expect_peaks_match(doc, "rebuilt over a dirty cache");
    FreeFileCache(&doc.pcm);
    KvPeak_Free(&doc.pcm, 1);
}

TEST_F(PeakUpdate, AWriteThatLeavesAGapMakesNoClaim) {
    Document doc(3000, 1);
    ASSERT_EQ(KvPeak_Create(&doc.pcm), 0); // covers nothing yet
    // The covered range ends at frame 0 and the write starts at 1000, so frames 0..999 stay
    // unknown.
    stream_write(doc.pcm, 1000, ramp(100, 1, 0));
    EXPECT_EQ(KvPeak_IsPeakDataCurrent(&doc.pcm), 0);
    // Writing a new document from its start to its end makes it current.
    Document fresh(0, 2, "fresh.tmp");
    ASSERT_EQ(KvPeak_Create(&fresh.pcm), 0);
    stream_write(fresh.pcm, 0, ramp(5000, 2, 9));
    // This write starts where coverage ends, at 5000, so the range grows to 5300 without a gap and
    // no rebuild is needed.
    stream_write(fresh.pcm, 5000, ramp(300, 2, 4));
    expect_peaks_match(fresh);
    KvPeak_Free(&doc.pcm, 1);
    KvPeak_Free(&fresh.pcm, 1);
}

// Every file operation of a sequence of writes failing or coming back short in turn: the samples
// are what the stream reports it wrote, and peak data that claims to be current is right.
TEST_F(PeakUpdate, FaultsNeverLeaveWrongPeaksClaimingToBeCurrent) {
    struct Fault {
        pf::FileOp op;
        bool shortened;
    };
    const Fault faults[] = {{pf::FileOp::open, false},
                            {pf::FileOp::read, false},
                            {pf::FileOp::write, false},
                            {pf::FileOp::read, true},
                            {pf::FileOp::write, true}};
    for (const Fault& fault : faults) {
        for (uint32_t nth = 1; nth <= 14; ++nth) {
            // 64 frames per element: the cache window holds 32768 frames.
            set_element_setting(6);
            Document doc(40000, 2);
            create_and_rebuild(doc.pcm);
            std::vector<int16_t> expected = samples_of(doc);
            // Opened before the fault plan and closed after it, so faults hit the seeks and
            // writes, not the setup or the last close.
            AUDIOSTREAM* stream = open_stream(doc.pcm);
            {
                pf::FaultPlanScope plan;
                if (fault.shortened) {
                    pf::fault_short_nth(fault.op, nth, 8);
                } else {
                    pf::fault_fail_nth(fault.op, nth);
                }
                // The second row ends at 32771 and crosses the window edge at 32768, the next goes
                // back near the start, and the fourth ends at the last of the 40000 frames. No row
                // extends the document, so expected keeps its size.
                const struct {
                    uint32_t at;
                    uint32_t frames;
                } writes[] = {{300, 10}, {32766, 5}, {5, 600}, {39990, 10}, {20000, 1}};
                for (const auto& w : writes) {
                    const std::vector<int16_t> samples =
                        ramp(w.frames, 2, static_cast<int32_t>(w.at));
                    // Starts at 0 so that a call failing early counts as nothing written. The
                    // return codes are ignored because failure is allowed; the rule is that put
                    // tells how many frames reached the file, here copied as two samples each.
                    uint32_t put = 0;
                    KvAudioStream_Seek(stream, static_cast<int32_t>(w.at), KV_SEEK_SET, nullptr);
                    KvAudioStream_Write(stream, samples.data(), w.frames, &put);
                    std::copy(samples.begin(), samples.begin() + put * 2,
                              expected.begin() + w.at * 2);
                }
            }
            KvAudioStream_Close(stream);
            const std::string context =
                std::to_string(static_cast<int>(fault.op)) + "/" + std::to_string(nth);
            const std::vector<int16_t> samples = samples_of(doc);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), samples.begin())) << context;
            // Giving up the claim is an accepted outcome of a fault; being current with wrong
            // elements is not.
            if (KvPeak_IsPeakDataCurrent(&doc.pcm) != 0) {
                EXPECT_TRUE(flushed_elements(doc.pcm) == expected_elements(doc)) << context;
            }
            KvPeak_Free(&doc.pcm, 1);
        }
    }
}

TEST_F(PeakRebuild, FaultsLeaveNoPeakDataOrRightPeakData) {
    const struct {
        pf::FileOp op;
        bool shortened;
    } faults[] = {{pf::FileOp::open, false},
                  {pf::FileOp::read, false},
                  {pf::FileOp::write, false},
                  {pf::FileOp::read, true},
                  {pf::FileOp::write, true}};
    set_element_setting(6);
    Document doc(270000, 2); // more than one output buffer of elements
    const std::vector<int16_t> before = samples_of(doc);
    for (const auto& fault : faults) {
        for (uint32_t nth = 1; nth <= 6; ++nth) {
            ASSERT_EQ(KvPeak_Create(&doc.pcm), 0);
            int32_t result = 0;
            {
                pf::FaultPlanScope plan;
                if (fault.shortened) {
                    pf::fault_short_nth(fault.op, nth, 100);
                } else {
                    pf::fault_fail_nth(fault.op, nth);
                }
                result = KvPeak_Rebuild(&doc.pcm, nullptr);
            }
            const std::string context = std::to_string(static_cast<int>(fault.op)) + "/" +
                                        std::to_string(nth) + " -> " + std::to_string(result);
            EXPECT_EQ(samples_of(doc), before) << context;
            // A result of 0 means the fault did not occur or was overcome, and then the peaks must
            // be right; with an error the record has to be gone.
            if (result == 0) {
                expect_peaks_match(doc, context);
            } else {
                EXPECT_EQ(KvPeak_HasPeakData(&doc.pcm), 0) << context;
            }
            KvPeak_Free(&doc.pcm, 1);
        }
    }
    // No memory for the output buffer.
    ASSERT_EQ(KvPeak_Create(&doc.pcm), 0);
    {
        pf::FaultPlanScope plan;
        pf::fault_fail_allocation(1);
        EXPECT_EQ(KvPeak_Rebuild(&doc.pcm, nullptr), KVERR_NOMEM);
    }
    // The failed allocation also drops the record that KvPeak_Create had made, as a cancelled
    // rebuild does.
    EXPECT_EQ(KvPeak_HasPeakData(&doc.pcm), 0);
}

} // namespace
} // namespace klv::test
