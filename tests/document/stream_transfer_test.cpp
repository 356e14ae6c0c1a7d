// Frame and byte transfers, seeking, conversion, faults and window coherence.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "document/stream_internal.h"
#include "platform/fault_plan.h"
#include "stream_fixture.h"

namespace {

using namespace klv::test;
namespace pf = klv::platform;

// Keeps the high byte and flips its top bit, without rounding: -32768 gives 0, 0 gives 0x80 and
// 32767 gives 0xFF. The tests use it as the expected result of the 16-bit to unsigned 8-bit
// conversion.
uint8_t to_u8(int16_t x) {
    return static_cast<uint8_t>(((x >> 8) & 0xFF) ^ 0x80);
}

TEST(StreamRead, ReadsFramesAndStopsAtTheEnd) {
    Document doc(100, 2);
    AUDIOSTREAM* s = open_stream(doc.pcm, 16, 0, 0, KV_STREAM_READ);
    std::vector<int16_t> buffer(40);
    uint32_t got = 0;
    ASSERT_EQ(KvAudioStream_Seek(s, 90, KV_SEEK_SET, nullptr), 0);
    // Ten frames are left after frame 90. The short count is not an error, so the end of the data
    // shows in got alone.
    EXPECT_EQ(KvAudioStream_Read(s, buffer.data(), 20, &got), 0);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(s->position, 100u);
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(buffer[i], pattern(90 + i / 2, i % 2));
    }
    // Reading at the end succeeds with 0 frames, and so does a request for none.
    EXPECT_EQ(KvAudioStream_Read(s, buffer.data(), 20, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(KvAudioStream_Read(s, buffer.data(), 0, &got), 0);
    KvAudioStream_Close(s);
}

// Each refused call must leave positions, document length and file as they were. The preset 99
// shows that a refusal also resets the moved count.
TEST(StreamAccess, WrongModesAndNullStreamsChangeNothing) {
    Document doc(10, 1);
    AUDIOSTREAM* reader = open_stream(doc.pcm, 16, 0, 0, KV_STREAM_READ);
    AUDIOSTREAM* writer = open_stream(doc.pcm, 16, 0, 0, KV_STREAM_WRITE);
    int16_t samples[4] = {};
    uint32_t moved = 99;
    KvAudioStream_Seek(reader, 3, KV_SEEK_SET, nullptr);
    EXPECT_EQ(KvAudioStream_Write(reader, samples, 4, &moved), KVERR_ACCESS);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(reader->position, 3u);
    EXPECT_EQ(KvAudioStream_Read(writer, samples, 4, &moved), KVERR_ACCESS);
    EXPECT_EQ(writer->position, 0u);
    // Null streams give KVERR_WRITE whichever call receives them, reads and seeks included.
    EXPECT_EQ(KvAudioStream_Read(nullptr, samples, 4, &moved), KVERR_WRITE);
    EXPECT_EQ(KvAudioStream_Write(nullptr, samples, 4, &moved), KVERR_WRITE);
    EXPECT_EQ(KvAudioStream_Seek(nullptr, 0, 0, nullptr), KVERR_WRITE);
    EXPECT_EQ(KvAudioStream_SetSize(reader, 3), KVERR_ACCESS);
    EXPECT_EQ(KvAudioStream_AbsWrite(reader, samples, 2, &moved), KVERR_ACCESS);
    EXPECT_EQ(doc.pcm.frames, 10u);
    // A second document built with the same arguments supplies the expected samples.
    EXPECT_EQ(doc.file_samples(), Document(10, 1).file_samples());
}

// Transfers near the last 32-bit frame position stop there: converted passes never wrap around
// to the start of the file.
TEST(StreamTransfer, NoTransferRunsPastTheLastFramePosition) {
    klv::test::TempDir dir;
    const std::string path = dir.file("plain.raw");
    // More than the 65536 mono frames of one conversion pass, so a transfer of twice this count
    // would take several passes if it were not stopped.
    constexpr uint32_t kFrames = 70000;
    std::vector<uint8_t> bytes;
    for (uint32_t f = 0; f < kFrames; ++f) {
        const auto v = static_cast<uint16_t>(pattern(f, 0));
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    write_file_bytes(path, bytes);
    const AUDIOATTRIBS file = attribs(16, 0, 1);
    AUDIOSTREAM* s = nullptr;
    ASSERT_EQ(KvAudioStream_OpenFile(&s, path.c_str(), 0, kFrames, &file, 8, 0, KV_VIEW_NONE,
                                     KV_STREAM_READWRITE),
              0);
    // The fill value differs from the file's pattern; written at the start by a wrapped position,
    // it would show up in the final comparison.
    std::vector<int8_t> small(2 * kFrames, 0x11);
    uint32_t moved = 0;
    // Frame positions are unsigned 32-bit, so -16 stands for 4294967280. From there 15 frames fit
    // before UINT32_MAX, which is where the position stops.
    ASSERT_EQ(KvAudioStream_Seek(s, -16, KV_SEEK_SET, nullptr), 0);
    EXPECT_EQ(KvAudioStream_Write(s, small.data(), 2 * kFrames, &moved), 0);
    EXPECT_EQ(moved, 15u);
    EXPECT_EQ(s->position, UINT32_MAX);
    // At the last position even one frame no longer fits; the call succeeds and moves nothing.
    EXPECT_EQ(KvAudioStream_Write(s, small.data(), 1, &moved), 0);
    EXPECT_EQ(moved, 0u);
    ASSERT_EQ(KvAudioStream_Seek(s, -16, KV_SEEK_SET, nullptr), 0);
    EXPECT_EQ(KvAudioStream_Read(s, small.data(), 2 * kFrames, &moved), 0);
    EXPECT_EQ(moved, 15u);
    KvAudioStream_Close(s);

    // The 2-byte frames written near position 2^32 make the file about 8 GiB long, so just its
    // first 70000 frames are loaded for the comparison.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> head(bytes.size());
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, bytes) << "the start of the file is untouched";
}

TEST(StreamWrite, WritingPastTheEndExtendsTheDocument) {
    Document doc(20, 2);
    AUDIOSTREAM* s = open_stream(doc.pcm);
    std::vector<int16_t> samples(20);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(i * 100);
    }
    // A negated end origin counts backwards from the end: 20 - 4 = 16. The ten frames then cover
    // 16..25, four of them replaced and six appended.
    KvAudioStream_Seek(s, 4, -KV_SEEK_END, nullptr);
    uint32_t put = 0;
    EXPECT_EQ(KvAudioStream_Write(s, samples.data(), 10, &put), 0);
    EXPECT_EQ(put, 10u);
    EXPECT_EQ(doc.pcm.frames, 26u);
    EXPECT_EQ(doc.pcm.samples, 52u);
    EXPECT_EQ(s->position, 26u);
    EXPECT_EQ(doc.file_sample(16, 0), 0);
    // Frame 25 is the tenth one written, and its second channel is samples[19] = 19 * 100.
    EXPECT_EQ(doc.file_sample(25, 1), 1900);
    KvAudioStream_Close(s);
}

TEST(StreamSeek, OriginsAndNegatedOrigins) {
    Document doc(50, 2);
    AUDIOSTREAM* s = open_stream(doc.pcm);
    uint32_t at = 0;
    struct Case {
        int32_t frames, origin;
        uint32_t expected;
    };
    // The cases build on one another, because each seek starts where the last one ended: 10, 10 +
    // 5, 15 - 3, then 50 - 5 from the end. Seeking past the end is allowed (50 + 2), the unknown
    // origin 9 keeps the position at 52, and -1 subtracts from it: 52 - 4 = 48.
    const Case cases[] = {{10, 0, 10}, {5, 1, 15}, {-3, 1, 12}, {5, -2, 45},
                          {2, 2, 52},  {7, 9, 52}, {4, -1, 48}, {30, KV_SEEK_PHYSICAL, 30}};
    for (const Case& c : cases) {
        EXPECT_EQ(KvAudioStream_Seek(s, c.frames, c.origin, &at), 0);
        EXPECT_EQ(at, c.expected) << c.frames << " " << c.origin;
    }
    KvAudioStream_Close(s);
}

// Physical origins position the file itself: from its start (frame seeks counting from the data),
// its current offset or its end. Another kind leaves a frame seek where it was and fails a byte
// seek.
TEST(StreamSeek, PhysicalOriginsPositionTheFile) {
    Document doc(50, 2);
    AUDIOSTREAM* s = open_stream(doc.pcm);
    uint32_t at = 0;
    EXPECT_EQ(KvAudioStream_Seek(s, 0, KV_SEEK_PHYSICAL | KV_SEEK_END, &at), 0);
    EXPECT_EQ(at, 50u);
    // This counts from the file offset the previous seek left behind, so the order of these calls
    // matters. The negated origin below goes backwards: 40 - 10 = 30.
    EXPECT_EQ(KvAudioStream_Seek(s, -10, KV_SEEK_PHYSICAL | KV_SEEK_CUR, &at), 0);
    EXPECT_EQ(at, 40u);
    EXPECT_EQ(KvAudioStream_Seek(s, 10, -(KV_SEEK_PHYSICAL | KV_SEEK_CUR), &at), 0);
    EXPECT_EQ(at, 30u);
    EXPECT_EQ(KvAudioStream_Seek(s, 3, KV_SEEK_PHYSICAL | 5, &at), 0);
    EXPECT_EQ(at, 30u);

    // Fifty stereo frames are 200 data bytes, and 200 - 4 = 196. Byte seeks need not land on a
    // frame, and the next one goes 2 bytes past the end.
    EXPECT_EQ(KvAudioStream_AbsSeek(s, -4, KV_SEEK_PHYSICAL | KV_SEEK_END, &at), 0);
    EXPECT_EQ(at, kDataOffset + 196);
    EXPECT_EQ(KvAudioStream_AbsSeek(s, 6, KV_SEEK_PHYSICAL | KV_SEEK_CUR, &at), 0);
    EXPECT_EQ(at, kDataOffset + 202);
    EXPECT_EQ(KvAudioStream_AbsSeek(s, 0, KV_SEEK_PHYSICAL | 5, &at), KVERR_WRITE);
    // A failed byte seek hands back KV_VIEW_EMPTY as the offset but keeps the stream's own byte
    // position.
    EXPECT_EQ(at, KV_VIEW_EMPTY);
    EXPECT_EQ(s->bytePosition, kDataOffset + 202);
    KvAudioStream_Close(s);
}

// Two read streams with different views share one document, and each converts the same 16-bit
// samples into its own format.
TEST(StreamConvert, ReadsThroughUnsignedByteAndScaledFloatViews) {
    Document doc(300, 2);
    AUDIOSTREAM* u8 = open_stream(doc.pcm, 8, KV_FLAG_UNSIGNED8, 0, KV_STREAM_READ);
    AUDIOSTREAM* f32 =
        open_stream(doc.pcm, 0, KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT, 0, KV_STREAM_READ);
    std::vector<uint8_t> bytes(600);
    std::vector<float> floats(600);
    uint32_t got = 0;
    ASSERT_EQ(KvAudioStream_Read(u8, bytes.data(), 300, &got), 0);
    EXPECT_EQ(got, 300u);
    ASSERT_EQ(KvAudioStream_Read(f32, floats.data(), 300, &got), 0);
    for (uint32_t i = 0; i < 600; ++i) {
        ASSERT_EQ(bytes[i], to_u8(pattern(i / 2, i % 2))) << i;
        // The scaled float view divides by 32768, so 16-bit samples land between -1.0 and just
        // under 1.0.
        ASSERT_FLOAT_EQ(floats[i], static_cast<float>(pattern(i / 2, i % 2)) / 32768.0f) << i;
    }
}

TEST(StreamConvert, WritesInPassesThroughAConvertedView) {
    Document doc(10, 1);
    AUDIOSTREAM* s = open_stream(doc.pcm, 8, KV_FLAG_UNSIGNED8);
    std::vector<uint8_t> bytes(150000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 13);
    }
    uint32_t put = 0;
    // At 65536 mono frames a pass, this takes three passes: two full ones and a last one of 18928
    // frames. The comparison below would show a gap or a repeat where they join.
    ASSERT_EQ(KvAudioStream_Write(s, bytes.data(), 150000, &put), 0);
    EXPECT_EQ(put, 150000u);
    EXPECT_EQ(doc.pcm.frames, 150000u);
    const std::vector<int16_t> file = doc.file_samples();
    ASSERT_EQ(file.size(), 150000u);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The reverse of to_u8 with a zero low byte: 0x80 gives 0 and 0xFF gives 0x7F00.
        ASSERT_EQ(file[i], static_cast<int16_t>((bytes[i] ^ 0x80) << 8)) << i;
    }
    KvAudioStream_Close(s);
}

