/*
 * Checks how the directory for temporary files is chosen and cached, and how numbered temporary
 * and lock files are claimed in it and removed again. The directory tests write a setting, read it
 * once with its section name, then ask again without one to see what was remembered. The name
 * tests run MakeTmpNames inside a KernelTmpDir, look at the paths it stored in a PCM, and give
 * that PCM to CleanupFiles. Disk faults and two competing threads cover the failing and the
 * concurrent search.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "edit_fixture.h"
#include "klv_paths.h"
#include "platform/fault_plan.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace klv::test {
namespace {

std::string module_dir() {
    char dir[KV_TMP_DIR_MAX] = {};
    KvGetModulePath(KLV_MODULE_PROGRAM, dir, sizeof dir);
    return dir;
}

// Passing a null section name makes the call answer from the remembered directory, so the result
// depends on the last read_with_setting. The expected return is 1 even when the remembered
// directory is the module's own.
std::string cached_dir() {
    char dir[KV_TMP_DIR_MAX] = {};
    EXPECT_EQ(GetTmpDirFromIni(7, dir, sizeof dir, nullptr, 0), 1u);
    return dir;
}

// Stores the setting first and then reads it back through the named section, which also replaces
// the directory that cached_dir sees. The return value is 1 for a usable setting and 0 when the
// module directory was taken instead.
uint32_t read_with_setting(const char* value, std::string* dir) {
    platform::profile_write_string("TmpTest", "TmpDir", value, "KALVO32D.INI");
    char out[KV_TMP_DIR_MAX] = {};
    const uint32_t result = GetTmpDirFromIni(KLV_MODULE_PROGRAM, out, sizeof out, "TmpTest", 1);
    *dir = out;
    return result;
}

TEST(TmpDir, SettingIsCheckedAndCached) {
    TempDir usable;
    std::string dir;
    EXPECT_EQ(read_with_setting(usable.path().c_str(), &dir), 1u);
    // The setting was written without a final slash; the result must have one, because file names
    // are appended to it directly.
    EXPECT_EQ(dir, usable.path() + "/");
    EXPECT_EQ(cached_dir(), dir);
    EXPECT_FALSE(platform::file_exists((dir + "KALVO000.TMP").c_str())); // the probe is gone

    // An existing probe file of another editor is accepted and left alone.
    write_file_text(usable.file("KALVO000.TMP"), "theirs");
    // The setting already ends in a slash here, and the result must not gain a second one.
    EXPECT_EQ(read_with_setting((usable.path() + "/").c_str(), &dir), 1u);
    EXPECT_EQ(read_file_text(usable.file("KALVO000.TMP")), "theirs");

    // An empty text, a missing directory and plain blanks must all fall back to the module
    // directory, and that fallback must be cached too, replacing the usable directory from before.
    for (const char* unusable : {"", "/nonexistent-klv-dir/sub", "   "}) {
        EXPECT_EQ(read_with_setting(unusable, &dir), 0u) << unusable;
        EXPECT_EQ(dir, module_dir()) << unusable;
        EXPECT_EQ(cached_dir(), module_dir());
    }
}

TEST(TmpDir, CopyingFormNeverOverrunsTheCallersBuffer) {
    KernelTmpDir tmp;
    const std::string dir = tmp.path();
    // One byte more than the path, for the terminator: the smallest size that still receives the
    // whole text.
    std::vector<char> exact(dir.size() + 1, 'x');
    EXPECT_EQ(GetTmpDirFromIni(0, exact.data(), static_cast<uint32_t>(exact.size()), nullptr, 0),
              1u);
    EXPECT_EQ(std::string(exact.data()), dir);
    // The call is told dir.size(), one byte too few for the terminator, so it must store an empty
    // string instead of a cut path. The real buffer is two bytes larger, which lets the byte at
    // index dir.size(), the first one past the stated size, show an overrun by losing its 'x'.
    std::vector<char> small(dir.size() + 2, 'x');
    EXPECT_EQ(GetTmpDirFromIni(0, small.data(), static_cast<uint32_t>(dir.size()), nullptr, 0), 1u);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[dir.size()], 'x');
    EXPECT_EQ(GetTmpDirFromIni(0, nullptr, 0, nullptr, 0), 1u);
}

TEST(TmpNames, PicksTheFirstFreeNumberAndCreatesItsFiles) {
    KernelTmpDir tmp;
    MessageLog log;
    PCM first{};
    // The result is the claimed number plus one, so number 0 gives 1. That keeps success positive
    // and apart from the -1 of a failure.
    ASSERT_EQ(MakeTmpNames(0, &first, 0), 1);
    EXPECT_EQ(std::string(first.tempPath), tmp.file("KALVO000.TMP"));
    EXPECT_EQ(std::string(first.lockPath), tmp.file("FLOCK000.TMP"));
    EXPECT_EQ(std::string(first.cutPath), tmp.file("KALVOCUT.TMP"));
    // The temporary file holds a single byte while the lock file stays empty.
    EXPECT_EQ(read_file_bytes(first.tempPath).size(), 1u);
    EXPECT_EQ(read_file_bytes(first.lockPath).size(), 0u);
    EXPECT_FALSE(platform::file_exists(first.cutPath)); // not created here
    EXPECT_EQ(first.tempOpenInfo[0], 136);
    EXPECT_STREQ(reinterpret_cast<const char*>(first.tempOpenInfo + 8), first.tempPath);

    // A leftover lock file of number 1 (a crashed editor) is skipped as well.
    write_file_text(tmp.file("FLOCK001.TMP"), "");
    PCM second{};
    // Number 0 belongs to the first PCM and number 1 has only a lock file, yet both count as
    // taken. Number 2 is free, so the result is 3.
    EXPECT_EQ(MakeTmpNames(0, &second, 0), 3);
    EXPECT_EQ(std::string(second.tempPath), tmp.file("KALVO002.TMP"));
    EXPECT_TRUE(log.texts.empty());

    EXPECT_EQ(CleanupFiles(0, &first, 0, 0), 1u);
    // MakeTmpNames only names the cut file, so it is created by hand to prove that cleanup deletes
    // it. The last argument changes the return value from 1 to 0, but the files must be gone in
    // both cases.
    write_file_text(second.cutPath, "clip");
    EXPECT_EQ(CleanupFiles(0, &second, 0, 5), 0u);
    for (const PCM* pcm : {&first, &second}) {
        EXPECT_FALSE(platform::file_exists(pcm->tempPath));
        EXPECT_FALSE(platform::file_exists(pcm->lockPath));
        EXPECT_FALSE(platform::file_exists(pcm->cutPath));
    }
    PCM again{};
    EXPECT_EQ(MakeTmpNames(0, &again, 0), 1); // number 0 is free again
}

TEST(TmpNames, ExistingTemporaryFileOfNumberZeroGivesTwo) {
    KernelTmpDir tmp;
    write_file_text(tmp.file("KALVO000.TMP"), "busy");
    PCM pcm{};
    EXPECT_EQ(MakeTmpNames(0, &pcm, 0), 2);
    EXPECT_EQ(read_file_text(tmp.file("KALVO000.TMP")), "busy");
    CleanupFiles(0, &pcm, 0, 0);
}

// Every open and write of the search failing in turn: either the names are made, or -1 comes with
// the message of the file that failed and no file of ours stays behind.
TEST(TmpNames, FaultsAreReportedAndLeaveNothingBehind) {
    KernelTmpDir tmp;
    struct Fault {
        platform::FileOp op;
        uint32_t nth;
        bool shortTransfer;
    };
    std::vector<Fault> faults;
    // Failing a later open than the search performs leaves it undisturbed, which is why the loop
    // below accepts success as well as -1.
    for (uint32_t nth = 1; nth <= 6; ++nth) {
        faults.push_back({platform::FileOp::open, nth, false});
    }
    faults.push_back({platform::FileOp::write, 1, false});
    faults.push_back({platform::FileOp::write, 1, true});
    bool sawTempMessage = false;
    bool sawLockMessage = false;
    for (const Fault& fault : faults) {
        MessageLog log;
        PCM pcm{};
        int32_t result = 0;
        {
            // The inner block ends the fault plan before the checks, so their own file accesses
            // and CleanupFiles do not run under it.
            platform::FaultPlanScope plan;
            if (fault.shortTransfer) {
                platform::fault_short_nth(fault.op, fault.nth, 0);
            } else {
                platform::fault_fail_nth(fault.op, fault.nth);
            }
            result = MakeTmpNames(0, &pcm, 0);
        }
        if (result == -1) {
            ASSERT_EQ(log.texts.size(), 1u);
            sawTempMessage |= log.showed("An error occurred creating the Temporary file.");
            sawLockMessage |= log.showed("An error occurred creating the Undo file.");
            EXPECT_EQ(log.styles[0], 48u);
            EXPECT_FALSE(platform::file_exists(tmp.file("KALVO000.TMP").c_str()));
            EXPECT_FALSE(platform::file_exists(tmp.file("FLOCK000.TMP").c_str()));
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(log.texts.empty());
            EXPECT_EQ(read_file_bytes(pcm.tempPath).size(), 1u);
            EXPECT_TRUE(platform::file_exists(pcm.lockPath));
            // Frees number 0 again; otherwise the next fault would start at number 1 and a success
            // would no longer return 1.
            CleanupFiles(0, &pcm, 0, 0);
        }
    }
    // Without these two checks the loop would also pass if no fault ever reached the temporary
    // file or the lock file.
    EXPECT_TRUE(sawTempMessage);
    EXPECT_TRUE(sawLockMessage);
}

TEST(TmpNames, RacingSearchesInOneDirectoryNeverShareANumber) {
    KernelTmpDir tmp;
    constexpr int kPerThread = 40;
    // Each thread appends to its own list, so the lists need no lock, and they are read only after
    // both joins.
    std::vector<int32_t> numbers[2];
    std::vector<std::thread> threads;
    for (auto& list : numbers) {
        threads.emplace_back([&list] {
            for (int i = 0; i < kPerThread; ++i) {
                PCM pcm{};
                // The PCM is dropped without CleanupFiles on purpose: the files stay, so a number
                // handed out once must never come back.
                list.push_back(MakeTmpNames(0, &pcm, 0));
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::set<int32_t> all;
    for (const auto& list : numbers) {
        for (int32_t n : list) {
            EXPECT_GT(n, 0);
            all.insert(n);
        }
    }
    // Two threads with 40 searches each must give 80 different results; one shared number would
    // leave 79 in the set.
    EXPECT_EQ(all.size(), 2u * kPerThread);
}

} // namespace
} // namespace klv::test
