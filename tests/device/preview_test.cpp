/*
 * Checks the record and temporary file behind a preview: how they are created from a source
 * document, filled with a range of its frames, and removed. The tests share one path. A Source
 * writes a sample file and describes it in a PCM, set_tmp_dir chooses the directory through the
 * INI file, previewCreatePCM makes the preview, and previewCopyData moves bytes into it. The
 * setting has to be written before the creation that should use it. Expected samples come from
 * sample_at, so a wrong offset shows as a wrong value.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "klv_cache.h"
#include "klv_paths.h"
#include "klv_preview.h"
#include "platform/fault_plan.h"
#include "test_support.h"

namespace {

using klv::test::read_file_bytes;
using klv::test::TempDir;
using klv::test::write_file_text;

constexpr uint32_t kSourceOffset = 44;

// The remainder reaches 49999, beyond int16_t, but the wrap cancels out when the result is
// narrowed again. Frame 2999 of channel 1 gives 35990, which the cast turns into -29546;
// subtracting 25000 and narrowing yields 10990, the same as 35990 - 25000.
int16_t sample_at(uint32_t frame, uint32_t channel) {
    return static_cast<int16_t>((frame * 11u + channel * 3001u) % 50000u) - 25000;
}

// A stereo source document over a sample file of `frames` frames behind a 44-byte header.
struct Source {
    TempDir dir;
    PCM pcm{};

    // Samples are written low byte first and interleaved, so a frame takes 4 bytes and frame f
    // starts at byte 44 + 4 * f. The 0xEE header bytes make a copy that starts too early visible.
    explicit Source(uint32_t frames) {
        std::vector<uint8_t> bytes(kSourceOffset, 0xEE);
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t ch = 0; ch < 2; ++ch) {
                const auto v = static_cast<uint16_t>(sample_at(f, ch));
                bytes.push_back(static_cast<uint8_t>(v));
                bytes.push_back(static_cast<uint8_t>(v >> 8));
            }
        }
        const std::string path = dir.file("source.tmp");
        klv::test::write_file_bytes(path, bytes);
        pcm.instance = KLV_MODULE_PROGRAM;
        pcm.rate = 48000;
        pcm.channels = 2;
        pcm.bits = 16;
        pcm.frames = frames;
        pcm.samples = frames * 2;
        pcm.dataOffset = kSourceOffset;
        pcm.cacheFirst = pcm.cacheLast = KV_CACHE_EMPTY;
        // The record was zeroed, so copying at most one byte less than the array leaves the path
        // terminated.
        std::strncpy(pcm.tempPath, path.c_str(), sizeof pcm.tempPath - 1);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    // The body runs before the members are destroyed, so the cache is released while the directory
    // and its sample file still exist.
    ~Source() { FreeFileCache(&pcm); }
};

// Releases a preview at the end of the scope.
struct PreviewPtr {
    PCM* pcm;
    explicit PreviewPtr(PCM* p) : pcm(p) {}
    PreviewPtr(const PreviewPtr&) = delete;
    PreviewPtr& operator=(const PreviewPtr&) = delete;
    // Also runs with a null pointer when creation failed and the test's assertion returned early;
    // previewDestroyPCM has to accept that.
    ~PreviewPtr() { previewDestroyPCM(pcm); }
    PCM* operator->() const { return pcm; }
};

// The result has to end in a separator, because the file name is appended to it directly.
std::string program_dir() {
    char dir[4096];
    KvGetModulePath(KLV_MODULE_PROGRAM, dir, sizeof dir);
    return dir;
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        oldSettings_ = std::getenv("KLV_SETTINGS_DIR");
        setenv("KLV_SETTINGS_DIR", settings_.path().c_str(), 1);
    }
    void TearDown() override { setenv("KLV_SETTINGS_DIR", oldSettings_.c_str(), 1); }
    // The setting is looked up at each creation, so a test can change the directory between two
    // previews.
    void set_tmp_dir(const std::string& dir) const {
        write_file_text(settings_.file("KALVO32D.INI"), "[Kalvora]\nTmpDir=" + dir + "\n");
    }

    TempDir settings_;
    TempDir tmp_;
    std::string oldSettings_;
};

std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The expected record starts as a byte copy of the source and then gets only the listed
// differences. Comparing whole records with memcmp also catches a change in a field that nobody
// listed here; a new PCM field that previews reset needs its own line below.
TEST_F(Preview, RecordIsTheSourcesWithItsOwnCacheFileAndNoMetadata) {
    Source source(100);
    ASSERT_EQ(CreateFileCache(&source.pcm, 65536), 1);
    ASSERT_EQ(SetSampleValue16(&source.pcm, 3, 1, 1234), 1); // a dirty source cache
    // Every byte before the paths set, so that what is not copied shows; the fields that the
    // source's own cache reads keep their values.
    const PCM clean = source.pcm;
    std::memset(&source.pcm, 0x5C, offsetof(PCM, tempPath));
    source.pcm.instance = KLV_MODULE_PROGRAM;
    source.pcm.channels = 2;
    source.pcm.frames = 100;
    source.pcm.dataOffset = kSourceOffset;
    source.pcm.readOnly = 0;
    set_tmp_dir(tmp_.path());

    const PCM before = source.pcm;
    PreviewPtr preview(previewCreatePCM(&source.pcm));
    ASSERT_NE(preview.pcm, nullptr);

    PCM expected = before;
    expected.peak = nullptr;
    expected.samples = 0;
    expected.frames = 0;
    expected.selStart = expected.selEnd = -1;
    expected.details = expected.editList = expected.playList = nullptr;
    expected.sampler = expected.samplerData = nullptr;
    expected.dataOffset = 0;
    expected.cacheDirty = 0;
    expected.undoFlags = 0x80;
    expected.streams = nullptr;
    std::memset(expected.hostArea4 + 12, 0, 4);
    std::memset(expected.hostArea5, 0, 4);
    std::memset(expected.hostArea8, 0, 4);
    // The whole array is cleared before the new path is printed, because memcmp also compares the
    // bytes behind the terminator.
    std::memset(expected.tempPath, 0, sizeof expected.tempPath);
    std::snprintf(expected.tempPath, sizeof expected.tempPath, "%s/KALVOPRV.TMP",
                  tmp_.path().c_str());
    // The buffer's address and the cache positions can't be predicted, so they are taken from the
    // preview itself. The separate check below proves that the buffer is not the source's.
    expected.cacheBuffer = preview->cacheBuffer;
    expected.cacheSize = KV_PREVIEW_CACHE_BYTES;
    expected.cacheFirst = preview->cacheFirst;
    expected.cacheLast = preview->cacheLast;
    EXPECT_EQ(std::memcmp(preview.pcm, &expected, sizeof(PCM)), 0);
    EXPECT_STREQ(preview->tempPath, expected.tempPath);
    EXPECT_NE(preview->cacheBuffer, before.cacheBuffer);

    // The source keeps its own cache and its unwritten sample.
    EXPECT_EQ(std::memcmp(&source.pcm, &before, sizeof(PCM)), 0);
    EXPECT_EQ(GetSampleValue16(&source.pcm, 3, 1, 0), 1234);
    EXPECT_EQ(read_file_bytes(preview->tempPath).size(), 0u);
    // Puts back pointers saved before the fill, since the source's destructor still hands this
    // record to FreeFileCache.
    source.pcm.peak = clean.peak;
    source.pcm.streams = clean.streams;
}

TEST_F(Preview, FileLivesInTheSettingsDirectoryOrBesideTheHostModule) {
    Source source(10);
    struct Case {
        const char* what;
        std::string setting;
        std::string expectedDir;
    };
    // A trailing separator must not be doubled, and both an unusable directory and an empty
    // setting fall back to the program's directory.
    const Case cases[] = {
        {"usable directory", tmp_.path(), tmp_.path() + "/"},
        {"usable directory with its separator", tmp_.path() + "/", tmp_.path() + "/"},
        {"directory where no file can be created", tmp_.path() + "/missing/dir", program_dir()},
        {"no setting", "", program_dir()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_tmp_dir(c.setting);
        const std::string path = c.expectedDir + "KALVOPRV.TMP";
        // A leftover file with content proves that creation empties the file rather than merely
        // opening it.
        write_file_text(path, "left from an earlier preview");
        PCM* preview = previewCreatePCM(&source.pcm);
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(std::string(preview->tempPath), path);
        EXPECT_EQ(read_file_bytes(path).size(), 0u) << "created empty";
        EXPECT_FALSE(std::filesystem::exists(c.expectedDir + "KALVO000.TMP")) << "probe removed";
        previewDestroyPCM(preview);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(Preview, LinkAtThePreviewsNameIsReplacedNotFollowed) {
    Source source(10);
    set_tmp_dir(tmp_.path());
    // If creation opened the link's target, this file would be emptied and the last check would
    // fail.
    const std::string victim = tmp_.file("someone-elses.wav");
    write_file_text(victim, "precious");
    std::filesystem::create_symlink(victim, tmp_.file("KALVOPRV.TMP"));
    PreviewPtr preview(previewCreatePCM(&source.pcm));
    ASSERT_NE(preview.pcm, nullptr);
    EXPECT_FALSE(std::filesystem::is_symlink(preview->tempPath));
    EXPECT_EQ(read_file_bytes(preview->tempPath).size(), 0u);
    EXPECT_EQ(klv::test::read_file_text(victim), "precious");
}

TEST_F(Preview, CopyMovesTheRangesBytesToTheStartOfThePreviewFile) {
    Source source(3000);
    set_tmp_dir(tmp_.path());
    PreviewPtr preview(previewCreatePCM(&source.pcm));
    ASSERT_NE(preview.pcm, nullptr);
    // Wrong values on purpose: the copy has to set the rate, the channels and the dirty flag from
    // the source again.
    preview->rate = 0;
    preview->channels = 1;
    preview->cacheDirty = 1;

    // Static, because a lambda that captures nothing can still use it, and only such a lambda
    // converts to the plain function pointer.
    static std::vector<std::pair<uint32_t, uint32_t>> reports;
    reports.clear();
    const ProgressProc progress = [](uint32_t stage, uint32_t value) -> uint32_t {
        reports.emplace_back(stage, value);
        return 1;
    };
    ASSERT_EQ(previewCopyData(&source.pcm, preview.pcm, 1000, 1000, progress), 0);
    const std::vector<uint8_t> sourceBytes = read_file_bytes(source.pcm.tempPath);
    std::vector<uint8_t> previewBytes = read_file_bytes(preview->tempPath);
    ASSERT_EQ(previewBytes.size(), 4000u);
    // Frame 1000 starts at 44 + 1000 * 4 = 4044, and 1000 frames take 4000 bytes.
    EXPECT_EQ(previewBytes, slice(sourceBytes, 4044, 4000));
    EXPECT_EQ(preview->frames, 1000u);
    EXPECT_EQ(preview->samples, 2000u);
    EXPECT_EQ(preview->rate, 48000u);
    EXPECT_EQ(preview->channels, 2u);
    EXPECT_EQ(preview->cacheDirty, 0u);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), std::make_pair(0u, 4000u));
    EXPECT_EQ(GetSampleValue16(preview.pcm, 0, 0, 0), sample_at(1000, 0));
    EXPECT_EQ(GetSampleValue16(preview.pcm, 999, 1, 0), sample_at(1999, 1));

    // A later copy rewrites from byte 0 and replaces the length; the cache shows the new data.
    ASSERT_EQ(previewCopyData(&source.pcm, preview.pcm, 0, 10, nullptr), 0);
    previewBytes = read_file_bytes(preview->tempPath);
    EXPECT_EQ(slice(previewBytes, 0, 40), slice(sourceBytes, 44, 40));
    EXPECT_EQ(preview->frames, 10u);
    // A stale cache block would still show source frame 1005 here, -10944 instead of -21944.
    EXPECT_EQ(GetSampleValue16(preview.pcm, 5, 1, 0), sample_at(5, 1));

    // No frames: the length becomes 0 and nothing is copied.
    ASSERT_EQ(previewCopyData(&source.pcm, preview.pcm, 500, 0, progress), 0);
    EXPECT_EQ(preview->frames, 0u);
    EXPECT_EQ(preview->samples, 0u);
    EXPECT_EQ(read_file_bytes(preview->tempPath), previewBytes);
}

TEST_F(Preview, FailedCopiesKeepTheNewLength) {
    Source source(100);
    set_tmp_dir(tmp_.path());
    PreviewPtr preview(previewCreatePCM(&source.pcm));
    ASSERT_NE(preview.pcm, nullptr);
    struct Case {
        const char* what;
        uint32_t start, count;
        ProgressProc progress;
        int32_t expected;
    };
    // Frames 90 to 109 pass the end of a 100-frame source. Frame 0x20000000 times 4 bytes is
    // exactly 2 GiB, before the header is even added. In each case the new length is set although
    // the copy fails, so callers have to test the result and not the frame count.
    const Case cases[] = {
        {"past the source's end", 90, 20, nullptr, -1},
        {"cancelled", 0, 50, [](uint32_t, uint32_t) -> uint32_t { return 0; }, KVERR_CANCELLED},
        {"offsets beyond 2 GiB", 0x20000000u, 10, nullptr, KVERR_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(previewCopyData(&source.pcm, preview.pcm, c.start, c.count, c.progress),
                  c.expected);
        EXPECT_EQ(preview->frames, c.count);
        EXPECT_EQ(preview->samples, c.count * 2);
    }
    // A preview whose file is gone fails in the file copy.
    std::filesystem::remove(preview->tempPath);
    EXPECT_NE(previewCopyData(&source.pcm, preview.pcm, 0, 10, nullptr), 0);
    EXPECT_EQ(previewCopyData(nullptr, preview.pcm, 0, 10, nullptr), KVERR_WRITE);
}

TEST_F(Preview, CreationFailsOnlyForLackOfMemory) {
    Source source(10);
    set_tmp_dir(tmp_.path());
    // Creation needs at least two allocations; failing either one must return null and leave no
    // file behind.
    for (uint32_t nth = 1; nth <= 2; ++nth) {
        SCOPED_TRACE(nth);
        klv::platform::FaultPlanScope plan;
        klv::platform::fault_fail_allocation(nth);
        EXPECT_EQ(previewCreatePCM(&source.pcm), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(tmp_.file("KALVOPRV.TMP")));
    EXPECT_EQ(previewCreatePCM(nullptr), nullptr);
    previewDestroyPCM(nullptr);
}

} // namespace
