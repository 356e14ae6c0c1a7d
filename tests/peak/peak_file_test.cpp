// The peak file's format, its names, and the life of kept and temporary peak files.
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>

#include "klv_paths.h"
#include "peak_fixture.h"
#include "platform/fault_plan.h"

namespace klv::test {
namespace {

namespace fs = std::filesystem;

// strncpy leaves the last byte of filePath untouched, so the string ends only because that byte is
// already zero, as in a PCM set up with {}. A shorter path wipes out a longer one, since strncpy
// pads with zeros up to its count.
void set_sound_file(PCM& pcm, const std::string& path) {
    std::strncpy(pcm.filePath, path.c_str(), sizeof(pcm.filePath) - 1);
}

// A read-only document whose sample file is the sound file itself.
struct KeptDocument : Document {
    // Being read-only with a filePath that names the sample file is what lets KvPeak_Create choose
    // the kept name beside the sound file.
    explicit KeptDocument(uint32_t frames, uint32_t channels = 2, const char* name = "take.wav")
        : Document(frames, channels, name) {
        pcm.readOnly = 1;
        set_sound_file(pcm, path);
    }
    [[nodiscard]] std::string kept() const {
        return dir.file(fs::path(path).stem().string() + ".kvk");
    }
};

using PeakFile = PeakTest;

TEST_F(PeakFile, NewFileHeaderAndRebuiltFileByteByByte) {
    Document doc(1000, 2);
    ASSERT_EQ(KvPeak_Create(&doc.pcm), 0);
    EXPECT_EQ(peak_path(doc.pcm), tmpDir + "FPEAK000.TMP");
    std::vector<uint8_t> bytes = read_file_bytes(peak_path(doc.pcm));
    // Little-endian fields of the 64-byte header, as the damage cases further down also use them:
    // version at 4, offset of the first element at 8, date at 12, bits per value at 16, channels
    // at 20, frames per element at 24, document frames at 28.
    std::vector<uint8_t> header(64, 0);
    std::memcpy(header.data(), "KVPK", 4);
    put_le32(header, 4, 1);
    put_le32(header, 8, 64);
    put_le32(header, 16, 16);
    put_le32(header, 20, 2);
    put_le32(header, 24, 256);
    EXPECT_EQ(bytes, header) << "date and frames 0 in a new file";
    EXPECT_EQ(KvPeak_HasPeakData(&doc.pcm), 1);
    EXPECT_EQ(KvPeak_IsPeakDataCurrent(&doc.pcm), 0);

    ASSERT_EQ(KvPeak_Rebuild(&doc.pcm, nullptr), 0);
    EXPECT_EQ(KvPeak_IsPeakDataCurrent(&doc.pcm), 1);
    ASSERT_EQ(peak::PeakFlushCache(&doc.pcm, false), 0);
    bytes = read_file_bytes(peak_path(doc.pcm));
    ASSERT_EQ(bytes.size(), 96u) << "64 + 4 elements of 8 bytes";
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 64), header)
        << "the header is written when the record is released";
    const std::vector<int16_t> samples = samples_of(doc);
    for (uint32_t e = 0; e < 4; ++e) {
        for (uint32_t ch = 0; ch < 2; ++ch) {
            int16_t lo = 32767;
            int16_t hi = -32768;
            for (uint32_t f = e * 256; f < std::min(1000u, e * 256 + 256); ++f) {
                lo = std::min(lo, samples[f * 2 + ch]);
                hi = std::max(hi, samples[f * 2 + ch]);
            }
            // For e = 3 and ch = 1 this is 64 + 24 + 4 = 92: the minimum lies in bytes 92 and 93,
            // the maximum in 94 and 95, the end of the 96-byte file.
            const size_t at = 64 + e * 8 + ch * 4;
            EXPECT_EQ(static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8), lo);
            EXPECT_EQ(static_cast<int16_t>(bytes[at + 2] | bytes[at + 3] << 8), hi);
        }
    }

    // A second document takes the next free name; releasing deletes temporary files.
    Document other(10, 1, "other.tmp");
    ASSERT_EQ(KvPeak_Create(&other.pcm), 0);
    EXPECT_EQ(peak_path(other.pcm), tmpDir + "FPEAK001.TMP");
    // The path is copied before the release, because KvPeak_Free clears pcm.peak and peak_path
    // then gives an empty string.
    const std::string first = peak_path(doc.pcm);
    EXPECT_EQ(KvPeak_Free(&doc.pcm, 0), 0);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(doc.pcm.peak, nullptr);
    EXPECT_EQ(KvPeak_Free(&other.pcm, 0), 0);
}

