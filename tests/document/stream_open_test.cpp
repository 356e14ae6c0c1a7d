// Opening and closing streams, their buffers, metrics and failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fault_plan.h"
#include "platform/files.h"
#include "stream_fixture.h"

namespace {

using namespace klv::test;
namespace pf = klv::platform;

// Counts this process's open descriptors through Linux's /proc. The directory iterator's own
// descriptor is included, so the number only has meaning when compared with another call.
size_t open_descriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

TEST(StreamOpen, ViewLikeTheFileHasNoConversionBuffer) {
    Document doc(100, 2);
    // Bits 0 and flags 0 ask for the file's own format, which is why the view reports 16 bits and
    // needs no conversion.
    AUDIOSTREAM* s = open_stream(doc.pcm, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->convBuffer, nullptr);
    EXPECT_EQ(s->viewAttribs.bits, 16u);
    // A 128 KiB block divided by the 4-byte stereo frame gives 32768 frames.
    EXPECT_EQ(s->framesPerBuffer, 0x20000u / 4);
    EXPECT_EQ(doc.pcm.streams, s);
    EXPECT_EQ(KvAudioStream_GetList(s), s);
    EXPECT_EQ(KvAudioStream_GetLength(s), 100u);
    EXPECT_EQ(KvAudioStream_Close(s), 0);
    EXPECT_EQ(doc.pcm.streams, nullptr);
}

TEST(StreamOpen, UnsignedByteViewOfMonoConvertsIn64KFramePasses) {
    Document doc(10, 1);
    AUDIOSTREAM* s = open_stream(doc.pcm, 8, KV_FLAG_UNSIGNED8);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->convBuffer, nullptr);
    // The conversion block is counted in file frames, 131072 / 2 = 65536, but the caller's buffer
    // in view frames of one byte, 131072. Filling one buffer therefore takes two passes.
    EXPECT_EQ(s->convFrames, 65536u);
    EXPECT_EQ(s->framesPerBuffer, 0x20000u);
    KvAudioStream_Close(s);
}

TEST(StreamOpen, ScaledFloatViewGetsReciprocalFactors) {
    Document doc(10, 2);
    // With bits 0, a scaled float view maps the 16-bit range to about -1 to 1: reading multiplies
    // by 1/32768 and writing by 32768.
    AUDIOSTREAM* s = open_stream(doc.pcm, 0, KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->viewAttribs.bits, 0u);
    ASSERT_NE(s->readScaleRef, nullptr);
    EXPECT_DOUBLE_EQ(*s->readScaleRef, 1.0 / 32768.0);
    EXPECT_DOUBLE_EQ(*s->writeScaleRef, 32768.0);
    KvAudioStream_Close(s);

    // Asking for 16 bits with the same flags leaves both factors null, so the values are not
    // scaled.
    s = open_stream(doc.pcm, 16, KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->readScaleRef, nullptr);
    EXPECT_EQ(s->writeScaleRef, nullptr);
    KvAudioStream_Close(s);
}

