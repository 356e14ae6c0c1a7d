// Documents past 2 and 4 GiB of sample data, on sparse temporary files: the caches and streams
// serve every frame, and lengths and positions that would not fit the records are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "document/stream_internal.h"
#include "platform/fault_plan.h"
#include "platform/files.h"
#include "stream_fixture.h"

namespace {

using namespace klv::test;
namespace pf = klv::platform;

constexpr uint64_t k2GiB = 0x80000000u;
constexpr uint64_t k4GiB = 0x100000000u;
// The window is small on purpose: it holds 2048 mono or 1024 stereo frames, so a probe can place
// one across the 2 GiB mark.
constexpr uint32_t kCacheBytes = 4096;

// A sample no hole of a sparse file reads as.
int16_t marker(uint64_t frame, uint32_t channel) {
    // Channel 0 gives 1 to 16000 and channel 1 gives 16001 to 32000, so a marker is never 0 and a
    // swapped channel shows. A third channel would reach past 32767 and no longer fit the sample.
    return static_cast<int16_t>(1 + frame % 16000 + channel * 16000);
}

// A document over a sparse temporary file: only the samples put into it take disk space.
struct SparseDocument {
    // Members are destroyed in reverse order after the destructor body has closed the document, so
    // the file handle goes before the directory that contains the file.
    TempDir dir;
    PCM pcm{};
    std::string path;
    pf::File file;

    SparseDocument(uint32_t frames, uint32_t channels, uint64_t dataBytes = 0) {
        path = dir.file("big.tmp");
        write_file_bytes(path, sample_file_header("STMP", kDataOffset));
        file = pf::File(pf::file_open(path.c_str(), pf::kReadWrite));
        // One factor is widened before multiplying, since a 32-bit product would wrap: 0x90000000
        // mono frames need 0x120000000 bytes. A dataBytes of 0 means the size follows from the
        // shape; another value makes the file longer or shorter than its record claims.
        const uint64_t bytes = dataBytes != 0 ? dataBytes : uint64_t{frames} * channels * 2;
        EXPECT_TRUE(pf::file_set_size(file.get(), kDataOffset + bytes));
        init_document_record(pcm, path, frames, channels);
    }
    SparseDocument(const SparseDocument&) = delete;
    SparseDocument& operator=(const SparseDocument&) = delete;
    ~SparseDocument() { close_document(pcm); }

    [[nodiscard]] uint64_t offset(uint64_t frame, uint32_t channel) const {
        // The 64-bit frame keeps the whole product in 64 bits. Stereo frame 0x20000000 lies
        // exactly 0x80000000 bytes into the data. The channel count is read from the record at
        // each call, so a call that changes it also changes where later samples are looked for.
        return kDataOffset + (frame * pcm.channels + channel) * 2;
    }
    void put(uint64_t frame, uint32_t channel, int16_t value) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value),
                                  static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8)};
        // The write goes through this struct's own handle and not through the document, so a
        // window that is already loaded does not learn of it. A failed assertion leaves only this
        // helper; the calling test carries on.
        ASSERT_EQ(
            pf::file_write_at(file.get(), std::as_bytes(std::span(bytes)), offset(frame, channel)),
            2);
    }
    [[nodiscard]] int16_t sample(uint64_t frame, uint32_t channel) const {
        uint8_t bytes[2] = {};
        EXPECT_EQ(pf::file_read_at(file.get(), std::as_writable_bytes(std::span(bytes)),
                                   offset(frame, channel)),
                  2);
        // Samples are stored low byte first: -7 is 0xFFF9 and lies in the file as F9 FF. The final
        // cast brings the sign back.
        return static_cast<int16_t>(bytes[0] | bytes[1] << 8);
    }
    // Puts markers at frame and its neighbours.
    void mark(uint64_t frame) {
        // The start is clamped because frame - 1 would wrap at frame 0, and the second condition
        // keeps the last frame's neighbour from being written past the document's end.
        for (uint64_t f = frame == 0 ? 0 : frame - 1; f <= frame + 1 && f < pcm.frames; ++f) {
            for (uint32_t ch = 0; ch < pcm.channels; ++ch) {
                put(f, ch, marker(f, ch));
            }
        }
    }
    // A stream open and close empties the document cache's window.
    void cool() { KvAudioStream_Close(open_stream(pcm, 16, 0, KV_VIEW_NONE, KV_STREAM_READ)); }
};