TEST_F(PeakFile, FramesPerElementFollowTheSetting) {
    // The setting is a power of two held to 6..12: 10 gives 1 << 10 = 1024, 3 is raised to 6 and
    // gives 64, 20 is lowered to 12 and gives 4096. With no setting the result is 256.
    const struct {
        int32_t setting; // -1: absent
        int32_t spe;
    } cases[] = {{-1, 256}, {10, 1024}, {3, 64}, {20, 4096}, {6, 64}, {12, 4096}};
    for (const auto& c : cases) {
        if (c.setting < 0) {
            // SetUp has already stored 8, which also gives 256, so the entry has to be removed for
            // the default to be what is tested.
            platform::profile_write_string("Metrics", "2048", nullptr, "KALVO32D.INI");
        } else {
            set_element_setting(c.setting);
        }
        Document doc(300, 2);
        ASSERT_EQ(KvPeak_Create(&doc.pcm), 0);
        EXPECT_EQ(KvPeak_GetCellsPerElement(&doc.pcm), c.spe) << c.setting;
        KvPeak_Free(&doc.pcm, 1);
    }
}

TEST_F(PeakFile, KeptFileNames) {
    // Just the extension after the last dot of the last path component is replaced, so TAKE.1.WAV
    // keeps its .1 and the dot in /snd.dir is left alone. A name without an extension gets .kvk
    // appended.
    const struct {
        const char* sound;
        const char* kept;
    } cases[] = {
        {"D:\\SND\\TAKE.1.WAV", "D:\\SND\\TAKE.1.kvk"},
        {"D:\\SND\\TAKE", "D:\\SND\\TAKE.kvk"},
        {"/snd/take.wav", "/snd/take.kvk"},
        {"/snd.dir/take", "/snd.dir/take.kvk"},
        {"C:take.wav", "C:take.kvk"},
    };
    for (const auto& c : cases) {
        PCM pcm{};
        set_sound_file(pcm, c.sound);
        char name[260] = {};
        EXPECT_EQ(peak::PeakMakeFileName(&pcm, name, false), 0) << c.sound;
        EXPECT_STREQ(name, c.kept);
    }
    // Only 254 characters of the sound file's path are used.
    PCM pcm{};
    // 254 characters, the four of .kvk and the terminator make 259, which fits the 260 bytes of
    // name; using all 258 would not.
    std::memset(pcm.filePath, 'a', 258);
    char name[260] = {};
    ASSERT_EQ(peak::PeakMakeFileName(&pcm, name, false), 0);
    EXPECT_EQ(std::string(name), std::string(254, 'a') + ".kvk");
    // No sound file, or one that is itself named ".kvk": no kept name.
    PCM none{};
    EXPECT_EQ(peak::PeakMakeFileName(&none, name, false), -1);
    // The extension is compared without regard to case. Were the name accepted, the peak file
    // could take the sound file's own name.
    set_sound_file(none, "/snd/take.KVK");
    EXPECT_EQ(peak::PeakMakeFileName(&none, name, false), -1);
}

TEST_F(PeakFile, KeptFileOfAReadOnlyDocumentIsReusedWhileItMatches) {
    set_element_setting(6);
    KeptDocument doc(5000, 2);
    create_and_rebuild(doc.pcm);
    EXPECT_EQ(peak_path(doc.pcm), doc.kept());
    const std::vector<Element> built = flushed_elements(doc.pcm);
    // Releasing a current kept file leaves it on disk and writes its header, which is when the
    // date of the sound file and the frame count get in; the bytes are therefore read after this
    // call.
    ASSERT_EQ(KvPeak_Free(&doc.pcm, 0), 0);
    ASSERT_TRUE(fs::exists(doc.kept()));
    const std::vector<uint8_t> kept = read_file_bytes(doc.kept());
    EXPECT_EQ(le32(kept, 12), DosGetDateTime(doc.path.c_str()));
    EXPECT_EQ(le32(kept, 28), 5000u);

    // The file's framesPerElement holds, whatever the setting says now.
    set_element_setting(9);
    ASSERT_EQ(KvPeak_OpenExisting(&doc.pcm), 0);
    EXPECT_EQ(KvPeak_GetCellsPerElement(&doc.pcm), 64);
    EXPECT_EQ(KvPeak_IsPeakDataCurrent(&doc.pcm), 1);
    EXPECT_TRUE(flushed_elements(doc.pcm) == built);
    ASSERT_EQ(KvPeak_Free(&doc.pcm, 0), 0);
    EXPECT_EQ(read_file_bytes(doc.kept()), kept) << "an unchanged file is not rewritten";

    // A document of another kind never adopts a kept file.
    doc.pcm.readOnly = 0;
    EXPECT_EQ(KvPeak_OpenExisting(&doc.pcm), -1);
    doc.pcm.direct = 1;
    EXPECT_EQ(KvPeak_OpenExisting(&doc.pcm), 0) << "in-place documents keep theirs too";

    // Releasing peak data that no longer covers the document deletes the kept file.
    doc.pcm.frames = 4000;
    // The peaks cover 5000 frames and the document now has 4000, so the data is not current and a
    // release with 0 deletes the file, where the earlier release with matching lengths kept it.
    ASSERT_EQ(KvPeak_Free(&doc.pcm, 0), 0);
    EXPECT_FALSE(fs::exists(doc.kept()));
    doc.pcm.frames = 5000;
    create_and_rebuild(doc.pcm);
    ASSERT_EQ(KvPeak_Free(&doc.pcm, 1), 0);
    EXPECT_FALSE(fs::exists(doc.kept())) << "discard deletes a kept file";
}