TEST(StreamOpen, BadRequestsFailWithTheirCodesAndLeaveNoStream) {
    Document doc(10, 2);
    // The pointer starts out non-null, and is never dereferenced, so that the null checks prove a
    // failed open clears it.
    AUDIOSTREAM* s = reinterpret_cast<AUDIOSTREAM*>(&doc);
    const AUDIOATTRIBS a16 = attribs(16, 0, 2);

    EXPECT_EQ(KvAudioStream_Open(&s, &doc.pcm, 12, 0, 0, KV_STREAM_READ), KVERR_UNSUPPORTED);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(KvAudioStream_Open(&s, &doc.pcm, 16, 0x30000, 0, KV_STREAM_READ), KVERR_UNSUPPORTED);
    EXPECT_EQ(KvAudioStream_OpenFile(&s, doc.dir.file("missing").c_str(), 0, 0, &a16, 0, 0, 0,
                                     KV_STREAM_READ),
              KVERR_OPEN);
    EXPECT_EQ(s, nullptr);
    const std::string created = doc.dir.file("created");
    // Creating without write access is refused, and the refusal must come before an empty file is
    // left on disk.
    EXPECT_EQ(KvAudioStream_OpenFile(&s, created.c_str(), 0, 0, &a16, 0, 0, 0, KV_STREAM_CREATE),
              KVERR_OPEN);
    EXPECT_FALSE(pf::file_exists(created.c_str()));
    // The 300-character name makes the path too long. The check below looks for a file under the
    // first 259 characters, which would appear if the path were cut instead of refused.
    const std::string tooLong = doc.dir.file(std::string(300, 'x'));
    EXPECT_EQ(KvAudioStream_OpenFile(&s, tooLong.c_str(), 0, 0, &a16, 0, 0, 0,
                                     KV_STREAM_CREATE | KV_STREAM_WRITE),
              KVERR_OPEN);
    EXPECT_FALSE(pf::file_exists(tooLong.substr(0, 259).c_str()));
    EXPECT_EQ(doc.pcm.streams, nullptr);
    EXPECT_EQ(KvAudioStream_Close(nullptr), KVERR_WRITE);
}

// Channel counts from a damaged header: a frame bigger than a 128 KiB block (conversion passes
// of 0 frames would never end) or one whose byte count overflows 32 bits (a window indexed past
// its buffer) is refused.
TEST(StreamOpen, FramesThatDoNotFitABlockAreRefused) {
    klv::test::TempDir dir;
    const std::string path = dir.file("plain.raw");
    write_file_bytes(path, std::vector<uint8_t>(64, 0));
    struct Case {
        uint32_t bits, channels, viewBits;
    };
    // 65537 channels of 2 bytes are 131074 bytes, 2 more than a block. 0x80000001 channels of 2
    // bytes wrap to 2 in 32 bits, and 0x40000001 channels of 4 bytes wrap to 4, so a check made on
    // the wrapped product would let them through. In the fourth case it is the 16-bit view that
    // wraps, not the 8-bit file.
    const Case cases[] = {{16, 65537, 8},
                          {16, 65537, 16},
                          {16, 0x80000001u, 16},
                          {8, 0x80000001u, 16},
                          {32, 0x40000001u, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " " << c.channels << " " << c.viewBits);
        AUDIOATTRIBS file{};
        KvAudio_InitAttribs(&file, sizeof(file), 0, 0, 44100, c.bits, c.channels);
        AUDIOSTREAM* s = nullptr;
        EXPECT_EQ(KvAudioStream_OpenFile(&s, path.c_str(), 0, 10, &file, c.viewBits, 0,
                                         KV_VIEW_START, KV_STREAM_READWRITE),
                  KVERR_UNSUPPORTED);
        EXPECT_EQ(s, nullptr);
    }
    Document doc(10, 1);
    doc.pcm.channels = 65537;
    AUDIOSTREAM* s = nullptr;
    EXPECT_EQ(KvAudioStream_Open(&s, &doc.pcm, 8, 0, 0, KV_STREAM_READ), KVERR_UNSUPPORTED);
    EXPECT_EQ(doc.pcm.streams, nullptr);
    // 65536 channels of 2 bytes fill the block exactly, so this is the largest count accepted for
    // 16 bits, and the window holds a single frame.
    doc.pcm.channels = 65536;
    ASSERT_EQ(KvAudioStream_Open(&s, &doc.pcm, 16, 0, KV_VIEW_START, KV_STREAM_READ), 0);
    EXPECT_EQ(s->windowFrames, 1u);
    KvAudioStream_Close(s);
}