// Copies a record's raw bytes so that two snapshots can be compared whole, which also catches a
// change in a field the test does not name.
std::vector<std::byte> bytes_of(const void* record, size_t size) {
    const auto* p = static_cast<const std::byte*>(record);
    return {p, p + size};
}

struct Shape {
    const char* name;
    uint32_t channels;
    uint32_t frames;
};

// The first two shapes hold 0x90000000 bytes and the last two 0x120000000. Only the
// 0x90000000-frame mono shape has frame numbers above INT32_MAX.
const Shape kShapes[] = {
    {"mono past 2 GiB", 1, 0x48000000},
    {"stereo past 2 GiB", 2, 0x24000000},
    {"mono past 4 GiB", 1, 0x90000000},
    {"stereo past 4 GiB", 2, 0x48000000},
};

// Frames near the start, on either side of 2 GiB and 4 GiB of data (and one whose window
// crosses 2 GiB), and at the end.
std::vector<uint64_t> probe_frames(const Shape& shape) {
    const uint64_t frameBytes = uint64_t{shape.channels} * 2;
    // For mono the second probe is frame 0x3FFFFC00, at byte 0x7FFFF800; its 4096-byte window ends
    // at 0x800007FF, so half of it lies on each side of the mark. The next two probes are the last
    // frame below 2 GiB and the first one at it.
    std::vector<uint64_t> frames = {1, (k2GiB - kCacheBytes / 2) / frameBytes,
                                    k2GiB / frameBytes - 1, k2GiB / frameBytes};
    if (uint64_t{shape.frames} * frameBytes > k4GiB) {
        frames.push_back(k4GiB / frameBytes - 1);
        frames.push_back(k4GiB / frameBytes);
    }
    frames.push_back(shape.frames - 1);
    return frames;
}

// One sample through the document cache: GetSampleValue16 where a signed frame reaches, else
// KvGetSampleBuffer16. Nothing when the call reports that it could not serve the frame.
std::optional<int16_t> cached_sample(PCM& pcm, uint64_t frame, uint32_t channel) {
    int16_t value = 0;
    // This call comes first for every frame because its count tells a failed load from a sample
    // that is really 0, which a bare sample value cannot do.
    if (KvGetSampleBuffer16(&pcm, &value, static_cast<uint32_t>(frame), 1, channel, 0) != 1) {
        return std::nullopt;
    }
    // Where the signed frame number suffices, both entry points have to agree on the sample.
    if (frame <= INT32_MAX) {
        EXPECT_EQ(
            GetSampleValue16(&pcm, static_cast<int32_t>(frame), static_cast<int32_t>(channel), 0),
            value);
    }
    return value;
}

// What the record's 32-bit fields show of a window of bytes first .. last: whole frames below
// 0x7FFFFFFF, else empty.
std::pair<uint32_t, uint32_t> shown_window(uint64_t first, uint64_t last, uint32_t frameBytes) {
    // A window whose first frame does not end below the limit shows as empty even while it holds
    // data. Stereo frame 0x1FFFFFFF starts at 0x7FFFFFFC, and adding 4 passes 0x7FFFFFFF. The test
    // also keeps the subtraction below from wrapping.
    if (first + frameBytes > KV_CACHE_EMPTY) {
        return {KV_CACHE_EMPTY, KV_CACHE_EMPTY};
    }
    // Rounds down to whole frames. A stereo window from 0x7FFFF800 has 2047 bytes left to the
    // limit, which is 511 frames or 2044 bytes, so the last byte shown is 0x7FFFFFFB although the
    // window really runs to 0x800007FF.
    const uint64_t below = first + (KV_CACHE_EMPTY - first) / frameBytes * frameBytes - 1;
    return {static_cast<uint32_t>(first), static_cast<uint32_t>(std::min(last, below))};
}

