// Single-sample and single-frame access through sample windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/fault_plan.h"
#include "stream_fixture.h"

namespace {

using namespace klv::test;
namespace pf = klv::platform;

// W = 65536 for a mono 16-bit view; the three placements and the clipping at the end.
TEST(StreamWindow, PlacementByViewMode) {
    // A centred window starts 32767 frames before the request: 100000 - 32767 = 67233. The unknown
    // mode 0x7F is placed the same way. Near the start a window slides to frame 0 and keeps its
    // full length (0..65535); near the end it is cut short (167223..199999).
    Document doc(200000, 1);
    struct Case {
        uint32_t viewMode, frame, first, last;
    };
    const Case cases[] = {{KV_VIEW_CENTRE, 100000, 67233, 132768},
                          {0x7F, 100000, 67233, 132768},
                          {KV_VIEW_START, 100000, 100000, 165535},
                          {KV_VIEW_END, 100000, 34465, 100000},
                          {KV_VIEW_END, 10, 0, 65535},
                          {KV_VIEW_CENTRE, 199990, 167223, 199999},
                          {KV_VIEW_START, 199990, 199990, 199999}};
    for (const Case& c : cases) {
        AUDIOSTREAM* s = open_stream(doc.pcm, 16, 0, c.viewMode);
        ASSERT_EQ(s->windowFrames, 65536u);
        // The preset 1 shows that a successful call writes 0 here and does not leave the variable
        // alone.
        int32_t error = 1;
        EXPECT_EQ(KvAudioStream_GetSample_X(s, c.frame, 0, &error), pattern(c.frame, 0));
        EXPECT_EQ(error, 0);
        EXPECT_EQ(s->view.first, c.first) << c.viewMode << " " << c.frame;
        EXPECT_EQ(s->view.first + s->view.count - 1, c.last) << c.viewMode << " " << c.frame;
        // Loading a window moves the stream's own position to the frame after the window, so
        // callers that mix sample access with Read or Write have to seek again.
        EXPECT_EQ(s->position, c.last + 1);
        // Closing here keeps this window from clipping or serving the next case.
        KvAudioStream_Close(s);
    }
}

// A frame of 128 KiB leaves a window of one frame: every placement holds the requested frame.
TEST(StreamWindow, OneFrameWindowsHoldTheRequestedFrame) {
    Document doc(6, 65536);
    for (const uint32_t viewMode : {KV_VIEW_START, KV_VIEW_END, KV_VIEW_CENTRE}) {
        SCOPED_TRACE(viewMode);
        AUDIOSTREAM* s = open_stream(doc.pcm, 16, 0, viewMode, KV_STREAM_READ);
        ASSERT_EQ(s->windowFrames, 1u);
        // First, middle and last frame; channel 65535 is the last sample of the frame, so the
        // whole 128 KiB must have been loaded.
        for (const uint32_t frame : {0u, 3u, 5u}) {
            int32_t error = 1;
            EXPECT_EQ(KvAudioStream_GetSample_X(s, frame, 65535, &error), pattern(frame, 65535));
            EXPECT_EQ(error, 0);
            EXPECT_EQ(s->view.first, frame);
            EXPECT_EQ(s->view.count, 1u);
        }
        KvAudioStream_Close(s);
    }
}

// Streams on one document share their loaded frames. A request is looked up in the other streams'
// windows first, and a new window stops before a range that is already held, so that a changed
// sample does not end up in two copies.
TEST(StreamWindow, OtherStreamsWindowsAreUsedAndAvoided) {
    Document doc(200000, 1);
    AUDIOSTREAM* x = open_stream(doc.pcm, 16, 0, KV_VIEW_START);
    AUDIOSTREAM* y = open_stream(doc.pcm, 16, 0, KV_VIEW_CENTRE);
    KvAudioStream_GetSample_X(x, 120000, 0, nullptr);
    ASSERT_EQ(x->view.first, 120000u);

    // Centred placement alone would give 67233..132768; x already holds the frames from 120000 on.
    KvAudioStream_GetSample_X(y, 100000, 0, nullptr);
    EXPECT_EQ(y->view.first, 67233u);
    EXPECT_EQ(y->view.first + y->view.count - 1, 119999u) << "clipped before x's window";

    {
        pf::FaultPlanScope scope;
        // With the next file read set to fail, a correct value can only come from memory.
        pf::fault_fail_nth(pf::FileOp::read, 1);
        int32_t error = 1;
        EXPECT_EQ(KvAudioStream_GetSample_X(y, 130000, 0, &error), pattern(130000, 0));
        EXPECT_EQ(error, 0) << "served from x's window without reading the file";
        EXPECT_EQ(KvAudioStream_SetSample_X(y, 130000, 0, -5), 0);
    }
    // The change made through y went into x's window, so x carries the dirty mark and writes the
    // sample back when it closes.
    EXPECT_EQ(x->view.dirty, 1u);
    EXPECT_EQ(y->view.dirty, 0u);
    EXPECT_EQ(KvAudioStream_GetSample_X(x, 130000, 0, nullptr), -5);
    KvAudioStream_Close(x);
    EXPECT_EQ(doc.file_sample(130000, 0), -5);
}

// A failed get returns the view's silence, 128 for unsigned 8-bit and 0 for 16-bit. Either is also
// a valid sample, so the error value is what tells a failure apart. Frame 100 and channel 2 are
// each one past the end.
TEST(StreamWindow, FailuresGiveSilenceOfTheViewFormat) {
    Document doc(100, 2);
    AUDIOSTREAM* u8 = open_stream(doc.pcm, 8, KV_FLAG_UNSIGNED8, KV_VIEW_START);
    AUDIOSTREAM* i16 = open_stream(doc.pcm, 16, 0, KV_VIEW_START);
    AUDIOSTREAM* none = open_stream(doc.pcm);
    int32_t error = 0;
    EXPECT_EQ(KvAudioStream_GetSample_X(u8, 100, 0, &error), 128);
    EXPECT_EQ(error, KVERR_RANGE);
    EXPECT_EQ(KvAudioStream_GetSample_X(i16, 100, 0, &error), 0);
    EXPECT_EQ(error, KVERR_RANGE);
    EXPECT_EQ(KvAudioStream_GetSample_X(i16, 5, 2, &error), 0);
    EXPECT_EQ(error, KVERR_UNSUPPORTED);
    // This stream was opened without a window, and single-sample access needs one even for a valid
    // frame.
    EXPECT_EQ(KvAudioStream_GetSample_X(none, 5, 0, &error), 0);
    EXPECT_EQ(error, KVERR_UNSUPPORTED);
    EXPECT_EQ(KvAudioStream_SetSample_X(i16, 100, 0, 1), KVERR_RANGE);
    EXPECT_EQ(KvAudioStream_SetSample_X(i16, 5, 2, 1), KVERR_UNSUPPORTED);

    uint8_t cell[2] = {};
    // The caller's frame is filled with silence in both channels even though the call fails.
    EXPECT_EQ(KvAudioStream_GetSampleCell_X(u8, 200, cell), KVERR_RANGE);
    EXPECT_EQ(cell[0], 0x80);
    EXPECT_EQ(cell[1], 0x80);
    {
        pf::FaultPlanScope scope;
        pf::fault_fail_nth(pf::FileOp::read, 1);
        EXPECT_EQ(KvAudioStream_GetSample_X(i16, 5, 0, &error), 0);
        EXPECT_EQ(error, KVERR_READ);
        // After the failed load the window counts no frames, so a later call cannot take the
        // buffer's contents for loaded samples.
        EXPECT_EQ(i16->view.count, 0u);
    }
}

// Every integer view width decodes and encodes its own bytes.
TEST(StreamWindow, SampleWidthsOfPlainFiles) {
    struct Case {
        uint32_t bits, flags;
        std::vector<uint8_t> bytes;
        int32_t value;
    };
    // Bytes are little-endian: {0x00, 0x80} is 0x8000, or -32768. A 24-bit sample takes three
    // bytes when packed; otherwise it takes four, with the sign carried into the top byte.
    const Case cases[] = {
        {8, 0, {0xFF}, -1},
        {8, KV_FLAG_UNSIGNED8, {0xFF}, 255},
        {16, 0, {0x00, 0x80}, -32768},
        {24, KV_FLAG_PACKED24, {0x00, 0x00, 0x80}, -8388608},
        {24, KV_FLAG_PACKED24, {0xFF, 0xFF, 0x7F}, 8388607},
        {24, 0, {0x00, 0x00, 0x80, 0xFF}, -8388608},
        {32, 0, {0x01, 0x00, 0x00, 0x80}, INT32_MIN + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " " << c.flags);
        klv::test::TempDir dir;
        const std::string path = dir.file("plain.raw");
        // Four header bytes, then the sample twice.
        std::vector<uint8_t> bytes(4 + 2 * c.bytes.size(), 0xEE);
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + 4);
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + 4 + std::ssize(c.bytes));
        write_file_bytes(path, bytes);
        const AUDIOATTRIBS file = attribs(c.bits, c.flags, 1);
        AUDIOSTREAM* s = nullptr;
        // The data starts at byte 4, behind the header bytes, and is two frames long.
        ASSERT_EQ(KvAudioStream_OpenFile(&s, path.c_str(), 4, 2, &file, 0, c.flags, KV_VIEW_START,
                                         KV_STREAM_READWRITE),
                  0);
        int32_t error = 1;
        EXPECT_EQ(KvAudioStream_GetSample_X(s, 0, 0, &error), c.value);
        EXPECT_EQ(error, 0);
        // Frame 1 already holds these bytes. Writing the decoded value over it must reproduce them
        // exactly, so the file comparison below checks the encoder, the padding byte of wide
        // 24-bit samples and the untouched header.
        EXPECT_EQ(KvAudioStream_SetSample_X(s, 1, 0, c.value), 0);
        KvAudioStream_Close(s);
        EXPECT_EQ(read_file_bytes(path), bytes);
    }
}