TEST(StreamOpen, CreateWritesTheZeroHeader) {
    klv::test::TempDir dir;
    const std::string path = dir.file("new.tmp");
    const AUDIOATTRIBS a16 = attribs(16, 0, 1);
    AUDIOSTREAM* s = nullptr;
    // The third argument is the data offset: creation fills those 20 bytes with zeros, and samples
    // are written after them.
    ASSERT_EQ(KvAudioStream_OpenFile(&s, path.c_str(), 20, 0, &a16, 0, 0, 0,
                                     KV_STREAM_CREATE | KV_STREAM_READWRITE),
              0);
    const int16_t samples[] = {1, 2, 3};
    uint32_t put = 0;
    EXPECT_EQ(KvAudioStream_Write(s, samples, 3, &put), 0);
    EXPECT_EQ(put, 3u);
    EXPECT_EQ(KvAudioStream_GetLength(s), 3u);
    KvAudioStream_Close(s);
    const std::vector<uint8_t> bytes = read_file_bytes(path);
    // 20 header bytes and three 2-byte samples make 26. The samples are stored low byte first, so
    // bytes 20 and 24 hold the 1 and the 3.
    ASSERT_EQ(bytes.size(), 26u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), std::vector<uint8_t>(20, 0));
    EXPECT_EQ(bytes[20], 1);
    EXPECT_EQ(bytes[24], 3);
}

TEST(StreamOpen, LastCloseOfDeletingStreamsRemovesTheFile) {
    Document doc(10, 2);
    AUDIOSTREAM* a = open_stream(doc.pcm, 16, 0, 0, KV_STREAM_READ | KV_STREAM_DELETE);
    AUDIOSTREAM* b = open_stream(doc.pcm, 16, 0, 0, KV_STREAM_READ | KV_STREAM_DELETE);
    // The first close must leave the file in place because b still has it open; it goes only with
    // the last stream.
    KvAudioStream_Close(a);
    EXPECT_TRUE(pf::file_exists(doc.path.c_str()));
    KvAudioStream_Close(b);
    EXPECT_FALSE(pf::file_exists(doc.path.c_str()));
}

TEST(StreamOpen, CloseEmptiesTheDocumentCacheWindow) {
    Document doc(10, 2);
    // The window is set by hand to cover all 10 stereo frames, bytes 0 to 39. Closing must mark it
    // empty so that the next sample read loads from the file instead of trusting bytes a stream
    // may have changed.
    doc.pcm.cacheFirst = 0;
    doc.pcm.cacheLast = 39;
    KvAudioStream_Close(open_stream(doc.pcm));
    EXPECT_EQ(doc.pcm.cacheFirst, KV_CACHE_EMPTY);
    EXPECT_EQ(doc.pcm.cacheLast, KV_CACHE_EMPTY);
}