TEST(LargeDocument, TheDocumentCacheServesEveryFrame) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        SparseDocument doc(shape.frames, shape.channels);
        EXPECT_EQ(ValidateTmpFile(&doc.pcm), 0);
        ASSERT_EQ(CreateFileCache(&doc.pcm, kCacheBytes), 1);
        const uint32_t frameBytes = shape.channels * 2;
        for (const uint64_t frame : probe_frames(shape)) {
            SCOPED_TRACE(frame);
            doc.mark(frame);
            doc.cool();
            // Cold: the first read loads a window from the frame on.
            for (uint32_t ch = 0; ch < shape.channels; ++ch) {
                EXPECT_EQ(cached_sample(doc.pcm, frame, ch), marker(frame, ch));
            }
            const uint64_t first = frame * frameBytes;
            // Near the end of the document the window is shorter: at the last frame it holds just
            // that one frame.
            const uint64_t held =
                std::min<uint64_t>(shape.frames - frame, kCacheBytes / frameBytes);
            const auto [shownFirst, shownLast] =
                shown_window(first, first + held * frameBytes - 1, frameBytes);
            // Past 2 GiB both fields read as empty, yet the warm reads below must still hit, so
            // these fields alone cannot decide whether a frame is held.
            EXPECT_EQ(doc.pcm.cacheFirst, shownFirst);
            EXPECT_EQ(doc.pcm.cacheLast, shownLast);

            // Warm: hits need no file.
            {
                pf::FaultPlanScope scope;
                // A read or store that went back to the file would run into this failing open and
                // miss its expected value. The block ends before the flush, which does need the
                // file.
                pf::fault_fail_nth(pf::FileOp::open, 1);
                for (uint64_t f = frame; f <= frame + 1 && f < shape.frames; ++f) {
                    for (uint32_t ch = 0; ch < shape.channels; ++ch) {
                        EXPECT_EQ(cached_sample(doc.pcm, f, ch), marker(f, ch)) << f;
                    }
                }
                if (frame <= INT32_MAX) {
                    // The store changes the window only; the file is checked for -7 after the
                    // flush. It uses the last channel, so that in stereo the other channel can be
                    // checked for damage.
                    EXPECT_EQ(SetSampleValue16(&doc.pcm, static_cast<int32_t>(frame),
                                               static_cast<int32_t>(shape.channels - 1), -7),
                              1);
                    EXPECT_EQ(GetSampleValue16(&doc.pcm, static_cast<int32_t>(frame),
                                               static_cast<int32_t>(shape.channels - 1), 0),
                              -7);
                }
            }
            if (frame > INT32_MAX) {
                continue; // the signed frame of SetSampleValue16 cannot name it
            }
            EXPECT_EQ(FlushBuffer(&doc.pcm), 0);
            EXPECT_EQ(doc.sample(frame, shape.channels - 1), -7);
            // In mono, channel 0 is the very channel that took the -7; in stereo it must have come
            // through the write-back unchanged.
            EXPECT_EQ(doc.sample(frame, 0), shape.channels == 1 ? -7 : marker(frame, 0));
            // Cold store: the window is empty after the write-back and is reloaded.
            EXPECT_EQ(doc.pcm.cacheFirst, KV_CACHE_EMPTY);
            // With nothing held, the store has to load the frame's window before it can change one
            // sample in it.
            EXPECT_EQ(SetSampleValue16(&doc.pcm, static_cast<int32_t>(frame), 0, 1234), 1);
            EXPECT_EQ(FlushBuffer(&doc.pcm), 0);
            EXPECT_EQ(doc.sample(frame, 0), 1234);
        }
    }
}

