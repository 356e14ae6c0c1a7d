// The document's sample cache.
#include <gtest/gtest.h>

#include <vector>

#include "platform/fault_plan.h"
#include "platform/profile.h"
#include "stream_fixture.h"

namespace {

using namespace klv::test;
namespace pf = klv::platform;

TEST(SampleCache, SizeComesFromTheSettingInKilobytes) {
    Document doc(10, 2);
    // The requested 5000 bytes come out as 4096. Once the setting is 3, it overrides the request
    // and gives 3 * 1024 = 3072.
    EXPECT_EQ(CreateFileCache(&doc.pcm, 5000), 1);
    EXPECT_EQ(doc.pcm.cacheSize, 4096u);
    EXPECT_EQ(doc.pcm.cacheFirst, KV_CACHE_EMPTY);
    ASSERT_TRUE(pf::profile_write_string("Kalvora", "SampleCacheKilobytes", "3", "KALVO32D.INI"));
    EXPECT_EQ(CreateFileCache(&doc.pcm, 5000), 1);
    EXPECT_EQ(doc.pcm.cacheSize, 3072u);
    ASSERT_TRUE(pf::profile_write_string("Kalvora", "SampleCacheKilobytes", "-4", "KALVO32D.INI"));
    EXPECT_EQ(CreateFileCache(&doc.pcm, 8192), 1);
    EXPECT_EQ(doc.pcm.cacheSize, 8192u) << "an unusable setting gives the caller's size";
    // The setting must not outlast this test, because the others count on getting the size they
    // ask for.
    pf::profile_write_string("Kalvora", "SampleCacheKilobytes", nullptr, "KALVO32D.INI");
    FreeFileCache(&doc.pcm);
    EXPECT_EQ(doc.pcm.cacheBuffer, nullptr);
    EXPECT_EQ(doc.pcm.cacheSize, 0u);
    {
        pf::FaultPlanScope scope;
        pf::fault_fail_allocation(1);
        EXPECT_EQ(CreateFileCache(&doc.pcm, 4096), 0);
        EXPECT_EQ(doc.pcm.cacheBuffer, nullptr);
    }
}

TEST(SampleCache, MissLoadsAWindowAndHitsNeedNoFile) {
    Document doc(3000, 2);
    ASSERT_EQ(CreateFileCache(&doc.pcm, 4096), 1); // 1024 stereo frames
    EXPECT_EQ(GetSampleValue16(&doc.pcm, 500, 1, 0), pattern(500, 1));
    // A window starts at the missed frame: 500 * 4 is byte 2000, and 1024 frames reach up to frame
    // 1523.
    EXPECT_EQ(doc.pcm.cacheFirst, 2000u);
    EXPECT_EQ(doc.pcm.cacheLast, 2000u + 4096 - 1);
    // The stream that loaded the window must be closed again and not stay on the document's list.
    EXPECT_EQ(doc.pcm.streams, nullptr);
    pf::FaultPlanScope scope;
    // The next open will fail, so frame 1523 can only be right if it is served from the window.
    // Frame 1524 is the first one outside and runs into the failure.
    pf::fault_fail_nth(pf::FileOp::open, 1);
    EXPECT_EQ(GetSampleValue16(&doc.pcm, 1523, 0, 0), pattern(1523, 0));
    EXPECT_EQ(GetSampleValue16(&doc.pcm, 1524, 0, 0), 0) << "a miss whose stream cannot open";
}

TEST(SampleCache, OutOfRangeAndTail) {
    Document doc(300, 2);
    ASSERT_EQ(CreateFileCache(&doc.pcm, 4096), 1);
    EXPECT_EQ(GetSampleValue16(&doc.pcm, 300, 0, 0), 0);
    EXPECT_EQ(GetSampleValue16(&doc.pcm, -1, 0, 0), 0);
    EXPECT_EQ(GetSampleValue16(&doc.pcm, 5, 2, 0), 0);
    EXPECT_EQ(doc.pcm.cacheFirst, KV_CACHE_EMPTY) << "nothing loaded";
    // Only one frame is left from 299 on, so the window covers 4 bytes, 1196 to 1199, and the rest
    // of the buffer must be zeroed rather than keep old contents.
    EXPECT_EQ(GetSampleValue16(&doc.pcm, 299, 1, 0), pattern(299, 1));
    EXPECT_EQ(doc.pcm.cacheFirst, 299u * 4);
    EXPECT_EQ(doc.pcm.cacheLast, 299u * 4 + 3);
    const auto* bytes = static_cast<const uint8_t*>(doc.pcm.cacheBuffer);
    for (uint32_t i = 4; i < doc.pcm.cacheSize; ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
    // Frame 298 lies just before the window, so this read has to load a new one.
    EXPECT_EQ(GetSampleValue16(&doc.pcm, 298, 0, 0), pattern(298, 0));
    EXPECT_EQ(SetSampleValue16(&doc.pcm, 300, 0, 1), 0);
    EXPECT_EQ(SetSampleValue16(&doc.pcm, 3, -1, 1), 0);
    EXPECT_EQ(GetSampleValue16(nullptr, 0, 0, 0), 0);
}

TEST(SampleCache, SetThenGetThenFlush) {
    Document doc(3000, 1);
    ASSERT_EQ(CreateFileCache(&doc.pcm, 2048), 1);
    EXPECT_EQ(SetSampleValue16(&doc.pcm, 100, 0, -1234), 1);
    EXPECT_EQ(doc.pcm.cacheDirty, 1u);
    {
        pf::FaultPlanScope scope;
        // Frame 100 loaded a window of 1024 mono frames, so the calls in this block must work
        // without opening the file.
        pf::fault_fail_nth(pf::FileOp::open, 1);
        EXPECT_EQ(GetSampleValue16(&doc.pcm, 100, 0, 0), -1234);
        // Only the low 16 bits of a value are kept: 0x12345 is stored as 0x2345.
        EXPECT_EQ(SetSampleValue16(&doc.pcm, 101, 0, 0x12345), 1);
        EXPECT_EQ(GetSampleValue16(&doc.pcm, 101, 0, 0), 0x2345);
    }
    // file_sample reads the file itself and bypasses the cache, which shows that nothing was
    // written before the flush.
    EXPECT_EQ(doc.file_sample(100, 0), pattern(100, 0));
    EXPECT_EQ(FlushBuffer(&doc.pcm), 0);
    EXPECT_EQ(doc.pcm.cacheDirty, 0u);
    // A flush also empties the window, so the next read loads from the file again.
    EXPECT_EQ(doc.pcm.cacheFirst, KV_CACHE_EMPTY);
    EXPECT_EQ(doc.file_sample(100, 0), -1234);
    EXPECT_EQ(doc.file_sample(101, 0), 0x2345);
    EXPECT_EQ(doc.pcm.frames, 3000u) << "only the cached frames go back";
    // With nothing dirty a flush succeeds and has no work to do.
    EXPECT_EQ(FlushBuffer(&doc.pcm), 0);
}

TEST(SampleCache, DirtySamplesReachTheFileBeforeAnyStreamSeesIt) {
    Document doc(100, 2);
    ASSERT_EQ(CreateFileCache(&doc.pcm, 1024), 1);
    SetSampleValue16(&doc.pcm, 10, 1, 4321);
    AUDIOSTREAM* s = open_stream(doc.pcm);
    EXPECT_EQ(doc.file_sample(10, 1), 4321) << "an open writes the dirty cache back";
    // A sample set while a stream is open is written back when the stream's close empties the
    // cache window.
    SetSampleValue16(&doc.pcm, 11, 0, 999);
    KvAudioStream_Close(s);
    EXPECT_EQ(doc.pcm.cacheFirst, KV_CACHE_EMPTY);
    EXPECT_EQ(doc.pcm.cacheDirty, 0u);
    EXPECT_EQ(doc.file_sample(11, 0), 999);
}

// Every allocation of an open over a dirty cache fails in turn (the write-back's stream included):
// the open fails with -8 and the samples reach the file, then or at a later write-back.
TEST(SampleCache, AnOpenFailsRatherThanLoseDirtySamples) {
    Document doc(100, 2);
    ASSERT_EQ(CreateFileCache(&doc.pcm, 1024), 1);
    bool opened = false;
    // Each round fails a later allocation, until n is beyond what the open needs and it succeeds.
    for (uint32_t n = 1; n < 20 && !opened; ++n) {
        SCOPED_TRACE(n);
        // The value changes with n so that a sample left in the file by an earlier round cannot
        // satisfy the check.
        const auto value = static_cast<int32_t>(1000 + n);
        ASSERT_EQ(SetSampleValue16(&doc.pcm, 10, 1, value), 1);
        AUDIOSTREAM* s = nullptr;
        int32_t result = 0;
        {
            // The scope ends right after the open, so the flush further down can allocate
            // normally.
            pf::FaultPlanScope scope;
            pf::fault_fail_allocation(n);
            result = KvAudioStream_Open(&s, &doc.pcm, 8, 0, KV_VIEW_START, KV_STREAM_READ);
        }
        if (result == 0) {
            opened = true;
            EXPECT_EQ(doc.file_sample(10, 1), value);
            KvAudioStream_Close(s);
            continue;
        }
        EXPECT_EQ(result, KVERR_NOMEM);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(doc.pcm.streams, nullptr);
        // Returns 0 whether the samples are still dirty or had already been written before the
        // open failed.
        EXPECT_EQ(FlushBuffer(&doc.pcm), 0);
        EXPECT_EQ(doc.file_sample(10, 1), value);
    }
    // Without this check the test would also pass if the open failed in all 19 rounds.
    EXPECT_TRUE(opened);
}

TEST(SampleCache, ReadOnlyDocumentsAreNotWritten) {
    Document doc(100, 1);
    doc.pcm.readOnly = 1;
    ASSERT_EQ(CreateFileCache(&doc.pcm, 1024), 1);
    // Setting a sample changes only the cache, so it succeeds on a read-only document; the refusal
    // comes when the flush would write to the file.
    EXPECT_EQ(SetSampleValue16(&doc.pcm, 10, 0, 5), 1);
    EXPECT_EQ(FlushBuffer(&doc.pcm), KVERR_ACCESS);
    EXPECT_EQ(doc.file_sample(10, 0), pattern(10, 0));
}

TEST(SampleCache, SampleBufferModes) {
    Document doc(4, 2);
    ASSERT_EQ(CreateFileCache(&doc.pcm, 1024), 1);
    const int16_t frames[4][2] = {{-5, 0}, {-7, 7}, {100, -300}, {3, 4}};
    for (int32_t f = 0; f < 4; ++f) {
        SetSampleValue16(&doc.pcm, f, 0, frames[f][0]);
        SetSampleValue16(&doc.pcm, f, 1, frames[f][1]);
    }
    std::vector<int16_t> out(12, 99);
    // Mode 1 copies both channels interleaved. Five frames are asked for and four exist, so the
    // fifth is filled with zeros and still counted in the result, while the last two slots keep
    // their 99.
    EXPECT_EQ(KvGetSampleBuffer16(&doc.pcm, out.data(), 0, 5, 0, 1), 5u);
    EXPECT_EQ(out, (std::vector<int16_t>{-5, 0, -7, 7, 100, -300, 3, 4, 0, 0, 99, 99}));
    // Mode 2 averages the channels and rounds down, not toward zero: (-5 + 0) / 2 gives -3 and (3
    // + 4) / 2 gives 3.
    EXPECT_EQ(KvGetSampleBuffer16(&doc.pcm, out.data(), 0, 5, 0, 2), 5u);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 5),
              (std::vector<int16_t>{-3, 0, -100, 3, 0}));
    // Mode 0x103 takes the channel with the larger magnitude, sign included: 100 and -300 give
    // -300. On a tie, as with -7 and 7, the first channel wins.
    EXPECT_EQ(KvGetSampleBuffer16(&doc.pcm, out.data(), 0, 5, 0, 0x103), 5u);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 5),
              (std::vector<int16_t>{-5, -7, -300, 4, 0}));
    // Mode 0 copies the single channel given by the fifth argument, here channel 1 of frames 1 to
    // 3.
    EXPECT_EQ(KvGetSampleBuffer16(&doc.pcm, out.data(), 1, 3, 1, 0), 3u);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 3),
              (std::vector<int16_t>{7, -300, 4}));
    EXPECT_EQ(KvGetSampleBuffer16(&doc.pcm, out.data(), 0, 0, 0, 1), 0u);
    // In 32 bits the positions after UINT32_MAX would be 0 and 1, which are real frames, so the
    // expected zeros prove that the sum is not allowed to wrap.
    EXPECT_EQ(KvGetSampleBuffer16(&doc.pcm, out.data(), UINT32_MAX, 3, 0, 1), 3u);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 6),
              (std::vector<int16_t>{0, 0, 0, 0, 0, 0}))
        << "positions past the end never wrap to frame 0";
}

} // namespace
