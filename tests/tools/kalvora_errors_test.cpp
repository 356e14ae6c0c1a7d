// kalvora's errors, end to end: one line on standard error naming the file and the reason, the
// exit status, and no output file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>

#include "kalvora_runner.h"
#include "test_support.h"

namespace kalvora_test {
namespace {

class KalvoraErrors : public ::testing::Test {
protected:
    void SetUp() override {
        if (program().empty()) {
            GTEST_SKIP() << "kalvora is not built";
        }
    }

    // Expects the run to have failed with status and a single line naming file and reason,
    // and the directory to hold nothing but what it held before.
    void expect_failure(const Outcome& run, int status, const std::string& file,
                        const std::string& reason, const std::vector<std::string>& before,
                        const std::string& where) {
        EXPECT_EQ(run.exit, status) << run.err;
        EXPECT_EQ(run.err.find("kalvora: " + file + ": "), 0u) << run.err;
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        auto after = directory_entries(where);
        auto expected = before;
        std::sort(after.begin(), after.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected) << "files were left behind";
    }

    klv::test::TempDir dir;
};

struct BadInput {
    const char* name;
    const char* make; // shell command making in.wav (empty: no file)
    int status;
    const char* reason;
};

const BadInput kBadInputs[] = {
    {"missing file", "", 3, "No such file or directory"},
    {"directory", "mkdir in.wav", 3, "is a directory"},
    {"text file", "echo 'not a sound' >in.wav", 4, "not a WAV file"},
    {"empty file", ": >in.wav", 4, "not a WAV file"},
    {"RIFF of another form", "printf 'RIFF\\004\\000\\000\\000AVI ' >in.wav", 4,
     "not a WAV file (a RIFF file of form 'AVI ')"},
    {"no fmt chunk", "printf 'RIFF\\014\\000\\000\\000WAVEdata\\000\\000\\000\\000' >in.wav", 4,
     "damaged WAV file: no fmt chunk"},
    {"cut-off fmt chunk",
     "printf 'RIFF\\020\\000\\000\\000WAVEfmt \\020\\000\\000\\000\\001\\000' >in.wav", 4,
     "damaged WAV file"},
    {"A-law", "sox -n -r 8000 -c 1 -e a-law in.wav synth 0.1 sine 440", 5,
     "unsupported format: format 0x0006 (A-law)"},
    {"IMA ADPCM", "sox -n -r 8000 -c 1 -e ima-adpcm in.wav synth 0.1 sine 440", 5,
     "unsupported format: format 0x0011 (IMA ADPCM)"},
    {"three channels", "sox -n -r 8000 -c 3 -b 16 in.wav synth 0.1 sine 440", 5,
     "unsupported format: 3 channels"},
};

TEST_F(KalvoraErrors, BadInputsAreReportedAndLeaveNoOutput) {
    const bool sox = have_tool("sox");
    for (const BadInput& input : kBadInputs) {
        SCOPED_TRACE(input.name);
        const std::string make = input.make;
        if (make.rfind("sox", 0) == 0 && !sox) {
            continue;
        }
        shell("rm -rf in.wav", dir.path());
        if (!make.empty()) {
            ASSERT_EQ(shell(make, dir.path()).exit, 0);
        }
        const auto before = directory_entries(dir.path());
        expect_failure(kalvora("convert in.wav out.wav", dir.path()), input.status, "in.wav",
                       input.reason, before, dir.path());
        expect_failure(kalvora("info in.wav", dir.path()), input.status, "in.wav", input.reason,
                       before, dir.path());
    }
}

TEST_F(KalvoraErrors, WrongCommandLinesGiveStatusTwo) {
    for (const char* args :
         {"", "dance x.wav", "info", "convert a.wav", "convert a b c", "convert a b --bits 12",
          "convert a b --channels 3", "convert a b --bits", "convert a b --loud"}) {
        SCOPED_TRACE(args);
        const Outcome run = kalvora(args, dir.path());
        EXPECT_EQ(run.exit, 2);
        EXPECT_EQ(run.err.find("kalvora: "), 0u) << run.err;
        EXPECT_NE(run.err.find("usage: kalvora"), std::string::npos) << run.err;
    }
}

TEST_F(KalvoraErrors, UnwritableOutputIsReported) {
    if (!have_tool("sox")) {
        GTEST_SKIP() << "sox is not installed";
    }
    ASSERT_EQ(shell("sox -n -r 8000 -c 1 in.wav synth 0.1 sine 440", dir.path()).exit, 0);
    const auto before = directory_entries(dir.path());
    expect_failure(kalvora("convert in.wav no/such/dir/out.wav", dir.path()), 6,
                   "no/such/dir/out.wav", "No such file or directory", before, dir.path());
}

TEST_F(KalvoraErrors, RunningOutOfMemoryIsReportedAndLeavesNoFiles) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under a memory limit";
#else
    // The texts of the file need more than the limit allows; the program and its libraries
    // (cairo's among them) load in about 20 MB of it.
    klv::test::write_file_bytes(dir.file("texts.wav"), many_texts_wav());
    ASSERT_EQ(shell("mkdir tmp", dir.path()).exit, 0);
    const auto before = directory_entries(dir.path());
    for (const char* command : {"convert texts.wav out.wav", "info texts.wav"}) {
        SCOPED_TRACE(command);
        const Outcome run = shell("ulimit -v 24000 && TMPDIR=tmp " + quote(program()) + " " +
                                      command + " >/dev/null",
                                  dir.path());
        expect_failure(run, 1, "texts.wav", "out of memory", before, dir.path());
        EXPECT_TRUE(directory_entries(dir.file("tmp")).empty());
    }
#endif
}

TEST_F(KalvoraErrors, AnInterruptedConvertLeavesNoFiles) {
    // 120 s of 48000 Hz stereo silence (a sparse file): long enough to be caught in the middle.
    constexpr uint32_t kDataBytes = 120 * 48000 * 4;
    klv::test::write_file_bytes(
        dir.file("in.wav"),
        WavBuilder().fmt(1, 2, 48000, 16).chunk("data", {}, kDataBytes).bytes(36 + kDataBytes));
    ASSERT_EQ(
        shell("truncate -s +" + std::to_string(kDataBytes) + " in.wav && mkdir tmp", dir.path())
            .exit,
        0);
    const auto before = directory_entries(dir.path());
    struct Case {
        const char* signal;
        int exit;
        const char* start;   // how the program is started
        const char* waitFor; // shell test that holds once the program is where it is stopped
    };
    // A shell starts a background job with SIGINT ignored, so that case restores it.
    const char* saving = "ls -A | grep -q '^\\.out'"; // the unfinished output is there
    const Case cases[] = {
        {"INT", 128 + 2, "env --default-signal=INT ", saving},
        {"TERM", 128 + 15, "", saving},
        {"HUP", 128 + 1, "", saving},
        {"HUP", 0, "nohup ", saving}, // ignored from the start: the program goes on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + c.signal);
        const Outcome run =
            shell("TMPDIR=tmp " + std::string(c.start) + quote(program()) +
                      " convert in.wav out.wav --bits 24 >/dev/null 2>&1 & pid=$!; until " +
                      c.waitFor + " || ! kill -0 $pid 2>/dev/null; do sleep 0.005; done; kill -" +
                      c.signal + " $pid; wait $pid",
                  dir.path());
        EXPECT_EQ(run.exit, c.exit) << run.err;
        auto after = directory_entries(dir.path());
        std::sort(after.begin(), after.end());
        auto expected = before;
        if (c.exit == 0) {
            expected.push_back("out.wav");
            EXPECT_EQ(read_wav(dir.file("out.wav")).data.size(), kDataBytes / 2 * 3);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected) << "files were left behind";
        EXPECT_TRUE(directory_entries(dir.file("tmp")).empty());
        std::filesystem::remove(dir.file("out.wav"));
    }
}

// A small file system for the full-disk cases: a tmpfs when this process may mount one.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& path) : path_(path) {
        mounted_ = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() {
        if (mounted_) {
            umount2(path_.c_str(), MNT_DETACH);
        }
    }
    [[nodiscard]] bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

TEST_F(KalvoraErrors, FullDiskLeavesNoOutputNorTemporaryFile) {
    if (!have_tool("sox")) {
        GTEST_SKIP() << "sox is not installed";
    }
    // 2 s of 16-bit stereo at 44100 Hz: 352800 bytes, more than the small disk holds.
    ASSERT_EQ(shell("sox -n -r 44100 -c 2 -b 16 in.wav synth 2 sine 440", dir.path()).exit, 0);
    ASSERT_EQ(shell("mkdir disk tmp", dir.path()).exit, 0);
    SmallDisk disk(dir.file("disk"));
    if (disk.mounted()) {
        // The output's disk is full.
        expect_failure(kalvora("convert in.wav disk/out.wav", dir.path()), 6, "disk/out.wav",
                       "the disk is full", {}, dir.file("disk"));
    } else {
        // Without a mount the file-size limit stands in for the full disk.
        const Outcome run = shell("ulimit -f 100 && TMPDIR=tmp " + quote(program()) +
                                      " convert in.wav disk/out.wav",
                                  dir.path());
        expect_failure(run, 6, "disk/out.wav", "larger than allowed", {}, dir.file("disk"));
        EXPECT_TRUE(directory_entries(dir.file("tmp")).empty());
    }
}

} // namespace
} // namespace kalvora_test