TEST(LargeDocument, QuickCachesServeEveryFrame) {
    for (const Shape& shape : kShapes) {
        for (const uint32_t backward : {0u, 1u}) {
            SCOPED_TRACE(std::string(shape.name) + (backward != 0 ? " backward" : " forward"));
            SparseDocument doc(shape.frames, shape.channels);
            QUICKCACHE qc{};
            ASSERT_NE(AllocQC(&doc.pcm, &qc, backward, kCacheBytes), nullptr);
            for (const uint64_t frame64 : probe_frames(shape)) {
                // The quick cache calls take a signed 32-bit frame, so later frames are left to
                // the stream test.
                if (frame64 > INT32_MAX) {
                    continue;
                }
                const auto frame = static_cast<int32_t>(frame64);
                SCOPED_TRACE(frame);
                // Probes on either side of a boundary are neighbours, so the previous round may
                // have stored -99 in a frame that this round reads as neighbour. Marking again
                // restores it in the file.
                doc.mark(frame64);
                // Computed in 64 bits because the frame after INT32_MAX would overflow a signed
                // 32-bit number. The lowest probe is frame 1, so the backward neighbour is never
                // negative.
                const int64_t neighbour = backward != 0 ? int64_t{frame} - 1 : int64_t{frame} + 1;
                const auto last = static_cast<int32_t>(shape.channels - 1);
                // The window may still hold samples from before mark wrote to the file. The flag
                // forces one reload, and the read must clear it again.
                qc.forceReload = 1;
                EXPECT_EQ(GetSampleValueQC(&qc, frame, last), marker(frame64, last));
                EXPECT_EQ(qc.forceReload, 0u);
                {
                    pf::FaultPlanScope scope;
                    pf::fault_fail_nth(pf::FileOp::open, 1);
                    if (neighbour < shape.frames && neighbour <= INT32_MAX) {
                        // With opens failing, the neighbour must already be in the window: the
                        // frame before for a backward cache, the frame after for a forward one.
                        EXPECT_EQ(GetSampleValueQC(&qc, static_cast<int32_t>(neighbour), 0),
                                  marker(static_cast<uint64_t>(neighbour), 0));
                    }
                    EXPECT_EQ(SetSampleValueQC(&qc, frame, 0, -99), 1);
                    EXPECT_EQ(GetSampleValueQC(&qc, frame, 0), -99);
                }
                EXPECT_EQ(FlushBufferQC(&qc), 0);
                EXPECT_EQ(doc.sample(frame64, 0), -99);
            }
            FreeQC(&qc);
        }
    }
}

// Frames a signed frame number cannot name are reached through streams and the sample buffer.
TEST(LargeDocument, StreamsReachTheEndPast4GiB) {
    SparseDocument doc(0x90000000, 1);
    const uint32_t end = doc.pcm.frames - 1;
    doc.mark(end);
    AUDIOSTREAM* s = open_stream(doc.pcm, 16, 0, KV_VIEW_END);
    ASSERT_NE(s, nullptr);
    // Starts at 1 so that the 0 checked below proves the call wrote it.
    int32_t error = 1;
    EXPECT_EQ(KvAudioStream_GetSample_X(s, end, 0, &error), marker(end, 0));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(KvAudioStream_SetSample_X(s, end - 1, 0, 4321), 0);
    EXPECT_EQ(KvAudioStream_Commit(s, 0), 0);
    EXPECT_EQ(doc.sample(end - 1, 0), 4321);

    int16_t raw[2] = {};
    uint32_t got = 0;
    // A marker value: finding it unchanged afterwards shows that the raw read leaves the stream's
    // own position alone.
    s->bytePosition = 7;
    EXPECT_EQ(klv::document::PcmReadRawFrames(&doc.pcm, raw, end - 1, 2, &got), 0);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(raw[0], 4321);
    EXPECT_EQ(raw[1], marker(end, 0));
    EXPECT_EQ(s->bytePosition, 7u);
    KvAudioStream_Close(s);

    ASSERT_EQ(CreateFileCache(&doc.pcm, kCacheBytes), 1);
    int16_t out[3] = {1, 1, 1};
    // Only two of the three frames exist, yet the count is 3: a frame past the end counts as
    // delivered silence, unlike a frame whose load fails, which shortens the count.
    EXPECT_EQ(KvGetSampleBuffer16(&doc.pcm, out, end - 1, 3, 0, 1), 3u);
    EXPECT_EQ(out[0], 4321);
    EXPECT_EQ(out[1], marker(end, 0));
    EXPECT_EQ(out[2], 0) << "past the end";
}