TEST_F(PeakFile, DamagedOrStaleKeptFilesAreNeverTrusted) {
    KeptDocument doc(3000, 2);
    create_and_rebuild(doc.pcm);
    ASSERT_EQ(KvPeak_Free(&doc.pcm, 0), 0);
    const std::vector<uint8_t> good = read_file_bytes(doc.kept());
    ASSERT_EQ(good.size(), 64u + 12 * 8);

    using Damage = void (*)(std::vector<uint8_t>&);
    // Each case changes one property of a good file, so a refusal can be traced to it. Some look
    // right to a loose check: a length of 2999 still needs 12 elements, so only comparing the
    // frame count tells it apart, and 0xFFFFFFF0 plus 96 bytes of elements wraps to 80 in 32 bits,
    // which lies inside the file.
    const struct {
        const char* what;
        Damage damage;
    } cases[] = {
        {"short header", [](std::vector<uint8_t>& b) { b.resize(63); }},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"foreign magic", [](std::vector<uint8_t>& b) { b[0] = 'R'; }},
        {"version 2", [](std::vector<uint8_t>& b) { put_le32(b, 4, 2); }},
        {"version beyond signed", [](std::vector<uint8_t>& b) { put_le32(b, 4, 0x80000000u); }},
        {"data offset 32", [](std::vector<uint8_t>& b) { put_le32(b, 8, 32); }},
        {"data offset beyond the file",
         [](std::vector<uint8_t>& b) { put_le32(b, 8, 0xFFFFFFF0u); }},
        {"8-bit values", [](std::vector<uint8_t>& b) { put_le32(b, 16, 8); }},
        {"other channel count", [](std::vector<uint8_t>& b) { put_le32(b, 20, 1); }},
        {"no frames per element", [](std::vector<uint8_t>& b) { put_le32(b, 24, 0); }},
        {"element beyond the scratch buffer",
         [](std::vector<uint8_t>& b) { put_le32(b, 24, 1u << 20); }},
        {"one frame per element", [](std::vector<uint8_t>& b) { put_le32(b, 24, 1); }},
        {"other length", [](std::vector<uint8_t>& b) { put_le32(b, 28, 2999); }},
        {"never stamped", [](std::vector<uint8_t>& b) { put_le32(b, 12, 0); }},
        {"other date", [](std::vector<uint8_t>& b) { put_le32(b, 12, le32(b, 12) ^ 0x20); }},
        {"elements cut off", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        write_file_bytes(doc.kept(), bytes);
        EXPECT_EQ(KvPeak_OpenExisting(&doc.pcm), -1) << c.what;
        EXPECT_EQ(KvPeak_HasPeakData(&doc.pcm), 0) << c.what;
        EXPECT_EQ(read_file_bytes(doc.kept()), bytes) << c.what << ": left on disk as it was";
    }
    // Larger data offsets are fine when the file holds them (zeros between).
    std::vector<uint8_t> padded = good;
    put_le32(padded, 8, 80);
    padded.insert(padded.begin() + 64, 16, 0);
    write_file_bytes(doc.kept(), padded);
    ASSERT_EQ(KvPeak_OpenExisting(&doc.pcm), 0);
    EXPECT_TRUE(flushed_elements(doc.pcm) == expected_elements(doc));
    KvPeak_Free(&doc.pcm, 0);

    // The sound file written since: the date no longer matches, and Create replaces the file.
    write_file_bytes(doc.kept(), good);
    struct utimbuf times {
        0, 0
    };
    // The sound file is made an hour older, so its date differs from the stored one without any
    // waiting. The refusal that follows shows that dates are compared for equality, not for which
    // is later.
    times.actime = times.modtime = time(nullptr) - 3600;
    ASSERT_EQ(utime(doc.path.c_str(), &times), 0);
    EXPECT_EQ(KvPeak_OpenExisting(&doc.pcm), -1);
    create_and_rebuild(doc.pcm);
    EXPECT_EQ(peak_path(doc.pcm), doc.kept());
    expect_peaks_match(doc);
    ASSERT_EQ(KvPeak_Free(&doc.pcm, 0), 0);
    EXPECT_EQ(KvPeak_OpenExisting(&doc.pcm), 0);
    KvPeak_Free(&doc.pcm, 1);
}