TEST(StreamCells, FramesInTheCallersFormat) {
    Document doc(100, 2);
    AUDIOSTREAM* i16 = open_stream(doc.pcm, 16, 0, KV_VIEW_START);
    AUDIOSTREAM* u8 = open_stream(doc.pcm, 8, KV_FLAG_UNSIGNED8, KV_VIEW_START);
    int16_t frame[2] = {};
    EXPECT_EQ(KvAudioStream_GetSampleCell_X(i16, 40, frame), 0);
    EXPECT_EQ(frame[0], pattern(40, 0));
    EXPECT_EQ(frame[1], pattern(40, 1));
    const int16_t replacement[2] = {0x1200, -0x3400};
    EXPECT_EQ(KvAudioStream_SetSampleCell_X(i16, 41, replacement), 0);

    // u8 finds frame 41 in i16's window and gets it converted to its own 2-byte frame.
    uint8_t cell[4] = {0, 0, 0xAA, 0xAA};
    EXPECT_EQ(KvAudioStream_GetSampleCell_X(u8, 41, cell), 0);
    // 0x1200 has the high byte 0x12, and 0x12 ^ 0x80 = 0x92. -0x3400 is 0xCC00, and 0xCC ^ 0x80 =
    // 0x4C.
    EXPECT_EQ(cell[0], 0x92);
    EXPECT_EQ(cell[1], 0x4C);
    EXPECT_EQ(cell[2], 0xAA) << "nothing written past the caller's frame";
    const uint8_t back[2] = {0x80, 0x81};
    // The frame is converted back into i16's window: 0x80 becomes 0 and 0x81 becomes 0x100.
    EXPECT_EQ(KvAudioStream_SetSampleCell_X(u8, 41, back), 0);
    EXPECT_EQ(KvAudioStream_GetSample_X(i16, 41, 0, nullptr), 0);
    EXPECT_EQ(KvAudioStream_GetSample_X(i16, 41, 1, nullptr), 0x100);
    KvAudioStream_Close(u8);
    // The changed frame lives in this stream's window, so this close is what brings it to the
    // file.
    KvAudioStream_Close(i16);
    EXPECT_EQ(doc.file_sample(41, 1), 0x100);
}

} // namespace
