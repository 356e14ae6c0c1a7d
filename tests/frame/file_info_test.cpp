/*
 * Checks the kernel's answers about volumes, files and the clock, in the packing helpers that take
 * fixed inputs and in the exported calls that ask the system. The helpers are compared with exact
 * constants first, so that the calls on a real file or volume can then be compared with the
 * helpers. Files live in a TempDir of the test that needs them, and failing opens come from a
 * fault plan that ends with its scope. Bad input shows up as a plain value such as 0, 0xFFFFFFFF
 * or a null pointer.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <sys/stat.h>

#include "frame/file_info.h"
#include "klv_paths.h"
#include "platform/clock.h"
#include "platform/fault_plan.h"
#include "platform/files.h"
#include "test_support.h"

namespace {

using namespace klv::platform;
using klv::test::TempDir;

// The bytes are multiplied out before the division: 6 x 512 x 8 is 24576, and 24576 / 3 gives
// 8192, while dividing one 4096-byte cluster first would round to 1365 and give 8190. A unit of 0
// counts in bytes, just like 1. A result too large for 32 bits becomes 0xFFFFFFFF, so 1048576
// clusters of 4096 bytes saturate in bytes but give 4194304 in KiB.
TEST(FileInfo, FreeSpaceArithmetic) {
    struct Case {
        FreeSpace space;
        uint32_t unit;
        uint32_t result;
    };
    const Case cases[] = {
        {{6, 512, 8}, 1024, 24},
        {{6, 512, 8}, 0, 6 * 8 * 512},
        {{6, 512, 8}, 1, 6 * 8 * 512},
        {{6, 512, 8}, 3, 8192}, // 6 x (4096 / 3)
        {{6, 512, 8}, 100000, 0},
        {{0, 4096, 1}, 0, 0},
        {{1048576, 4096, 1}, 0, 0xFFFFFFFFu},          // 4 GiB saturates
        {{1048575, 4096, 1}, 0, 4294963200u},          // just below
        {{1048576, 4096, 1}, 1024, 4194304},           // the same volume in KiB
        {{0xFFFFFFFFFFull, 4096, 64}, 1, 0xFFFFFFFFu}, // far beyond 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(klv::frame::free_space_in_units(c.space, c.unit), c.result)
            << c.space.freeClusters << " x " << c.space.sectorsPerCluster << " x "
            << c.space.bytesPerSector << " / " << c.unit;
    }
}

TEST(FileInfo, DiskFreeSpaceOfPaths) {
    TempDir dir;
    FreeSpace space{};
    ASSERT_TRUE(file_free_space(dir.path().c_str(), &space));
    const uint32_t expectedMiB = klv::frame::free_space_in_units(space, 1u << 20);
    // The file does not exist yet; the volume that would hold it is measured.
    const uint32_t mib = KvGetDiskFreeSpace(dir.file("not-yet-there.wav").c_str(), 1u << 20);
    // Other programs may use the volume between the two queries, so a difference of up to 2 MiB is
    // accepted.
    EXPECT_NEAR(static_cast<double>(mib), static_cast<double>(expectedMiB), 2.0);

    // A missing share gives 0xFFFFFFFF, the same value as a saturated result, whereas a missing
    // drive gives 0.
    EXPECT_EQ(KvGetDiskFreeSpace("\\\\NOSUCHSERVER\\VOL\\X.WAV", 1024), 0xFFFFFFFFu)
        << "an unreachable share";
    EXPECT_EQ(KvGetDiskFreeSpace("\\\\NOSUCHSERVER", 0), 0xFFFFFFFFu) << "no share part";
    EXPECT_EQ(KvGetDiskFreeSpace("Q:\\NOWHERE\\X.WAV", 1024), 0u);
    // A missing drive or share is no volume, whichever separator the path uses: the query
    // never falls back to a directory above it.
    EXPECT_EQ(KvGetDiskFreeSpace("Q:/NOWHERE/X.WAV", 1024), 0u);
    EXPECT_EQ(KvGetDiskFreeSpace("//NOSUCHSERVER/VOL/X.WAV", 1024), 0xFFFFFFFFu);
    // A share that is there (this system names it by the directories it stands for) is asked.
    const uint32_t shareMiB = KvGetDiskFreeSpace(("/" + dir.file("missing.wav")).c_str(), 1u << 20);
    // One more slash before the absolute temporary path gives it the two leading slashes of a
    // share name, yet it must report the same volume.
    EXPECT_NEAR(static_cast<double>(shareMiB), static_cast<double>(expectedMiB), 2.0);
    EXPECT_EQ(KvGetDiskFreeSpace("", 0), 0u);
    EXPECT_EQ(KvGetDiskFreeSpace(nullptr, 0), 0u);
}

// The date is the high word and the time the low word. For 2024-02-29 13:45:59 the date is 44 << 9
// | 2 << 5 | 29 = 0x585D and the time is 13 << 11 | 45 << 5 | 29 = 0x6DBD, with the seconds stored
// halved. Seven bits hold the years since 1980, so 2107 is the last that fits, and the years on
// either side of that range give 0.
TEST(FileInfo, PackedFileDates) {
    struct Case {
        LocalTime time;
        uint32_t packed;
    };
    const Case cases[] = {
        {{2024, 2, 29, 13, 45, 59, 0}, 0x585D6DBDu},
        {{1980, 1, 1, 0, 0, 0, 0}, 0x00210000u},
        {{2107, 12, 31, 23, 59, 58, 0}, 0xFF9FBF7Du},
        {{1979, 12, 31, 23, 59, 59, 0}, 0u},
        {{2108, 1, 1, 0, 0, 0, 0}, 0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(klv::frame::pack_file_date_time(c.time), c.packed) << c.time.year;
    }
}

TEST(FileInfo, DosDateOfAFile) {
    TempDir dir;
    const std::string path = dir.file("dated.wav");
    klv::test::write_file_text(path, "RIFF");
    std::time_t written = 0;
    ASSERT_TRUE(file_last_write_time(path.c_str(), &written));
    const LocalTime local = local_time_of(written);

    const uint32_t packed = DosGetDateTime(path.c_str());
    EXPECT_EQ(packed, klv::frame::pack_file_date_time(local));
    // Taking the fields apart by hand checks the layout without relying on the packing helper.
    EXPECT_EQ(packed >> 25, local.year - 1980);
    EXPECT_EQ((packed >> 21) & 0xFu, local.month);
    EXPECT_EQ((packed >> 16) & 0x1Fu, local.day);
    EXPECT_EQ((packed >> 11) & 0x1Fu, local.hour);

    EXPECT_EQ(DosGetDateTime(dir.file("missing.wav").c_str()), 0u);
    EXPECT_EQ(DosGetDateTime(nullptr), 0u);
}

TEST(FileInfo, FailedOpenMeansNoFileAndNoDate) {
    TempDir dir;
    const std::string path = dir.file("present.wav");
    klv::test::write_file_text(path, "data");
    EXPECT_EQ(KvDoesFileExist(path.c_str()), 1);
    EXPECT_EQ(KvDoesFileExist(dir.file("absent.wav").c_str()), 0);
    EXPECT_EQ(KvDoesFileExist(nullptr), 0);
    {
        FaultPlanScope plan;
        // The fault hits the first open under this plan. The file is still on disk, so the 0 below
        // shows that existence is decided by opening it.
        fault_fail_nth(FileOp::open, 1);
        EXPECT_EQ(KvDoesFileExist(path.c_str()), 0);
        EXPECT_EQ(KvDoesFileExist(path.c_str()), 1) << "only the first open fails";
    }
    {
        FaultPlanScope plan;
        fault_fail_nth(FileOp::open, 1);
        EXPECT_EQ(DosGetDateTime(path.c_str()), 0u);
        // The second call opens the file normally, so the failure was not remembered.
        EXPECT_NE(DosGetDateTime(path.c_str()), 0u);
    }
}

// A FIFO without a writer opens at once: asking about it must not wait for one.
TEST(FileInfo, FifoDoesNotHang) {
    TempDir dir;
    const std::string path = dir.file("pipe");
    // A blocking open for reading waits until a writer comes, so a regression here would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(KvDoesFileExist(path.c_str()), 1);
    EXPECT_NE(DosGetDateTime(path.c_str()), 0u);
}

TEST(FileInfo, WallClockStamp) {
    // The date word holds month, day and a 16-bit year: 7, 14 and 2024 give 07 0E 07E8. The time
    // word holds hour, minute, second and hundredths, with 987 ms cut to 98, or 0x62.
    const klv::frame::DateTimeStamp fixed =
        klv::frame::pack_date_time_stamp(LocalTime{2024, 7, 14, 23, 5, 9, 987});
    EXPECT_EQ(fixed.date, 0x070E07E8u);
    EXPECT_EQ(fixed.time, 0x17050962u);

    const LocalTime before = local_time_now();
    uint32_t stamp[2] = {0, 0};
    const uint32_t result = KvGetDateTime(stamp);
    EXPECT_EQ(result, stamp[1]);
    EXPECT_EQ(stamp[0] & 0xFFFFu, before.year);
    EXPECT_EQ(stamp[0] >> 24, before.month);
    EXPECT_GE((stamp[0] >> 16) & 0xFFu, 1u);
    EXPECT_LE((stamp[1] >> 24), 23u);
    EXPECT_LE((stamp[1] >> 16) & 0xFFu, 59u);
    // The bound of 60 leaves room for a leap second.
    EXPECT_LE((stamp[1] >> 8) & 0xFFu, 60u);
    EXPECT_LE(stamp[1] & 0xFFu, 99u);
    EXPECT_LE(KvGetDateTime(nullptr) >> 24, 23u) << "a null stamp only returns the time";
}

TEST(FileInfo, SelectorServicesAreAbsent) {
    // Nonzero starting values make it visible that the failing call clears both outputs.
    KLVHANDLE mapping = 123;
    uint32_t segmented = 456;
    EXPECT_EQ(KvAllocThunkedMemory(4096, &mapping, &segmented), nullptr);
    EXPECT_EQ(mapping, 0u);
    EXPECT_EQ(segmented, 0u);
    EXPECT_EQ(KvAllocThunkedMemory(4096, nullptr, nullptr), nullptr);
    KvFreeThunkedMemory(0, nullptr, 0);
    int local = 0;
    EXPECT_EQ(KvMapLinearToSeg(&local), 0u);
    // Unmapping hands its argument back unchanged, while mapping gives 0 or null in either
    // direction.
    EXPECT_EQ(KvUnMapLinearToSeg(0x12340000u), 0x12340000u);
    EXPECT_EQ(KvUnMapLinearToSeg(0), 0u);
    EXPECT_EQ(KvMapSegToLinear(0x12340000u), nullptr);
}

} // namespace
