// Quick caches over a document.
#include <gtest/gtest.h>

#include "platform/fault_plan.h"
#include "stream_fixture.h"

namespace {

using namespace klv::test;
namespace pf = klv::platform;

TEST(QuickCache, BackwardWindowsEndAtTheRequestedFrame) {
    Document doc(1000, 2);
    QUICKCACHE qc{};
    ASSERT_NE(AllocQC(&doc.pcm, &qc, 1, 400), nullptr); // 100 stereo frames
    // With 1 as the third argument a window ends at the requested frame: 100 frames ending at 250
    // are frames 151 to 250, bytes 604 to 1003.
    EXPECT_EQ(GetSampleValueQC(&qc, 250, 1), pattern(250, 1));
    EXPECT_EQ(qc.first, 151u * 4);
    EXPECT_EQ(qc.last, 251u * 4 - 1);
    // Frame 60 misses that window, and 100 frames ending there would begin at frame -39, so the
    // start is clamped to 0 and the window keeps its full 400 bytes.
    EXPECT_EQ(GetSampleValueQC(&qc, 60, 0), pattern(60, 0));
    EXPECT_EQ(qc.first, 0u) << "a window cannot start before frame 0";
    EXPECT_EQ(qc.last, 399u);
    FreeQC(&qc);

    ASSERT_NE(AllocQC(&doc.pcm, &qc, 0, 400), nullptr);
    EXPECT_EQ(GetSampleValueQC(&qc, 250, 0), pattern(250, 0));
    EXPECT_EQ(qc.first, 250u * 4);
    // Frame 1000 is one past the last and channel 2 is one past the stereo pair; both read as 0.
    EXPECT_EQ(GetSampleValueQC(&qc, 1000, 0), 0);
    EXPECT_EQ(GetSampleValueQC(&qc, 5, 2), 0);
    FreeQC(&qc);
}

TEST(QuickCache, WritesGoBackOnFlushOrReload) {
    Document doc(1000, 1);
    ASSERT_EQ(CreateFileCache(&doc.pcm, 1024), 1);
    QUICKCACHE qc{};
    ASSERT_NE(AllocQC(&doc.pcm, &qc, 0, 0), nullptr);
    EXPECT_EQ(qc.capacity, 1024u) << "the document's cache size";
    EXPECT_STREQ(qc.pathCopy, doc.pcm.tempPath);
    EXPECT_EQ(SetSampleValueQC(&qc, 10, 0, 42), 1);
    EXPECT_EQ(qc.dirty, 1u);
    EXPECT_EQ(GetSampleValueQC(&qc, 10, 0), 42);
    EXPECT_EQ(GetSampleValue16(&doc.pcm, 10, 0, 0), pattern(10, 0))
        << "the document's cache is independent";
    // 1024 bytes hold 512 mono frames, so no window containing frame 10 reaches frame 900, and
    // this read must write the dirty window back before it reloads.
    EXPECT_EQ(GetSampleValueQC(&qc, 900, 0), pattern(900, 0));
    EXPECT_EQ(qc.dirty, 0u);
    EXPECT_EQ(doc.file_sample(10, 0), 42) << "written back by the reload";

    EXPECT_EQ(SetSampleValueQC(&qc, 901, 0, -42), 1);
    EXPECT_EQ(FlushBufferQC(&qc), 0);
    EXPECT_EQ(doc.file_sample(901, 0), -42);
    EXPECT_EQ(SetSampleValueQC(&qc, 1000, 0, 1), 0);
    FreeQC(&qc);
    EXPECT_EQ(qc.buffer, nullptr);
    EXPECT_EQ(qc.pathCopy, nullptr);
}

TEST(QuickCache, InitWritesTheDocumentCacheBack) {
    Document doc(100, 1);
    ASSERT_EQ(CreateFileCache(&doc.pcm, 1024), 1);
    // The value 77 sits only in the document's own cache here, so the quick cache can read it from
    // the file only if InitQCFromPCM flushes that cache first.
    SetSampleValue16(&doc.pcm, 3, 0, 77);
    QUICKCACHE qc{};
    ASSERT_NE(AllocQCNoPCM(&qc, 0), nullptr);
    EXPECT_EQ(qc.capacity, 0x20000u);
    EXPECT_EQ(InitQCFromPCM(&qc, &doc.pcm, 0, 0), 0);
    EXPECT_EQ(doc.file_sample(3, 0), 77);
    EXPECT_EQ(GetSampleValueQC(&qc, 3, 0), 77);
    FreeQC(&qc);
}

TEST(QuickCache, FailedAllocationsKeepNothing) {
    // Two rounds, because either of two allocations can fail; after both failures the struct must
    // still be accepted by the getter and by FreeQC.
    for (uint32_t n = 1; n <= 2; ++n) {
        QUICKCACHE qc{};
        {
            pf::FaultPlanScope scope;
            pf::fault_fail_allocation(n);
            EXPECT_EQ(AllocQCNoPCM(&qc, 0), nullptr);
        }
        EXPECT_EQ(qc.buffer, nullptr);
        EXPECT_EQ(qc.pathCopy, nullptr);
        EXPECT_EQ(GetSampleValueQC(&qc, 0, 0), 0);
        FreeQC(&qc);
    }
    FreeQC(nullptr);
}

} // namespace
