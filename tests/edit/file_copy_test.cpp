/*
 * Runs fcpy, fcpyChannel and KvFileCopy on real files and compares the bytes left on disk, the
 * result codes and the progress calls with the expected ones. A test writes patterned bytes
 * through Files, copies, closes the output handle and reads the target back by path. fcpy and
 * fcpyChannel work from the positions of open handles, while KvFileCopy takes paths and offsets.
 * Progress goes to one shared log, reset before each copy that uses it, and fault plans force
 * short writes and failed allocations.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "klv_tmpfiles.h"
#include "platform/fault_plan.h"
#include "platform/files.h"
#include "space_fixture.h"

namespace klv::test {
namespace {

namespace pf = klv::platform;

// The product alone repeats every 256 bytes, so a copy from the wrong chunk would look right; i /
// 251 breaks that period. Bytes 524,288 apart differ by 2,088 or 2,089, which is 40 or 41 mod 256.
std::vector<uint8_t> numbered(size_t bytes, uint8_t salt) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(i * 13 + i / 251 + salt);
    }
    return out;
}

// dir comes first because both paths are built from it, and because members are destroyed in
// reverse order, which closes the handles before the directory goes.
struct Files {
    TempDir dir;
    std::string src = dir.file("src");
    std::string dst = dir.file("dst");
    pf::File in;
    pf::File out;

    Files(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target) {
        write_file_bytes(src, source);
        write_file_bytes(dst, target);
        in.reset(pf::file_open(src.c_str(), pf::kRead));
        // Storing one channel has to keep the other one's samples, so the target is opened for
        // reading too.
        out.reset(pf::file_open(dst.c_str(), pf::kReadWrite));
    }
};

constexpr uint32_t kChunk = 524288;

TEST(Fcpy, CopiesFromTheFilePositionsInChunks) {
    const std::vector<uint8_t> source = numbered(2 * kChunk + 1000, 1);
    Files f(source, std::vector<uint8_t>(10, 0xEE));
    progress_log() = ProgressLog{};
    pf::file_seek(f.in.get(), 500, pf::SeekFrom::begin);
    pf::file_seek(f.out.get(), 4, pf::SeekFrom::begin);
    // 100 bytes of the source lie beyond the count, so the size check below also shows that the
    // copy stops on count and not at the end of the file.
    const int32_t count = 2 * kChunk + 400;
    EXPECT_EQ(fcpy(0, f.out.get(), f.in.get(), count, record_progress), 0);
    f.out.reset();
    const std::vector<uint8_t> copied = read_file_bytes(f.dst);
    ASSERT_EQ(copied.size(), 4u + count);
    EXPECT_EQ(copied[3], 0xEE);
    EXPECT_TRUE(std::equal(copied.begin() + 4, copied.end(), source.begin() + 500));
    // After the opening call, each call carries the bytes still to copy: 1,048,976, then 524,688,
    // then 400.
    EXPECT_EQ(progress_log().calls, (std::vector<std::pair<uint32_t, uint32_t>>{
                                        {0, 2}, {1, count}, {1, count - kChunk}, {1, 400}}));
}

TEST(Fcpy, EndsAndFailures) {
    struct Case {
        const char* what;
        size_t sourceBytes;
        int32_t count;
        int32_t result;
        size_t written;
    };
    // A read that finds no bytes at a chunk start ends the copy with 0, even with 10 bytes
    // outstanding; a chunk cut short, 100 of 200 bytes, is an error and nothing of it is written.
    const Case cases[] = {
        {"source ends at a chunk boundary", kChunk, kChunk + 10, 0, kChunk},
        {"source ends inside a chunk", 100, 200, KVERR_READ, 0},
        {"empty count", 100, 0, 0, 0},
        {"negative count", 100, -5, 0, 0},
    };
    for (const Case& c : cases) {
        Files f(numbered(c.sourceBytes, 2), {});
        EXPECT_EQ(fcpy(0, f.out.get(), f.in.get(), c.count, nullptr), c.result) << c.what;
        f.out.reset();
        EXPECT_EQ(read_file_bytes(f.dst).size(), c.written) << c.what;
    }
    {
        Files f(numbered(1000, 3), {});
        // The plan opens after Files has written its own files, so the fault is armed for the copy
        // alone.
        pf::FaultPlanScope plan;
        pf::fault_short_nth(pf::FileOp::write, 1, 10);
        EXPECT_EQ(fcpy(0, f.out.get(), f.in.get(), 1000, nullptr), KVERR_SHORT);
    }
    {
        Files f(numbered(1000, 3), {});
        pf::FaultPlanScope plan;
        pf::fault_fail_allocation(1);
        EXPECT_EQ(fcpy(0, f.out.get(), f.in.get(), 1000, nullptr), -1);
    }
    {
        Files f(numbered(1000, 3), {});
        progress_log() = ProgressLog{};
        // Lets the opening call pass and cancels at the next one, which comes before the first
        // write: the target stays empty.
        progress_log().stopAt = 1;
        EXPECT_EQ(fcpy(0, f.out.get(), f.in.get(), 1000, record_progress), KVERR_CANCELLED);
        f.out.reset();
        EXPECT_TRUE(read_file_bytes(f.dst).empty());
    }
}

std::vector<uint8_t> words(const std::vector<int16_t>& w) {
    std::vector<uint8_t> out(w.size() * 2);
    std::memcpy(out.data(), w.data(), out.size());
    return out;
}
std::vector<int16_t> as_words(const std::vector<uint8_t>& b) {
    std::vector<int16_t> out(b.size() / 2);
    std::memcpy(out.data(), b.data(), out.size() * 2);
    return out;
}

TEST(FcpyChannel, StoresMonoSamplesIntoOneChannelInPlace) {
    for (uint32_t channel : {0u, 1u}) {
        const uint32_t frames = 300000; // 600,000 mono bytes: a whole chunk and a remainder
        std::vector<int16_t> mono(frames);
        // One frame before the stored range and two after it must come back unchanged.
        std::vector<int16_t> stereo(2 * (frames + 3));
        for (uint32_t i = 0; i < frames; ++i) {
            mono[i] = static_cast<int16_t>(i * 3 + 1);
        }
        for (size_t i = 0; i < stereo.size(); ++i) {
            stereo[i] = static_cast<int16_t>(-static_cast<int32_t>(i) - 1);
        }
        Files f(words(mono), words(stereo));
        pf::file_seek(f.out.get(), 4, pf::SeekFrom::begin); // from stereo frame 1
        EXPECT_EQ(fcpyChannel(0, f.out.get(), f.in.get(), frames * 2, channel, nullptr), 0);
        f.out.reset();
        std::vector<int16_t> expected = stereo;
        for (uint32_t i = 0; i < frames; ++i) {
            expected[2 * (i + 1) + channel] = mono[i];
        }
        EXPECT_TRUE(as_words(read_file_bytes(f.dst)) == expected) << "channel " << channel;
    }
}

TEST(FcpyChannel, AChunkOfOddSampleCountLeavesTheOtherChannelAlone) {
    // Three mono samples: two halves of one frame each are stored, the third sample is not, and
    // the second channel of frame 1 is kept.
    Files f(words({10, 11, 12}), words({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(fcpyChannel(0, f.out.get(), f.in.get(), 6, 0, nullptr), 0);
    f.out.reset();
    EXPECT_EQ(as_words(read_file_bytes(f.dst)), (std::vector<int16_t>{10, 2, 11, 4, 5, 6}));

    // Four mono samples need four stereo frames, and this target holds one and a half.
    Files shortStereo(words({10, 11, 12, 13}), words({1, 2, 3}));
    EXPECT_EQ(fcpyChannel(0, shortStereo.out.get(), shortStereo.in.get(), 8, 1, nullptr),
              KVERR_FORMAT);
    Files shortMono(words({10}), words({1, 2, 3, 4}));
    EXPECT_EQ(fcpyChannel(0, shortMono.out.get(), shortMono.in.get(), 8, 1, nullptr), KVERR_READ);
    Files noMemory(words({10, 11}), words({1, 2, 3, 4}));
    pf::FaultPlanScope plan;
    pf::fault_fail_allocation(2);
    EXPECT_EQ(fcpyChannel(0, noMemory.out.get(), noMemory.in.get(), 4, 1, nullptr), -1);
}

TEST(KvFileCopy, CopiesARangeIntoAnExistingFile) {
    const std::vector<uint8_t> source = numbered(400000, 5);
    const std::vector<uint8_t> target = numbered(500000, 9);
    Files f(source, target);
    f.in.reset();
    f.out.reset();
    progress_log() = ProgressLog{};
    EXPECT_EQ(KvFileCopy(f.src.c_str(), 1000, f.dst.c_str(), 7, 300000, 0, record_progress), 0);
    std::vector<uint8_t> expected = target;
    std::copy(source.begin() + 1000, source.begin() + 301000, expected.begin() + 7);
    EXPECT_TRUE(read_file_bytes(f.dst) == expected); // neither truncated nor grown
    // Unlike fcpy, the calls count up: the total first, then the bytes done before each block of
    // 131,072.
    EXPECT_EQ(progress_log().calls, (std::vector<std::pair<uint32_t, uint32_t>>{
                                        {0, 300000}, {1, 0}, {1, 131072}, {1, 262144}}));

    struct Case {
        const char* what;
        const char* src;
        const char* dst;
        int32_t srcOffset, dstOffset, count;
        int32_t result;
    };
    const std::string missing = f.dir.file("missing");
    // A count of zero or less returns 0 without needing either file. The last case asks for bytes
    // up to 400,010 of a 400,000-byte source.
    const Case cases[] = {
        {"nothing to copy", missing.c_str(), missing.c_str(), 0, 0, 0, 0},
        {"negative count", missing.c_str(), missing.c_str(), 0, 0, -1, 0},
        {"missing destination", f.src.c_str(), missing.c_str(), 0, 0, 10, -1},
        {"missing source", missing.c_str(), f.dst.c_str(), 0, 0, 10, -1},
        {"negative offset", f.src.c_str(), f.dst.c_str(), -4, 0, 10, -1},
        {"source too short", f.src.c_str(), f.dst.c_str(), 399990, 0, 20, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KvFileCopy(c.src, c.srcOffset, c.dst, c.dstOffset, c.count, 0, nullptr), c.result)
            << c.what;
    }
    EXPECT_FALSE(pf::file_exists(missing.c_str()));
    pf::FaultPlanScope plan;
    pf::fault_fail_allocation(1);
    EXPECT_EQ(KvFileCopy(f.src.c_str(), 0, f.dst.c_str(), 0, 10, 0, nullptr), -1);
    // Disarms the allocation fault so that the next result comes from the callback.
    pf::fault_plan_clear();
    progress_log() = ProgressLog{};
    progress_log().stopAt = 0;
    EXPECT_EQ(KvFileCopy(f.src.c_str(), 0, f.dst.c_str(), 0, 10, 0, record_progress),
              KVERR_CANCELLED);
}

} // namespace
} // namespace klv::test
