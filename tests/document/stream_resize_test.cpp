// Resizing, channel access and reinterpretation, copying between streams, cloning.
#include <gtest/gtest.h>

#include <vector>

#include "platform/fault_plan.h"
#include "platform/files.h"
#include "stream_fixture.h"

namespace {

using namespace klv::test;
namespace pf = klv::platform;

// An odd sample count shows the rounding: 1001 mono samples hold 500 whole stereo frames, so the
// counts drop the last sample (500 * 2 = 1000) and going back to mono yields 1000 frames, not
// 1001.
TEST(StreamChannels, ReinterpretsTheDataWithAnotherChannelCount) {
    Document doc(1001, 1);
    AUDIOSTREAM* s = open_stream(doc.pcm);
    KvAudioStream_Seek(s, 7, KV_SEEK_SET, nullptr);
    EXPECT_EQ(KvAudioStream_PrestoChangoChannels(s, 2), 0);
    EXPECT_EQ(doc.pcm.channels, 2u);
    EXPECT_EQ(doc.pcm.frames, 500u);
    EXPECT_EQ(doc.pcm.samples, 1000u);
    // The seek to frame 7 counted mono frames, so that position has no meaning after the change;
    // it goes back to 0.
    EXPECT_EQ(s->position, 0u);
    // A stereo frame of 16-bit samples takes 2 * 2 = 4 bytes, and 0x8000 such frames fill 128 KiB.
    EXPECT_EQ(KvAudioStream_GetMetric(s, 1), 4u);
    EXPECT_EQ(KvAudioStream_GetMetric(s, 2), 0x8000u);
    int16_t frame[2] = {};
    // Stereo frame 3 begins at sample 3 * 2 = 6, so its two channels are the former mono frames 6
    // and 7.
    KvAudioStream_Seek(s, 3, KV_SEEK_SET, nullptr);
    KvAudioStream_Read(s, frame, 1, nullptr);
    EXPECT_EQ(frame[0], pattern(6, 0));
    EXPECT_EQ(frame[1], pattern(7, 0));
    EXPECT_EQ(KvAudioStream_PrestoChangoChannels(s, 2), 0);
    EXPECT_EQ(KvAudioStream_PrestoChangoChannels(s, 1), 0);
    EXPECT_EQ(doc.pcm.frames, 1000u);
    EXPECT_EQ(doc.pcm.channels, 1u);
    // The file still holds 1001 samples of 2 bytes, including the one the document no longer
    // counts.
    EXPECT_EQ(doc.file_size(), kDataOffset + 2002u) << "the file is not touched";
}

// The grounds for refusal are set up one after another: a stream without write access, a second
// open stream, a bad channel count, and a stream with a sample window. The document's counts must
// survive them all.
TEST(StreamChannels, ReinterpretationNeedsALoneWritableStreamWithoutWindow) {
    Document doc(100, 2);
    AUDIOSTREAM* reader = open_stream(doc.pcm, 16, 0, 0, KV_STREAM_READ);
    EXPECT_EQ(KvAudioStream_PrestoChangoChannels(reader, 1), KVERR_ACCESS);
    AUDIOSTREAM* writer = open_stream(doc.pcm);
    EXPECT_EQ(KvAudioStream_PrestoChangoChannels(writer, 1), KVERR_UNSUPPORTED);
    // With the reader gone the writer is alone and has no window, so the two refusals below come
    // from the channel counts 0 and 3.
    KvAudioStream_Close(reader);
    EXPECT_EQ(KvAudioStream_PrestoChangoChannels(writer, 0), KVERR_UNSUPPORTED);
    EXPECT_EQ(KvAudioStream_PrestoChangoChannels(writer, 3), KVERR_UNSUPPORTED);
    KvAudioStream_Close(writer);
    AUDIOSTREAM* windowed = open_stream(doc.pcm, 16, 0, KV_VIEW_START);
    EXPECT_EQ(KvAudioStream_PrestoChangoChannels(windowed, 1), KVERR_UNSUPPORTED);
    EXPECT_EQ(doc.pcm.channels, 2u);
    EXPECT_EQ(doc.pcm.frames, 100u);
}

TEST(StreamChannels, ReadAndWriteOneChannel) {
    Document doc(10, 2);
    AUDIOSTREAM* s = open_stream(doc.pcm);
    std::vector<int16_t> one(8);
    uint32_t moved = 0;
    // Four frames remain after frame 6 of 10, so a request for 8 succeeds and reports 4.
    KvAudioStream_Seek(s, 6, KV_SEEK_SET, nullptr);
    EXPECT_EQ(KvAudioStream_ReadChannel(s, 1, one.data(), 8, &moved), 0);
    EXPECT_EQ(moved, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(one[i], pattern(6 + i, 1));
    }
    EXPECT_EQ(KvAudioStream_ReadChannel(s, 2, one.data(), 8, &moved), KVERR_UNSUPPORTED);
    // A null stream gives KVERR_WRITE even for a read.
    EXPECT_EQ(KvAudioStream_ReadChannel(nullptr, 0, one.data(), 8, &moved), KVERR_WRITE);

    const std::vector<int16_t> left = {11, 12, 13, 14};
    // Writing four frames from frame 8 of 10 covers both cases: frames 8 and 9 exist and must keep
    // their right channel, while frames 10 and 11 are new and get 0 there.
    KvAudioStream_Seek(s, 8, KV_SEEK_SET, nullptr);
    EXPECT_EQ(KvAudioStream_WriteChannel(s, 0, left.data(), 4, &moved), 0);
    EXPECT_EQ(moved, 4u);
    EXPECT_EQ(doc.pcm.frames, 12u);
    const std::vector<int16_t> file = doc.file_samples();
    // Sample 14 is frame 7, left channel. Starting one frame before the write shows that the frame
    // in front of it is unchanged.
    const std::vector<int16_t> tail(file.begin() + 14, file.end());
    EXPECT_EQ(tail, (std::vector<int16_t>{pattern(7, 0), pattern(7, 1), 11, pattern(8, 1), 12,
                                          pattern(9, 1), 13, 0, 14, 0}));
    EXPECT_EQ(KvAudioStream_WriteChannel(s, 5, left.data(), 4, &moved), KVERR_UNSUPPORTED);
}

TEST(StreamSize, ShrinkKeepsTheFileAndMovesEarlierPositions) {
    Document doc(200, 2);
    AUDIOSTREAM* s = open_stream(doc.pcm);
    KvAudioStream_Seek(s, 50, KV_SEEK_SET, nullptr);
    EXPECT_EQ(KvAudioStream_SetSize(s, 100), 0);
    EXPECT_EQ(doc.pcm.frames, 100u);
    EXPECT_EQ(doc.pcm.samples, 200u);
    // The position was 50, before the new end, and is moved up to that end. Position 180 below
    // already lies past the new end of 0 and stays where it is.
    EXPECT_EQ(s->position, 100u);
    KvAudioStream_Seek(s, 180, KV_SEEK_SET, nullptr);
    EXPECT_EQ(KvAudioStream_SetSize(s, 0), 0);
    EXPECT_EQ(s->position, 180u);
    EXPECT_EQ(doc.pcm.frames, 0u);
    EXPECT_EQ(doc.pcm.samples, 0u);
    // Shrinking lowers the document's counts but does not cut the file: 200 stereo frames of 4
    // bytes are still there.
    EXPECT_EQ(doc.file_size(), kDataOffset + 800u);
    EXPECT_EQ(KvAudioStream_SetSize(s, 0), 0);
}

// A dirty window must not bring back frames cut off by a shrink when it is written back.
TEST(StreamSize, ShrinkTrimsWindows) {
    Document doc(300, 1);
    AUDIOSTREAM* beyond = open_stream(doc.pcm, 16, 0, KV_VIEW_START);
    AUDIOSTREAM* across = open_stream(doc.pcm, 16, 0, KV_VIEW_START);
    // The order of these two calls matters. This one loads frames 200..299 first, so the window
    // loaded for frame 100 is clipped to 100..199. The other way round, one window would hold both
    // frames.
    KvAudioStream_SetSample_X(beyond, 200, 0, 7);
    KvAudioStream_SetSample_X(across, 100, 0, 9);
    ASSERT_EQ(beyond->view.first, 200u);
    ASSERT_EQ(across->view.first + across->view.count, 200u);
    EXPECT_EQ(KvAudioStream_SetSize(across, 150), 0);
    // The cut at 150 leaves frames 100..149 in this window. Frame 100 is among them, so the window
    // stays dirty and its change is written at close.
    EXPECT_EQ(across->view.count, 50u);
    EXPECT_EQ(across->view.dirty, 1u);
    // This window lay wholly past the cut. It is emptied and loses its dirty mark, so closing the
    // stream cannot write frame 200.
    EXPECT_EQ(beyond->view.count, 0u);
    EXPECT_EQ(beyond->view.dirty, 0u);
    KvAudioStream_Close(across);
    KvAudioStream_Close(beyond);
    EXPECT_EQ(doc.pcm.frames, 150u);
    EXPECT_EQ(doc.file_sample(100, 0), 9);
    EXPECT_EQ(doc.file_sample(200, 0), pattern(200, 0));
}

// Silence in an unsigned 8-bit view is 0x80, which must reach the 16-bit file as 0. The size is
// large enough to need several conversion passes.
TEST(StreamSize, GrowAppendsSilenceOfTheViewFormat) {
    Document doc(10, 2);
    AUDIOSTREAM* s = open_stream(doc.pcm, 8, KV_FLAG_UNSIGNED8);
    KvAudioStream_Seek(s, 3, KV_SEEK_SET, nullptr);
    EXPECT_EQ(KvAudioStream_SetSize(s, 150000), 0);
    EXPECT_EQ(doc.pcm.frames, 150000u);
    EXPECT_EQ(s->position, 3u);
    const std::vector<int16_t> file = doc.file_samples();
    ASSERT_EQ(file.size(), 300000u);
    EXPECT_EQ(file[19], pattern(9, 1));
    // The first ten stereo frames are samples 0..19, so the appended silence starts at sample 20.
    for (size_t i = 20; i < file.size(); ++i) {
        ASSERT_EQ(file[i], 0) << i;
    }
    for (void* buffer : s->buffers) {
        EXPECT_EQ(buffer, nullptr) << "the silence buffer is released";
    }
}

TEST(StreamSize, GrowStopsWhereTheDiskIsFull) {
    Document doc(10, 1);
    AUDIOSTREAM* s = open_stream(doc.pcm);
    pf::FaultPlanScope scope;
    pf::fault_disk_full(2000);
    // Room for 2000 bytes takes 1000 mono 16-bit frames, giving 10 + 1000. Running out of space
    // still returns 0, so a caller has to look at the frame count to learn how far the growth got.
    EXPECT_EQ(KvAudioStream_SetSize(s, 100000), 0);
    EXPECT_EQ(doc.pcm.frames, 1010u);
    pf::fault_plan_clear();
    pf::fault_fail_nth(pf::FileOp::write, 1);
    // A write that fails outright is reported, and the length keeps its last value.
    EXPECT_EQ(KvAudioStream_SetSize(s, 100000), KVERR_WRITE);
    EXPECT_EQ(doc.pcm.frames, 1010u);
}

TEST(StreamCopy, ConvertsBetweenViewFormats) {
    Document source(300, 2);
    Document target(0, 2, "target.tmp");
    AUDIOSTREAM* from = open_stream(source.pcm, 16, 0, 0, KV_STREAM_READ);
    AUDIOSTREAM* to = open_stream(target.pcm, 8, KV_FLAG_UNSIGNED8);
    uint32_t got = 0;
    uint32_t put = 0;
    EXPECT_EQ(KvAudioStream_CopyTo(from, to, 400, &got, &put), 0);
    EXPECT_EQ(got, 300u);
    EXPECT_EQ(put, 300u);
    EXPECT_EQ(target.pcm.frames, 300u);
    const std::vector<int16_t> file = target.file_samples();
    for (uint32_t i = 0; i < 600; ++i) {
        // The samples pass through 8 bits on their way, so the low byte is lost: 0x1234 would
        // arrive as 0x1200.
        ASSERT_EQ(file[i], static_cast<int16_t>(pattern(i / 2, i % 2) & 0xFF00)) << i;
    }
    for (void* buffer : to->buffers) {
        EXPECT_EQ(buffer, nullptr);
    }

    // Two 16-bit views need no conversion, so this copy brings the low bytes back in the frames it
    // overwrites.
    AUDIOSTREAM* same = open_stream(target.pcm);
    KvAudioStream_Seek(from, 0, KV_SEEK_SET, nullptr);
    EXPECT_EQ(KvAudioStream_CopyTo(from, same, 10, &got, &put), 0);
    EXPECT_EQ(target.file_sample(9, 1), pattern(9, 1));
}

// The channel check comes before the first read: the source stays at frame 0, and the preset 5 in
// got is replaced by 0.
TEST(StreamCopy, DifferentChannelCountsAreRefusedWithoutReading) {
    Document mono(10, 1);
    Document stereo(10, 2, "stereo.tmp");
    AUDIOSTREAM* from = open_stream(mono.pcm);
    AUDIOSTREAM* to = open_stream(stereo.pcm);
    uint32_t got = 5;
    EXPECT_EQ(KvAudioStream_CopyTo(from, to, 10, &got, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(from->position, 0u);
}

TEST(StreamClone, SameDocumentOtherViewSamePosition) {
    Document doc(100, 2);
    AUDIOSTREAM* s = nullptr;
    ASSERT_EQ(KvAudioStream_OpenFile(&s, doc.path.c_str(), 0, 0, nullptr, 0, 0, 0, 0),
              KVERR_UNSUPPORTED);
    // A stream that created the document's file: its clone opens the same file, not a new one.
    ASSERT_EQ(KvAudioStream_Open(&s, &doc.pcm, 16, 0, 0, KV_STREAM_CREATE | KV_STREAM_READWRITE),
              0);
    // The stream has just created the file, so the frame count is set to 0 by hand before the
    // write below builds it up to 100.
    doc.pcm.frames = 0;
    std::vector<int16_t> samples(200, 3);
    KvAudioStream_Write(s, samples.data(), 100, nullptr);
    AUDIOSTREAM* clone = nullptr;
    ASSERT_EQ(KvAudioStream_Clone(s, 8, KV_FLAG_UNSIGNED8, KV_VIEW_START, &clone), 0);
    EXPECT_EQ(clone->position, 100u);
    EXPECT_EQ(clone->viewAttribs.bits, 8u);
    // The clone takes over read and write access but not the create flag.
    EXPECT_EQ(clone->mode, KV_STREAM_READWRITE);
    EXPECT_EQ(doc.pcm.streams, clone);
    EXPECT_EQ(doc.file_size(), kDataOffset + 400u);
    // The stored value 3 has a high byte of 0, which is the midpoint 0x80 in the unsigned 8-bit
    // view.
    EXPECT_EQ(KvAudioStream_GetSample_X(clone, 10, 0, nullptr), 0x80);

    klv::test::TempDir dir;
    const AUDIOATTRIBS a16 = attribs(16, 0, 1);
    AUDIOSTREAM* plain = nullptr;
    ASSERT_EQ(KvAudioStream_OpenFile(&plain, dir.file("p").c_str(), 0, 0, &a16, 0, 0, 0,
                                     KV_STREAM_CREATE | KV_STREAM_WRITE | KV_STREAM_DELETE),
              0);
    // A stream opened on a plain file has no document to clone from. The out pointer still holds
    // the earlier clone, and the refusal must set it to null.
    EXPECT_EQ(KvAudioStream_Clone(plain, 0, 0, 0, &clone), KVERR_UNSUPPORTED);
    EXPECT_EQ(clone, nullptr);
    KvAudioStream_Close(plain);
    EXPECT_FALSE(klv::platform::file_exists(dir.file("p").c_str()));
}

} // namespace