TEST(StreamOpen, MetricsAndQueries) {
    Document doc(77, 2);
    AUDIOSTREAM* s = open_stream(doc.pcm, 8, KV_FLAG_UNSIGNED8, KV_VIEW_START);
    ASSERT_NE(s, nullptr);
    // Metrics 10 to 13 give the file's flags, rate, bits and channels, and 20 to 23 the same for
    // the view. Metric 2 matches a 0x20000-byte block divided by the 2-byte view frame, and metric
    // 3 is the length in frames.
    const std::pair<uint32_t, uint32_t> metrics[] = {{1, 2},     {2, 0x10000}, {3, 77},  {4, 0},
                                                     {10, 0},    {11, 44100},  {12, 16}, {13, 2},
                                                     {20, 0x10}, {21, 44100},  {22, 8},  {23, 2}};
    for (const auto& [index, value] : metrics) {
        EXPECT_EQ(KvAudioStream_GetMetric(s, index), value) << index;
    }
    EXPECT_EQ(KvAudioStream_GetMetric(nullptr, 1), 0u);

    AUDIOVIEW* view = nullptr;
    EXPECT_EQ(KvAudioStream_GetView(s, &view), 0);
    EXPECT_EQ(view, &s->view);
    // Opening with a view mode sets up the window but loads nothing into it.
    EXPECT_EQ(view->first, KV_VIEW_EMPTY);
    EXPECT_EQ(view->frameBytes, 2u);

    AUDIOATTRIBS out{};
    // Twenty bytes reach past the flags but stop before the bit depth, which keeps the zero it was
    // initialized with.
    EXPECT_EQ(KvAudioStream_GetAttribs(s, &out, 20), 0);
    EXPECT_EQ(out.size, 20u);
    EXPECT_EQ(out.bits, 0u) << "bytes past the size stay untouched";
    EXPECT_EQ(out.flags, 0x10u);
    EXPECT_EQ(KvAudioStream_GetAttribs(nullptr, &out, 48), KVERR_WRITE);

    EXPECT_EQ(KvAudioStream_Insert(s, 0, 0, 0), KVERR_UNSUPPORTED);
    EXPECT_EQ(KvAudioStream_Delete(s, 0, 0), KVERR_UNSUPPORTED);
    EXPECT_EQ(KvAudioStream_Revert(s), KVERR_UNSUPPORTED);
    EXPECT_EQ(KvAudioStream_LockRegion(s, 0, 0, 0), KVERR_UNSUPPORTED);
    EXPECT_EQ(KvAudioStream_UnlockRegion(s, 0, 0, 0), KVERR_UNSUPPORTED);
    EXPECT_EQ(KvAudioStream_Stat(s, nullptr, 0), KVERR_UNSUPPORTED);
    KvAudioStream_Close(s);

    s = open_stream(doc.pcm);
    // This stream was opened without a view mode. The pointer still holds the address inside the
    // stream closed above, so the failing call has to reset it to null.
    EXPECT_EQ(KvAudioStream_GetView(s, &view), KVERR_UNSUPPORTED);
    EXPECT_EQ(view, nullptr);
    KvAudioStream_Close(s);
}

TEST(StreamBuffers, SlotsAreLimitedAndReleasedOnlyToTheirStream) {
    Document doc(10, 2);
    AUDIOSTREAM* a = open_stream(doc.pcm);
    AUDIOSTREAM* b = open_stream(doc.pcm);
    void* buffers[8] = {};
    for (void*& buffer : buffers) {
        buffer = KvAudioStream_GetBuffer(a, 16);
        ASSERT_NE(buffer, nullptr);
    }
    // The eight slots are all taken, so a ninth request fails.
    EXPECT_EQ(KvAudioStream_GetBuffer(a, 16), nullptr);
    // Release returns null on success and hands the pointer back when the stream does not own it,
    // so a call on the wrong stream leaves the slot taken.
    EXPECT_EQ(KvAudioStream_ReleaseBuffer(b, buffers[3]), buffers[3]);
    EXPECT_EQ(KvAudioStream_ReleaseBuffer(a, buffers[3]), nullptr);
    EXPECT_EQ(KvAudioStream_ReleaseBuffer(a, nullptr), nullptr);
    EXPECT_NE(KvAudioStream_GetBuffer(a, 16), nullptr) << "the released slot is free again";

    // All eight slots are in use again at this point, so a buffer from AllocBuffer must not need
    // one.
    void* own = KvAudioStream_AllocBuffer(a, 10);
    EXPECT_NE(own, nullptr);
    EXPECT_EQ(KvAudioStream_FreeBuffer(a, own), 0);
    EXPECT_EQ(KvAudioStream_FreeBuffer(a, nullptr), 0);
    // A slot block freed directly is not freed again at close (the sanitizer build checks this).
    EXPECT_EQ(KvAudioStream_FreeBuffer(a, buffers[0]), 0);
    // Slot buffers that were not released are freed by the close.
    KvAudioStream_Close(a);
    KvAudioStream_Close(b);
}