// A plain transfer is one system call whatever its size; a converted one is one per pass.
TEST(StreamTransfer, OneSystemCallPerRequestOrPerPass) {
    Document doc(300000, 2);
    std::vector<int16_t> samples(600000, 7);
    AUDIOSTREAM* plain = open_stream(doc.pcm);
    uint32_t moved = 0;
    {
        pf::FaultPlanScope scope;
        // The faults wait for a second write and a second read, so a plain transfer split into two
        // calls would fail here.
        pf::fault_fail_nth(pf::FileOp::write, 2);
        pf::fault_fail_nth(pf::FileOp::read, 2);
        EXPECT_EQ(KvAudioStream_Write(plain, samples.data(), 300000, &moved), 0);
        EXPECT_EQ(moved, 300000u);
        KvAudioStream_Seek(plain, 0, 0, nullptr);
        EXPECT_EQ(KvAudioStream_Read(plain, samples.data(), 300000, &moved), 0);
        EXPECT_EQ(moved, 300000u);
    }
    AUDIOSTREAM* bytes = open_stream(doc.pcm, 8, 0);
    std::vector<int8_t> small(600000);
    {
        // 300000 stereo frames pass through 32768-frame conversion passes: ten reads.
        pf::FaultPlanScope scope;
        // 300000 / 32768 is a little over 9, so the tenth read is the last and an eleventh would
        // hit this fault. The block further down fails the tenth, which shows that ten reads are
        // really made.
        pf::fault_fail_nth(pf::FileOp::read, 11);
        EXPECT_EQ(KvAudioStream_Read(bytes, small.data(), 300000, &moved), 0);
        EXPECT_EQ(moved, 300000u);
        KvAudioStream_Seek(bytes, 0, 0, nullptr);
        EXPECT_EQ(KvAudioStream_Write(bytes, small.data(), 300000, &moved), 0);
        // Conversion therefore has to work in memory that was there before the transfer began.
        EXPECT_EQ(pf::fault_allocation_count(), 0u) << "transfers allocate nothing";
    }
    {
        pf::FaultPlanScope scope;
        pf::fault_fail_nth(pf::FileOp::read, 10);
        KvAudioStream_Seek(bytes, 0, 0, nullptr);
        EXPECT_EQ(KvAudioStream_Read(bytes, small.data(), 300000, &moved), KVERR_READ);
    }
}

