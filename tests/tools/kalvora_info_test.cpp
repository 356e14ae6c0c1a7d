// kalvora info, end to end, and the INFO texts that convert keeps.
#include <gtest/gtest.h>

#include "kalvora_runner.h"
#include "test_support.h"

namespace kalvora_test {
namespace {

class KalvoraInfo : public ::testing::Test {
protected:
    void SetUp() override {
        if (program().empty()) {
            GTEST_SKIP() << "kalvora is not built";
        }
    }
    klv::test::TempDir dir;
};

TEST_F(KalvoraInfo, ShowsFormatLengthAndEveryChunkOfASoxFile) {
    if (!have_tool("sox")) {
        GTEST_SKIP() << "sox is not installed";
    }
    ASSERT_EQ(shell("sox -D -n -r 8000 -b 24 -c 2 tone.wav synth 0.5 sine 440", dir.path()).exit,
              0);
    const Outcome run = kalvora("info tone.wav", dir.path());
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("tone.wav\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("format:  24-bit PCM, 2 channels, 8000 Hz, extensible fmt chunk"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("length:  4000 frames, 0:00:00.500"), std::string::npos) << run.out;
    // sox writes fmt (40 bytes), fact (4) and data (4000 frames of 6 bytes).
    EXPECT_NE(run.out.find("fmt          40"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("fact          4"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("data      24000"), std::string::npos) << run.out;
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST_F(KalvoraInfo, ShowsTheTextsFfmpegWroteAndConvertKeepsThem) {
    if (!have_tool("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const Outcome made = shell("ffmpeg -hide_banner -loglevel error -f lavfi -i "
                               "sine=frequency=440:duration=0.3 -metadata title='Kalvora Test' "
                               "-metadata artist='Some Artist' -metadata comment='a comment' "
                               "-metadata genre=Tone -metadata copyright='(c) nobody' tagged.wav",
                               dir.path());
    ASSERT_EQ(made.exit, 0) << made.err;
    const WavFile tagged = read_wav(dir.file("tagged.wav"));
    ASSERT_TRUE(tagged.info.count("ISFT")) << "ffmpeg wrote no software text";

    Outcome run = kalvora("info tagged.wav", dir.path());
    ASSERT_EQ(run.exit, 0) << run.err;
    for (const auto& [code, text] : tagged.info) {
        EXPECT_NE(run.out.find("    " + code + "  " + text + "\n"), std::string::npos)
            << code << " missing from\n"
            << run.out;
    }
    EXPECT_NE(run.out.find("INAM  Kalvora Test"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("LIST"), std::string::npos) << run.out;

    run = kalvora("convert tagged.wav out.wav --bits float", dir.path());
    ASSERT_EQ(run.exit, 0) << run.err;
    const WavFile out = read_wav(dir.file("out.wav"));
    for (const auto& [code, text] : tagged.info) {
        if (code == "ISFT") {
            // The software text keeps the program that made the file and adds this one.
            EXPECT_EQ(out.info.at(code), text + ";Kalvora 4.0");
        } else {
            EXPECT_EQ(out.info.count(code) ? out.info.at(code) : "(none)", text) << code;
        }
    }
    // ffmpeg reads the texts back from the converted file.
    run = shell("ffprobe -v error -show_entries format_tags=title,artist,genre -of "
                "default=nw=1 out.wav",
                dir.path());
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("TAG:title=Kalvora Test"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("TAG:artist=Some Artist"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("TAG:genre=Tone"), std::string::npos) << run.out;
}

TEST_F(KalvoraInfo, ChunkSizesOfTwoGibibytesAndMoreAreUnsigned) {
    // A program writing to a pipe cannot come back to fill in the sizes and leaves 0xFFFFFFFF:
    // the data chunk then holds what the file holds.
    std::vector<uint8_t> samples(200);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<uint8_t>(i * 7);
    }
    klv::test::write_file_bytes(
        dir.file("streamed.wav"),
        WavBuilder().fmt(1, 1, 8000, 16).chunk("data", samples, 0xFFFFFFFF).bytes(0xFFFFFFFF));
    Outcome run = kalvora("info streamed.wav", dir.path());
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("length:  100 frames"), std::string::npos) << run.out;
    // ... and it is the last chunk: its samples are not taken for chunks.
    EXPECT_TRUE(run.out.ends_with("    data 4294967295  (cut off: 200 bytes present)\n"))
        << run.out;
    run = kalvora("convert streamed.wav out.wav", dir.path());
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(read_wav(dir.file("out.wav")).data, samples);

    // A WAV file of more than 2 GiB (sparse here: only its header is read).
    constexpr uint32_t kLarge = 0x90000000;
    klv::test::write_file_bytes(
        dir.file("large.wav"),
        WavBuilder().fmt(1, 2, 48000, 16).chunk("data", {}, kLarge).bytes(36 + kLarge));
    ASSERT_EQ(shell("truncate -s +" + std::to_string(kLarge) + " large.wav", dir.path()).exit, 0);
    run = kalvora("info large.wav", dir.path());
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("length:  603979776 frames, 3:29:42.912"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    data 2415919104\n"), std::string::npos) << run.out;
}

TEST_F(KalvoraInfo, ConvertKeepsAHundredThousandTextsInLinearTime) {
    // Items of codes the text details have no slot for are carried over one by one.
    klv::test::write_file_bytes(dir.file("texts.wav"), many_texts_wav());
    const Outcome run =
        shell("timeout 60 " + quote(program()) + " convert texts.wav out.wav", dir.path());
    ASSERT_EQ(run.exit, 0) << run.err;
    const WavFile out = read_wav(dir.file("out.wav"));
    EXPECT_EQ(out.info.size(), kManyTexts + 1); // and the software text
    EXPECT_EQ(out.info.at("ZZZZ"), "t");
}

TEST_F(KalvoraInfo, ListsEveryFileAndReportsTheOnesItCannotRead) {
    if (!have_tool("sox")) {
        GTEST_SKIP() << "sox is not installed";
    }
    ASSERT_EQ(shell("sox -D -n -r 8000 -c 1 a.wav synth 0.1 sine 440", dir.path()).exit, 0);
    const Outcome run = kalvora("info a.wav missing.wav a.wav", dir.path());
    EXPECT_EQ(run.exit, 3);
    EXPECT_EQ(run.err, "kalvora: missing.wav: No such file or directory\n");
    EXPECT_EQ(run.out.find("a.wav\n"), 0u);
    EXPECT_NE(run.out.rfind("a.wav\n"), 0u) << "the second a.wav is listed too";
}

} // namespace
} // namespace kalvora_test