// A frame the cache cannot load is reported, never delivered as silence.
TEST(LargeDocument, AFrameThatCannotBeServedIsReported) {
    SparseDocument doc(0x24000000, 2);
    ASSERT_EQ(CreateFileCache(&doc.pcm, kCacheBytes), 1);
    const uint32_t frame = k2GiB / 4 - 2;
    const uint32_t windowFrames = kCacheBytes / 4;
    doc.mark(frame + windowFrames);
    // Loads the window that starts at this frame and covers 1024 frames. The sample is 0 because
    // the file has a hole there.
    EXPECT_EQ(GetSampleValue16(&doc.pcm, static_cast<int32_t>(frame), 0, 0), 0);
    pf::FaultPlanScope scope;
    pf::fault_fail_nth(pf::FileOp::open, 1);
    std::vector<int16_t> out(8, 5);
    // Asks for the window's last two frames and the two after it. The first pair comes from
    // memory, the third needs a load whose open fails, so the count stops at 2. The buffer starts
    // filled with 5, so values left untouched would show.
    EXPECT_EQ(KvGetSampleBuffer16(&doc.pcm, out.data(), frame + windowFrames - 2, 4, 0, 1), 2u);
    const uint32_t held = frame + windowFrames - 1;
    const std::vector<int16_t> expected = {0, 0, marker(held, 0), marker(held, 1), 0, 0, 0, 0};
    EXPECT_EQ(out, expected) << "the frames not delivered hold zeros";
    // The fault was set for one open only, so the same frame loads on the next try.
    EXPECT_EQ(KvGetSampleBuffer16(&doc.pcm, out.data(), frame + windowFrames, 1, 1, 0), 1u);
    EXPECT_EQ(out[0], marker(frame + windowFrames, 1));

    // A reload whose read fails holds nothing, not a zero-filled frame.
    pf::fault_fail_nth(pf::FileOp::read, 1);
    // Frame 100 is far from the held window, so serving it needs a reload.
    EXPECT_EQ(KvGetSampleBuffer16(&doc.pcm, out.data(), 100, 1, 0, 0), 0u);
    EXPECT_EQ(doc.pcm.cacheFirst, KV_CACHE_EMPTY);
    EXPECT_EQ(doc.pcm.cacheLast, KV_CACHE_EMPTY);
    pf::fault_fail_nth(pf::FileOp::read, 1);
    EXPECT_EQ(SetSampleValue16(&doc.pcm, 100, 0, 1), 0);
    // The store failed before it changed anything, so no window may be left marked for writing
    // back.
    EXPECT_EQ(doc.pcm.cacheDirty, 0u);
}