TEST(StreamBuffers, OpenBuffersHandsOutBuffersOrFailsWhole) {
    Document doc(10, 2);
    AUDIOSTREAM* s = nullptr;
    void* buffers[9] = {};
    ASSERT_EQ(KvAudioStream_OpenBuffers(&s, &doc.pcm, 16, 0, 0, KV_STREAM_READ, buffers, 2, 0), 0);
    EXPECT_NE(buffers[0], nullptr);
    EXPECT_NE(buffers[1], nullptr);
    KvAudioStream_Close(s);

    // Nine buffers exceed the eight slots, so the whole open fails: the stream is taken off the
    // document again, and the array entry left from the first open is cleared.
    EXPECT_EQ(KvAudioStream_OpenBuffers(&s, &doc.pcm, 16, 0, 0, KV_STREAM_READ, buffers, 9, 4),
              KVERR_NOMEM);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(doc.pcm.streams, nullptr);
    EXPECT_EQ(buffers[0], nullptr);
}

// Every allocation an open makes is made to fail in turn: each failure gives -8 and leaves no
// stream, no open file and no block behind (the sanitizer build reports leaks).
TEST(StreamOpen, EveryFailedAllocationGivesNoMemory) {
    Document doc(1000, 2);
    const AUDIOATTRIBS a16 = attribs(16, 0, 2);
    const std::string created = doc.dir.file("created.tmp");
    struct Case {
        const char* name;
        int32_t (*open)(Document&, const std::string&, const AUDIOATTRIBS&, AUDIOSTREAM**);
    };
    // The three cases take different allocation paths: a converting view with a window, an open
    // that also hands out three buffers, and a new file with a 2536-byte header.
    const Case cases[] = {
        {"document, converted, windowed",
         [](Document& d, const std::string&, const AUDIOATTRIBS&, AUDIOSTREAM** out) {
             return KvAudioStream_Open(out, &d.pcm, 8, KV_FLAG_UNSIGNED8, KV_VIEW_CENTRE,
                                       KV_STREAM_READWRITE);
         }},
        {"document with buffers",
         [](Document& d, const std::string&, const AUDIOATTRIBS&, AUDIOSTREAM** out) {
             // The array may go out of scope at the return because the buffers belong to the
             // stream and are freed when it is closed.
             void* buffers[3] = {};
             return KvAudioStream_OpenBuffers(out, &d.pcm, 0, KV_TYPE_FLOAT64, KV_VIEW_END,
                                              KV_STREAM_READ, buffers, 3, 0);
         }},
        {"created file with header",
         [](Document&, const std::string& path, const AUDIOATTRIBS& a, AUDIOSTREAM** out) {
             return KvAudioStream_OpenFile(out, path.c_str(), 2536, 0, &a, 24, KV_FLAG_PACKED24,
                                           KV_VIEW_START, KV_STREAM_CREATE | KV_STREAM_WRITE);
         }},
    };
    // The baseline is taken before any stream is opened, so a descriptor kept by a failed open
    // shows up as a higher count.
    const size_t descriptors = open_descriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = false;
        // n rises until it exceeds the number of allocations the open makes; that round succeeds
        // and ends the loop.
        for (uint32_t n = 1; n < 50 && !opened; ++n) {
            pf::FaultPlanScope scope;
            pf::fault_fail_allocation(n);
            AUDIOSTREAM* s = reinterpret_cast<AUDIOSTREAM*>(&doc);
            const int32_t result = c.open(doc, created, a16, &s);
            if (result == 0) {
                opened = true;
                // Success at n means that failing allocations 1 to n - 1 each stopped the open, so
                // n above 2 shows that it makes at least two.
                EXPECT_GT(n, 2u) << "an open allocates at least record and buffers";
                KvAudioStream_Close(s);
            } else {
                EXPECT_EQ(result, KVERR_NOMEM) << "allocation " << n;
                EXPECT_EQ(s, nullptr);
            }
            EXPECT_EQ(doc.pcm.streams, nullptr);
            EXPECT_EQ(open_descriptors(), descriptors);
        }
        // Fails the case if 49 rounds passed without a successful open, since later allocations
        // would then have gone untested.
        EXPECT_TRUE(opened);
    }
}

} // namespace