// A converted write that fails or comes back short part-way: the position, the document's length
// and the file agree on exactly the frames that reached the file.
TEST(StreamWriteFaults, PartialConvertedWritesAreAccountedExactly) {
    struct Case {
        const char* name;
        void (*plan)();
        int32_t result;
        uint32_t written; // frames that reach the file
    };
    // A pass holds 65536 mono frames, or 131072 bytes in the file. A short write of 1001 bytes
    // counts as 500 whole frames, with the odd byte left out. Room for two passes and 20 bytes
    // gives two passes and 10 frames.
    const Case cases[] = {
        {"second pass fails", [] { pf::fault_fail_nth(pf::FileOp::write, 2); }, KVERR_WRITE, 65536},
        {"second pass short", [] { pf::fault_short_nth(pf::FileOp::write, 2, 1001); }, 0,
         65536 + 500},
        {"disk full in third pass", [] { pf::fault_disk_full(2 * 131072 + 20); }, 0,
         2 * 65536 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The write starts at frame 50 of 100, so the first pass both replaces existing frames and
        // extends the document. The final length is then 50 plus the frames written.
        Document doc(100, 1);
        AUDIOSTREAM* s = open_stream(doc.pcm, 8, KV_FLAG_UNSIGNED8);
        std::vector<uint8_t> bytes(200000, 0xC0);
        KvAudioStream_Seek(s, 50, KV_SEEK_SET, nullptr);
        uint32_t put = 0;
        {
            pf::FaultPlanScope scope;
            // Faults are planned after the document has been built and the stream positioned, so
            // the first counted write belongs to the call under test.
            c.plan();
            // A write cut short returns 0, and a failed one can still have stored earlier passes.
            // In both cases put tells how much arrived.
            EXPECT_EQ(KvAudioStream_Write(s, bytes.data(), 200000, &put), c.result);
        }
        EXPECT_EQ(put, c.written);
        EXPECT_EQ(s->position, 50 + c.written);
        EXPECT_EQ(doc.pcm.frames, 50 + c.written);
        EXPECT_EQ(doc.pcm.samples, 50 + c.written);
        const std::vector<int16_t> file = doc.file_samples();
        // The file may be longer than the counted frames, for instance by leftovers of a short
        // write, so this is a lower bound.
        ASSERT_GE(file.size(), 50 + c.written);
        for (uint32_t f = 0; f < 50 + c.written; ++f) {
            // The byte 0xC0 becomes (0xC0 ^ 0x80) << 8 = 0x4000; frames before 50 keep the
            // original pattern.
            ASSERT_EQ(file[f], f < 50 ? pattern(f, 0) : int16_t{0x4000}) << f;
        }
        KvAudioStream_Close(s);
    }
}

// Without conversion there is a single system call, so a failure leaves no partial progress: the
// count is reset to 0 and the position and length stay put. The failed read keeps the position as
// well.
TEST(StreamWriteFaults, PlainWriteFailureMovesNothing) {
    Document doc(10, 2);
    AUDIOSTREAM* s = open_stream(doc.pcm);
    std::vector<int16_t> samples(40, 1);
    uint32_t put = 9;
    pf::FaultPlanScope scope;
    pf::fault_fail_nth(pf::FileOp::write, 1);
    EXPECT_EQ(KvAudioStream_Write(s, samples.data(), 20, &put), KVERR_WRITE);
    EXPECT_EQ(put, 0u);
    EXPECT_EQ(s->position, 0u);
    EXPECT_EQ(doc.pcm.frames, 10u);
    pf::fault_fail_nth(pf::FileOp::read, 1);
    EXPECT_EQ(KvAudioStream_Read(s, samples.data(), 20, &put), KVERR_READ);
    EXPECT_EQ(s->position, 0u);
}

// Two windowed streams hold frames 100..199 in their own view formats; a third stream writes
// frames 150..249. Both windows take the new frames 150..199 and keep their dirty state.
TEST(StreamCoherence, WritesRefreshEveryOverlappingWindow) {
    Document doc(200, 2);
    AUDIOSTREAM* a = open_stream(doc.pcm, 16, 0, KV_VIEW_START);
    AUDIOSTREAM* b = open_stream(doc.pcm, 8, KV_FLAG_UNSIGNED8, KV_VIEW_START);
    AUDIOSTREAM* c = open_stream(doc.pcm);
    int32_t error = 1;
    EXPECT_EQ(KvAudioStream_GetSample_X(a, 100, 0, &error), pattern(100, 0));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(a->view.first, 100u);
    EXPECT_EQ(a->view.count, 100u);
    // b's window is placed over the same frames by hand (loading would use a's window).
    KvAudioStream_Seek(b, 100, KV_SEEK_SET, nullptr);
    uint32_t got = 0;
    // The frames are read straight into b's own window buffer, in b's 8-bit format; the two fields
    // set next declare which frames it holds.
    ASSERT_EQ(KvAudioStream_Read(b, b->view.buffer, 100, &got), 0);
    b->view.first = 100;
    b->view.count = 100;
    // This change makes a's window dirty at frame 120, which c's write does not touch. It must
    // outlive the refresh and reach the file later.
    EXPECT_EQ(KvAudioStream_SetSample_X(a, 120, 1, 1234), 0);

    std::vector<int16_t> fresh(200);
    for (size_t i = 0; i < fresh.size(); ++i) {
        // The values run from -1000 down to -10950, differ from one another and fit in 16 bits, so
        // a frame refreshed at the wrong place would be noticed.
        fresh[i] = static_cast<int16_t>(-1000 - static_cast<int>(i) * 50);
    }
    KvAudioStream_Seek(c, 150, KV_SEEK_SET, nullptr);
    uint32_t put = 0;
    ASSERT_EQ(KvAudioStream_Write(c, fresh.data(), 100, &put), 0);
    EXPECT_EQ(doc.pcm.frames, 250u);

    // Frame 120 has still not been written, so a has to stay dirty. For b the refresh brings in
    // data that is already in the file, so it does not become dirty.
    EXPECT_EQ(a->view.dirty, 1u);
    EXPECT_EQ(b->view.dirty, 0u);
    const auto* aw = static_cast<const int16_t*>(a->view.buffer);
    const auto* bw = static_cast<const uint8_t*>(b->view.buffer);
    for (uint32_t f = 100; f < 200; ++f) {
        for (uint32_t ch = 0; ch < 2; ++ch) {
            // Expected contents come from three sources: the new frames from 150 on, a's own
            // changed sample, and the original pattern elsewhere.
            const int16_t expected = f >= 150 ? fresh[(f - 150) * 2 + ch]
                                              : (f == 120 && ch == 1 ? 1234 : pattern(f, ch));
            ASSERT_EQ(aw[(f - 100) * 2 + ch], expected) << f;
            // For b just the refreshed frames are compared, since the expected values below 150
            // include the sample changed through a.
            if (f >= 150) {
                ASSERT_EQ(bw[(f - 100) * 2 + ch], to_u8(expected)) << f;
            }
        }
    }
    // A read over a's dirty frames writes them back first.
    EXPECT_EQ(doc.file_sample(120, 1), pattern(120, 1));
    int16_t frame[2] = {};
    KvAudioStream_Seek(c, 120, KV_SEEK_SET, nullptr);
    // c has no window, so it reads the file. a's pending change is stored first; otherwise c would
    // get the old sample.
    ASSERT_EQ(KvAudioStream_Read(c, frame, 1, &got), 0);
    EXPECT_EQ(frame[1], 1234);
    EXPECT_EQ(doc.file_sample(120, 1), 1234);
    EXPECT_EQ(a->view.dirty, 0u);
}

// A stream without write access still accepts changes in its window. Commit then returns 0 and
// drops the dirty mark without storing the change, so a return of 0 does not prove that anything
// reached the file.
TEST(StreamCommit, ReadStreamWindowIsMarkedCleanAndFileKept) {
    Document doc(50, 1);
    AUDIOSTREAM* s = open_stream(doc.pcm, 16, 0, KV_VIEW_START, KV_STREAM_READ);
    EXPECT_EQ(KvAudioStream_SetSample_X(s, 10, 0, 77), 0);
    EXPECT_EQ(s->view.dirty, 1u);
    // The seek follows the sample access because loading the window moves the position. Commit
    // must then leave frame 3 as it is.
    KvAudioStream_Seek(s, 3, KV_SEEK_SET, nullptr);
    EXPECT_EQ(KvAudioStream_Commit(s, 0), 0);
    EXPECT_EQ(s->view.dirty, 0u);
    EXPECT_EQ(s->view.first, 10u);
    EXPECT_EQ(s->position, 3u);
    EXPECT_EQ(doc.file_sample(10, 0), pattern(10, 0));
}

// Byte access covers the header as well as the sample data and uses bytePosition, which is kept
// apart from the frame position. It bypasses the format conversion, so sample windows have to be
// stored and emptied around a write.
TEST(StreamBytes, HeaderAndDataByByte) {
    Document doc(10, 2);
    AUDIOSTREAM* s = open_stream(doc.pcm, 16, 0, KV_VIEW_START);
    char header[12] = {};
    uint32_t moved = 0;
    uint32_t at = 0;
    EXPECT_EQ(KvAudioStream_AbsRead(s, header, 12, &moved), 0);
    EXPECT_EQ(moved, 12u);
    EXPECT_EQ(std::string(header, 4), "RIFF");
    EXPECT_EQ(std::string(header + 8, 4), "STMP");
    EXPECT_EQ(s->bytePosition, 12u);

    KvAudioStream_GetSample_X(s, 9, 0, nullptr);
    // Leaves frame 9 changed in memory, to show that the byte write below does not lose it.
    KvAudioStream_SetSample_X(s, 9, 0, 555);
    EXPECT_EQ(KvAudioStream_AbsSeek(s, 0, KV_SEEK_END, &at), 0);
    // Ten stereo frames are 40 data bytes behind the header.
    EXPECT_EQ(at, kDataOffset + 40);
    const int16_t tail[4] = {1, 2, 3, 4};
    // Eight bytes at the end of the data are two more stereo frames, so the document grows from 10
    // to 12.
    EXPECT_EQ(KvAudioStream_AbsWrite(s, tail, 8, &moved), 0);
    EXPECT_EQ(doc.pcm.frames, 12u);
    EXPECT_EQ(s->view.count, 0u) << "byte writes empty the windows";
    EXPECT_EQ(doc.file_sample(9, 0), 555) << "after writing them back";
    EXPECT_EQ(doc.file_sample(11, 1), 4);

    // The write left the byte position at data offset 48, and the negated origin steps back 4 from
    // there.
    EXPECT_EQ(KvAudioStream_AbsSeek(s, 4, -KV_SEEK_CUR, &at), 0);
    EXPECT_EQ(at, kDataOffset + 44);
    // The physical origin counts from the first byte of the file, so 8 lies inside the header.
    EXPECT_EQ(KvAudioStream_AbsSeek(s, 8, KV_SEEK_PHYSICAL, &at), 0);
    EXPECT_EQ(at, 8u);
}

// Raw reads work through a stream that is already open on the document. With none open the call
// fails with KVERR_WRITE.
TEST(StreamBytes, RawFramesThroughTheFirstStream) {
    Document doc(10, 2);
    int16_t raw[8] = {};
    uint32_t got = 0;
    EXPECT_EQ(klv::document::PcmReadRawFrames(&doc.pcm, raw, 0, 2, &got), KVERR_WRITE);
    // The stream has an 8-bit view, yet the raw frames come back as the 16-bit samples of the
    // file, without conversion.
    AUDIOSTREAM* s = open_stream(doc.pcm, 8, 0, 0, KV_STREAM_READ);
    s->bytePosition = 5;
    EXPECT_EQ(klv::document::PcmReadRawFrames(&doc.pcm, raw, 3, 2, &got), 0);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(raw[0], pattern(3, 0));
    EXPECT_EQ(raw[3], pattern(4, 1));
    // The borrowed stream keeps its byte position, so its user does not notice the raw read.
    EXPECT_EQ(s->bytePosition, 5u);
    // Frames 8 and 9 are the last, so two of the four arrive. Unlike KvAudioStream_Read, a short
    // raw read is an error, but the frames received are still counted.
    EXPECT_EQ(klv::document::PcmReadRawFrames(&doc.pcm, raw, 8, 4, &got), KVERR_READ);
    EXPECT_EQ(got, 2u);
}

} // namespace