// Lengths and positions a call derives that its record cannot hold are refused with -10 and
// change nothing; the largest that fit are accepted.
TEST(LargeDocument, DerivedLengthsAndPositionsMustFitTheRecords) {
    // One call on a fresh stream. The document flag chooses between a stream on the record and one
    // opened on the plain file; lengthAfter is the stream length expected afterwards, whether the
    // call succeeds or is refused.
    struct Case {
        const char* name;
        bool document;
        uint32_t channels, frames;
        int32_t (*call)(AUDIOSTREAM*);
        int32_t result;
        uint32_t lengthAfter;
    };
    // The limits come from 32-bit counts. Stereo to mono doubles the frames, so 0x7FFFFFFF becomes
    // 0xFFFFFFFE and fits, while 0x80000000 does not. Stereo 0x90000000 frames are 0x120000000
    // samples, so even shrinking to that length is refused. Halving the longest mono drops its odd
    // last sample.
    const Case cases[] = {
        {"stereo to mono doubling past 32 bits", true, 2, 0x80000000u,
         [](AUDIOSTREAM* s) { return KvAudioStream_PrestoChangoChannels(s, 1); }, KVERR_RANGE,
         0x80000000u},
        {"stereo to mono of a plain file", false, 2, 0x80000001u,
         [](AUDIOSTREAM* s) { return KvAudioStream_PrestoChangoChannels(s, 1); }, KVERR_RANGE,
         0x80000001u},
        {"stereo to mono at the limit", true, 2, 0x7FFFFFFFu,
         [](AUDIOSTREAM* s) { return KvAudioStream_PrestoChangoChannels(s, 1); }, 0, 0xFFFFFFFEu},
        {"mono to stereo of the longest mono", true, 1, UINT32_MAX,
         [](AUDIOSTREAM* s) { return KvAudioStream_PrestoChangoChannels(s, 2); }, 0, 0x7FFFFFFFu},
        {"growing stereo past its sample count", true, 2, 0x7FFFFFFEu,
         [](AUDIOSTREAM* s) { return KvAudioStream_SetSize(s, 0x80000000u); }, KVERR_RANGE,
         0x7FFFFFFEu},
        {"growing stereo to its sample count", true, 2, 0x7FFFFFFEu,
         [](AUDIOSTREAM* s) { return KvAudioStream_SetSize(s, 0x7FFFFFFFu); }, 0, 0x7FFFFFFFu},
        {"shrinking a record whose samples overflow", true, 2, 0xA0000000u,
         [](AUDIOSTREAM* s) { return KvAudioStream_SetSize(s, 0x90000000u); }, KVERR_RANGE,
         0xA0000000u},
        {"seeking past the last position from the end", false, 1, UINT32_MAX,
         [](AUDIOSTREAM* s) { return KvAudioStream_Seek(s, 1, KV_SEEK_END, nullptr); }, KVERR_RANGE,
         UINT32_MAX},
        {"seeking before the start from the end", true, 2, 3,
         [](AUDIOSTREAM* s) { return KvAudioStream_Seek(s, 5, -KV_SEEK_END, nullptr); },
         KVERR_RANGE, 3},
        {"seeking before the start from the position", true, 1, 3,
         [](AUDIOSTREAM* s) { return KvAudioStream_Seek(s, -1, KV_SEEK_CUR, nullptr); },
         KVERR_RANGE, 3},
        {"byte seek from a data end past 4 GiB", true, 2, 0x48000000u,
         [](AUDIOSTREAM* s) { return KvAudioStream_AbsSeek(s, 0, KV_SEEK_END, nullptr); },
         KVERR_RANGE, 0x48000000u},
        {"byte seek before the start", true, 2, 3,
         [](AUDIOSTREAM* s) { return KvAudioStream_AbsSeek(s, -1, KV_SEEK_CUR, nullptr); },
         KVERR_RANGE, 3},
        {"physical seek past the 32-bit byte positions", true, 1, 0x90000000u,
         [](AUDIOSTREAM* s) {
             return KvAudioStream_AbsSeek(s, 0, KV_SEEK_PHYSICAL | KV_SEEK_END, nullptr);
         },
         KVERR_RANGE, 0x90000000u},
        {"physical frame seek past the 32-bit positions", false, 1, 3,
         [](AUDIOSTREAM* s) {
             return KvAudioStream_Seek(s, 0, KV_SEEK_PHYSICAL | KV_SEEK_END, nullptr);
         },
         KVERR_RANGE, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is sized for a data end past 4 GiB + 4 GiB frames, so that physical seeks
        // from its end overflow the positions; it costs no disk.
        SparseDocument doc(c.frames, c.channels, 2 * k4GiB);
        // The 32-bit product is meant to wrap: 0xA0000000 stereo frames leave 0x40000000 here.
        doc.pcm.samples = c.frames * c.channels; // a host's record, as it is
        AUDIOSTREAM* s = nullptr;
        if (c.document) {
            s = open_stream(doc.pcm);
        } else {
            const AUDIOATTRIBS file = attribs(16, 0, c.channels);
            ASSERT_EQ(KvAudioStream_OpenFile(&s, doc.path.c_str(), kDataOffset, c.frames, &file, 0,
                                             0, KV_VIEW_NONE, KV_STREAM_READWRITE),
                      0);
        }
        ASSERT_NE(s, nullptr);
        // The snapshots are taken after opening, so that only changes made by the call itself
        // count.
        const std::vector<std::byte> pcmBefore = bytes_of(&doc.pcm, sizeof(PCM));
        const std::vector<std::byte> streamBefore = bytes_of(s, sizeof(AUDIOSTREAM));
        // A seek by 0 from the current position reads the file offset without moving it.
        const int64_t fileOffset = pf::file_seek(s->file, 0, pf::SeekFrom::current);
        EXPECT_EQ(c.call(s), c.result);
        EXPECT_EQ(KvAudioStream_GetLength(s), c.lengthAfter);
        if (c.result != 0) {
            EXPECT_EQ(bytes_of(&doc.pcm, sizeof(PCM)), pcmBefore);
            EXPECT_EQ(bytes_of(s, sizeof(AUDIOSTREAM)), streamBefore);
            EXPECT_EQ(pf::file_seek(s->file, 0, pf::SeekFrom::current), fileOffset);
        } else if (c.document) {
            // The product is taken in 64 bits, so a sample count that had wrapped would not match.
            EXPECT_EQ(doc.pcm.samples, uint64_t{doc.pcm.frames} * doc.pcm.channels);
        }
        if (!c.document) {
            KvAudioStream_Close(s);
        }
    }
}

// Writes stop where a document's samples could no longer be counted; a copy that the document
// cannot take whole copies nothing.
TEST(LargeDocument, WritesStopAtTheLongestCountableLength) {
    // There is room for exactly one more frame: 0x7FFFFFFF stereo frames are 0xFFFFFFFE samples,
    // and one more would make 0x100000000.
    SparseDocument doc(0x7FFFFFFEu, 2);
    AUDIOSTREAM* s = open_stream(doc.pcm);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(KvAudioStream_Seek(s, 0, KV_SEEK_END, nullptr), 0);

    Document source(10, 2, "source.tmp");
    AUDIOSTREAM* from = open_stream(source.pcm, 16, 0, KV_VIEW_NONE, KV_STREAM_READ);
    ASSERT_NE(from, nullptr);
    KvAudioStream_Seek(from, 3, KV_SEEK_SET, nullptr);
    const std::vector<std::byte> before = bytes_of(&doc.pcm, sizeof(PCM));
    uint32_t got = 9;
    uint32_t put = 9;
    // Two frames do not fit, so the copy is refused before either position moves, and both counts
    // are set to 0 from their starting 9.
    EXPECT_EQ(KvAudioStream_CopyTo(from, s, 2, &got, &put), KVERR_RANGE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(put, 0u);
    EXPECT_EQ(from->position, 3u);
    EXPECT_EQ(s->position, 0x7FFFFFFEu);
    EXPECT_EQ(bytes_of(&doc.pcm, sizeof(PCM)), before);
    EXPECT_EQ(KvAudioStream_CopyTo(from, s, 1, &got, &put), 0);
    EXPECT_EQ(put, 1u);
    // Frame 3 of the source arrives, which confirms that the refused copy consumed nothing.
    EXPECT_EQ(doc.sample(0x7FFFFFFEu, 1), pattern(3, 1));
    // Takes the copied frame off again, so that the write below also finds room for one frame.
    KvAudioStream_SetSize(s, 0x7FFFFFFEu);
    ASSERT_EQ(KvAudioStream_Seek(s, 0, KV_SEEK_END, nullptr), 0);

    const int16_t frames[6] = {1, 2, 3, 4, 5, 6};
    // Unlike the copy, a plain write takes what fits and returns success: one of three frames goes
    // in, and the caller learns of the shortfall only from the count.
    EXPECT_EQ(KvAudioStream_Write(s, frames, 3, &put), 0);
    EXPECT_EQ(put, 1u);
    EXPECT_EQ(doc.pcm.frames, 0x7FFFFFFFu);
    EXPECT_EQ(doc.pcm.samples, 0xFFFFFFFEu);
    EXPECT_EQ(doc.sample(0x7FFFFFFEu, 1), 2);
    // At the full length a write still succeeds, with a count of 0.
    EXPECT_EQ(KvAudioStream_Write(s, frames, 1, &put), 0);
    EXPECT_EQ(put, 0u);
    EXPECT_EQ(doc.pcm.frames, 0x7FFFFFFFu);
}

// A temporary file shorter than its document cuts the document to frames its 32-bit sample count
// can hold.
TEST(LargeDocument, TheTemporaryFileCheckKeepsTheSampleCountWhole) {
    // The record claims 15 GiB of data but the file holds 9 GiB, which is 0x90000000 stereo
    // frames. That would still be 0x120000000 samples, so the cut goes further, to 0x7FFFFFFF
    // frames.
    SparseDocument doc(0xF0000000u, 2, 9 * (k4GiB / 4));
    doc.pcm.samples = 0; // 0xF0000000 stereo frames do not fit it
    // The error reports the short file, but the record has been cut to a usable length all the
    // same.
    EXPECT_EQ(ValidateTmpFile(&doc.pcm), KVERR_READ);
    EXPECT_EQ(doc.pcm.frames, 0x7FFFFFFFu);
    EXPECT_EQ(doc.pcm.samples, 0xFFFFFFFEu);
}

} // namespace
