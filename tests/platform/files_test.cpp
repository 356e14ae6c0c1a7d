/*
 * Runs the file layer against real files in a temporary directory, then makes chosen operations
 * fail through the fault plan. A File owns its handle and closes it on reset or at the end of the
 * test, while the functions take the raw handle from get(). Failures show as kNoFile, -1 or false,
 * and a short transfer as a smaller count. The fault plan is shared state outside the handles, so
 * the tests that set it hold a FaultPlanScope.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/fault_plan.h"
#include "platform/files.h"
#include "test_support.h"

namespace {

using namespace klv::platform;
using klv::test::TempDir;

// The length comes from strlen, so the terminating zero is not part of the bytes. The span only
// borrows the text, which must outlive it.
std::span<const std::byte> bytes_of(const char* text) {
    return std::as_bytes(std::span(text, std::strlen(text)));
}

TEST(Files, CreateWriteReadSeekAndSize) {
    TempDir dir;
    const std::string path = dir.file("a.bin");
    File file(file_create(path.c_str()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file_write(file.get(), bytes_of("hello world")), 11);
    EXPECT_EQ(file_size(file.get()), 11);
    EXPECT_EQ(file_seek(file.get(), 6, SeekFrom::begin), 6);
    // The buffer is larger than what is left: 11 bytes less the position 6 gives a read of 5.
    std::array<std::byte, 16> buffer{};
    EXPECT_EQ(file_read(file.get(), buffer), 5);
    EXPECT_EQ(std::memcmp(buffer.data(), "world", 5), 0);
    // The read above left the position at 11. The positioned write and read at offset 6 must not
    // move it, which the seek by 0 confirms.
    EXPECT_EQ(file_write_at(file.get(), bytes_of("W"), 6), 1);
    EXPECT_EQ(file_read_at(file.get(), std::span(buffer).first(5), 6), 5);
    EXPECT_EQ(std::memcmp(buffer.data(), "World", 5), 0);
    EXPECT_EQ(file_seek(file.get(), 0, SeekFrom::current), 11)
        << "positioned I/O keeps the position";
    EXPECT_TRUE(file_set_size(file.get(), 4));
    EXPECT_EQ(file_size(file.get()), 4);
    file.reset();
    EXPECT_TRUE(file_exists(path.c_str()));
    EXPECT_TRUE(file_delete(path.c_str()));
    EXPECT_FALSE(file_exists(path.c_str()));
}

TEST(Files, MissingFilesAndBadHandles) {
    TempDir dir;
    // Every way of failing to open gives the same kNoFile, and the calls below accept that value
    // and answer -1.
    EXPECT_EQ(file_open(dir.file("missing").c_str(), kRead), kNoFile);
    EXPECT_EQ(file_open(nullptr, kRead), kNoFile);
    EXPECT_EQ(file_open("", kRead), kNoFile);
    EXPECT_EQ(file_open(dir.path().c_str(), kRead), kNoFile) << "a directory is not a file";
    EXPECT_FALSE(file_exists(dir.path().c_str()));
    std::array<std::byte, 4> buffer{};
    EXPECT_EQ(file_read(kNoFile, buffer), -1);
    EXPECT_EQ(file_size(kNoFile), -1);
    EXPECT_FALSE(file_delete(dir.file("missing").c_str()));
}

TEST(Files, ReadOnlyHandleRefusesWrites) {
    TempDir dir;
    const std::string path = dir.file("r.bin");
    klv::test::write_file_text(path, "abc");
    File file(file_open(path.c_str(), kRead));
    ASSERT_TRUE(file);
    EXPECT_EQ(file_write(file.get(), bytes_of("x")), -1);
}

TEST(FaultPlan, FailsTheNthOperationOfItsKind) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    FaultPlanScope scope;
    // file_create counts as an open too, so it is the first and the file_open after it the second.
    // The fault strikes once, and the third open succeeds.
    fault_fail_nth(FileOp::open, 2);
    File first(file_create(path.c_str()));
    EXPECT_TRUE(first);
    EXPECT_EQ(file_open(path.c_str(), kRead), kNoFile);
    File third(file_open(path.c_str(), kRead));
    EXPECT_TRUE(third);

    fault_fail_nth(FileOp::write, 1);
    EXPECT_EQ(file_write(first.get(), bytes_of("abcd")), -1);
    EXPECT_EQ(file_write(first.get(), bytes_of("abcd")), 4);

    // Positioned reads count as reads. The 4 bytes read afterwards come from the second write, as
    // the first one failed.
    fault_fail_nth(FileOp::read, 1);
    std::array<std::byte, 4> buffer{};
    EXPECT_EQ(file_read_at(third.get(), buffer, 0), -1);
    EXPECT_EQ(file_read_at(third.get(), buffer, 0), 4);
}

TEST(FaultPlan, ShortTransfersAndFullDisk) {
    TempDir dir;
    File file(file_create(dir.file("s.bin").c_str()));
    FaultPlanScope scope;
    // The arguments are the operation, which one of its kind, and how many bytes it may move: 3 of
    // the 6 are written.
    fault_short_nth(FileOp::write, 1, 3);
    EXPECT_EQ(file_write(file.get(), bytes_of("abcdef")), 3);
    EXPECT_EQ(file_size(file.get()), 3);

    fault_short_nth(FileOp::read, 1, 2);
    std::array<std::byte, 3> buffer{};
    EXPECT_EQ(file_read_at(file.get(), buffer, 0), 2);

    // There is room for 5 more bytes: the first write takes 4, the second gets 1 of its 4, and the
    // third gets 0, which is not an error value.
    fault_disk_full(5);
    EXPECT_EQ(file_write_at(file.get(), bytes_of("1234"), 0), 4);
    EXPECT_EQ(file_write_at(file.get(), bytes_of("5678"), 4), 1);
    EXPECT_EQ(file_write_at(file.get(), bytes_of("9"), 5), 0);
    // With the plan cleared, the write at offset 5 goes through, leaving "1234", "5" and "9" in
    // the file.
    fault_plan_clear();
    EXPECT_EQ(file_write_at(file.get(), bytes_of("9"), 5), 1);
    EXPECT_EQ(klv::test::read_file_text(dir.file("s.bin")), "123459");
}

TEST(Files, FreeSpaceOfMissingPathAsksItsDirectory) {
    TempDir dir;
    FreeSpace space{};
    // None of the directories in this path exist, so the answer has to come from one further up
    // that does.
    ASSERT_TRUE(file_free_space(dir.file("not/yet/there.wav").c_str(), &space));
    EXPECT_GT(space.bytesPerSector, 0u);
    EXPECT_EQ(space.sectorsPerCluster, 1u);
    EXPECT_FALSE(file_free_space("\\\\SRV\\VOL\\X.WAV", &space));
}

} // namespace