TEST_F(PeakFile, FailuresOfCreationAndRelease) {
    // A kept file that cannot be created falls back to a temporary one.
    KeptDocument doc(600, 1);
    set_sound_file(doc.pcm, doc.dir.file("missing/take.wav"));
    ASSERT_EQ(KvPeak_Create(&doc.pcm), 0);
    EXPECT_EQ(peak_path(doc.pcm), tmpDir + "FPEAK000.TMP");
    EXPECT_EQ(record(doc.pcm)->temporary, 1u);
    KvPeak_Free(&doc.pcm, 0);
    EXPECT_FALSE(fs::exists(tmpDir + "FPEAK000.TMP"));

    // A taken temporary name is never replaced; with all 1000 taken there is no peak data.
    for (int n = 0; n < 1000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "FPEAK%03d.TMP", n);
        write_file_text(tmpDir + name, "x");
    }
    Document plain(10, 1, "plain.tmp");
    EXPECT_EQ(KvPeak_Create(&plain.pcm), -1);
    EXPECT_EQ(KvPeak_HasPeakData(&plain.pcm), 0);
    EXPECT_EQ(read_file_text(tmpDir + "FPEAK000.TMP"), "x");

    // No memory for the record.
    {
        platform::FaultPlanScope plan;
        platform::fault_fail_allocation(1);
        EXPECT_EQ(KvPeak_Create(&doc.pcm), -8);
        // The failure is armed again for the second call. The sound file's path still points into
        // the missing folder, so -8 and not -1 also shows that the record is allocated before a
        // kept file is looked for.
        platform::fault_fail_allocation(1);
        EXPECT_EQ(KvPeak_OpenExisting(&doc.pcm), -8);
    }

    // A kept file whose window cannot be written when it is released is not left behind.
    set_sound_file(doc.pcm, doc.path);
    create_and_rebuild(doc.pcm);
    const std::vector<int16_t> samples = ramp(100, 1, 5);
    AUDIOSTREAM* stream = nullptr;
    doc.pcm.readOnly = 0;
    doc.pcm.direct = 1;
    ASSERT_EQ(KvAudioStream_Open(&stream, &doc.pcm, 16, 0, KV_VIEW_NONE, KV_STREAM_READWRITE), 0);
    ASSERT_EQ(KvAudioStream_Write(stream, samples.data(), 100, nullptr), 0);
    ASSERT_EQ(record(doc.pcm)->cacheDirty, 1u);
    {
        platform::FaultPlanScope plan;
        platform::fault_fail_nth(platform::FileOp::write, 1);
        // The release reports success although the write fails: the record is gone, and the file
        // is deleted because its elements would no longer describe the samples.
        EXPECT_EQ(KvPeak_Free(&doc.pcm, 0), 0);
    }
    EXPECT_EQ(doc.pcm.peak, nullptr);
    EXPECT_FALSE(fs::exists(doc.kept()));
    // Nor one whose header cannot be written.
    create_and_rebuild(doc.pcm);
    {
        platform::FaultPlanScope plan;
        // No stream write follows this rebuild, so no dirty window comes first and the failing
        // write is the header's.
        platform::fault_fail_nth(platform::FileOp::write, 1);
        EXPECT_EQ(KvPeak_Free(&doc.pcm, 0), 0);
    }
    EXPECT_FALSE(fs::exists(doc.kept()));
    KvAudioStream_Close(stream);
}

TEST_F(PeakFile, WithoutPeakRecord) {
    Document doc(10, 2);
    EXPECT_EQ(KvPeak_HasPeakData(&doc.pcm), 0);
    EXPECT_EQ(KvPeak_IsPeakDataCurrent(&doc.pcm), 0);
    EXPECT_EQ(KvPeak_GetCellsPerElement(&doc.pcm), -1);
    // Releasing nothing succeeds, while a rebuild without a record fails instead of creating one.
    EXPECT_EQ(KvPeak_Free(&doc.pcm, 1), 0);
    EXPECT_EQ(KvPeak_Rebuild(&doc.pcm, nullptr), -1);
    KVPEAKCOLUMN columns[4];
    EXPECT_EQ(KvPeak_GetDrawData(&doc.pcm, 1024, columns, 0, 4), 0);
}

} // namespace
} // namespace klv::test
