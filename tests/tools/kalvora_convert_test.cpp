// kalvora convert, end to end: files made by sox in every supported format go to 16 bits and
// back, deep formats keep every bit, and the results are read by sox and by Python's wave module.
#include <gtest/gtest.h>

#include "kalvora_runner.h"
#include "test_support.h"

namespace kalvora_test {
namespace {

// Fixture of the convert tests. Skipping in SetUp keeps the test body from running, so the tests
// may rely on both kalvora and sox being there; python3 is looked up by the tests that use it.
class KalvoraConvert : public ::testing::Test {
protected:
    void SetUp() override {
        if (program().empty()) {
            GTEST_SKIP() << "kalvora is not built";
        }
        if (!have_tool("sox")) {
            GTEST_SKIP() << "sox is not installed";
        }
    }

    // Runs a sox command line in the test's directory and expects it to work.
    void sox(const std::string& args) {
        // -D turns off sox's dither, which would add noise when bits are dropped and ruin the
        // bit-exact comparisons; -R makes its random generators repeat, so whitenoise gives the
        // same samples in each run.
        const Outcome run = shell("sox -D -R " + args, dir.path());
        ASSERT_EQ(run.exit, 0) << run.err;
    }

    // The file names are quoted, but options goes in as typed so that it can hold several words,
    // such as "--bits 16". The outcome is returned unchecked: the caller looks at the exit code.
    Outcome convert(const std::string& in, const std::string& out,
                    const std::string& options = "") {
        return kalvora("convert " + quote(in) + " " + quote(out) + " " + options, dir.path());
    }

    std::string file(const std::string& name) const { return dir.file(name); }

    // googletest builds a new fixture for each test, so names such as mid.wav cannot clash between
    // tests. Within one test the loops reuse them and overwrite the files of the round before.
    klv::test::TempDir dir;
};

// One row drives a whole round trip: soxFormat and rewrite make src.wav, extensible checks that it
// came out as meant, bits picks the format of the way back, and tag and sampleBits are what the
// header of back.wav must then say.
struct FormatCase {
    const char* name;
    const char* soxFormat; // sox output options making the file from the 16-bit base
    bool rewrite;          // rewrite sox's plain fmt chunk into the extensible form
    bool extensible;       // the source's fmt chunk has the extensible form
    const char* bits;      // kalvora's --bits value for the format
    // 1 is PCM and 3 is IEEE float. The rows with extensible sources expect these too, since
    // back.wav is made from the plain mid.wav.
    uint16_t tag;          // format tag kalvora writes
    uint16_t sampleBits;
};

// sox's wavpcm type gives the plain header in the integer rows, while its wav type turns to the
// extensible one for 24-bit and 32-bit integers. The extensible forms of 16-bit and float data
// come from the rewrite.
const FormatCase kFormats[] = {
    {"16-bit plain", "-t wavpcm -b 16 -e signed-integer", false, false, "16", 1, 16},
    {"16-bit extensible", "-t wavpcm -b 16 -e signed-integer", true, true, "16", 1, 16},
    {"24-bit plain", "-t wavpcm -b 24 -e signed-integer", false, false, "24", 1, 24},
    {"24-bit extensible (sox)", "-t wav -b 24 -e signed-integer", false, true, "24", 1, 24},
    {"32-bit plain", "-t wavpcm -b 32 -e signed-integer", false, false, "32", 1, 32},
    {"32-bit extensible (sox)", "-t wav -b 32 -e signed-integer", false, true, "32", 1, 32},
    {"32-bit float plain", "-t wav -b 32 -e floating-point", false, false, "float", 3, 32},
    {"32-bit float extensible", "-t wav -b 32 -e floating-point", true, true, "float", 3, 32},
};

// The chain is base (16 bits), src (the row's format), mid (16 bits), back (the row's format).
// Going deeper only fills low bits, and float holds any 16-bit sample exactly, so mid must equal
// base and back must equal src byte for byte.
TEST_F(KalvoraConvert, EveryFormatGoesToSixteenBitsAndBackBitExactly) {
    for (int channels : {1, 2}) {
        const std::string base = "base" + std::to_string(channels) + ".wav";
        sox("-n -t wavpcm -r 22050 -b 16 -c " + std::to_string(channels) + " " + base +
            " synth 0.4 sine 440 sine 997 gain -1");
        const WavFile baseWav = read_wav(file(base));
        ASSERT_TRUE(baseWav.ok);
        for (const FormatCase& format : kFormats) {
            SCOPED_TRACE(std::string(format.name) + ", channels " + std::to_string(channels));
            sox(base + " " + format.soxFormat + " src.wav");
            if (format.rewrite) {
                ASSERT_TRUE(make_extensible(file("src.wav")));
            }
            const WavFile srcWav = read_wav(file("src.wav"));
            ASSERT_TRUE(srcWav.ok);
            // 0xFFFE is the tag of the extensible form. This checks the test's own input: were sox
            // to pick another header, the row would no longer try the form it names.
            EXPECT_EQ(srcWav.tag == 0xFFFE, format.extensible);

            Outcome run = convert("src.wav", "mid.wav", "--bits 16");
            ASSERT_EQ(run.exit, 0) << run.err;
            const WavFile mid = read_wav(file("mid.wav"));
            ASSERT_TRUE(mid.ok);
            EXPECT_EQ(mid.tag, 1);
            EXPECT_EQ(mid.bits, 16);
            EXPECT_EQ(mid.channels, channels);
            EXPECT_EQ(mid.rate, 22050u);
            EXPECT_EQ(mid.data, baseWav.data);

            run = convert("mid.wav", "back.wav", std::string("--bits ") + format.bits);
            ASSERT_EQ(run.exit, 0) << run.err;
            const WavFile back = read_wav(file("back.wav"));
            ASSERT_TRUE(back.ok);
            EXPECT_EQ(back.tag, format.tag);
            EXPECT_EQ(back.bits, format.sampleBits);
            // Fails if kalvora fills the low bits differently from sox: 0x1234 has to become the
            // bytes 00 34 12 in 24 bits.
            EXPECT_EQ(back.data, srcWav.data);
        }
    }
}

TEST_F(KalvoraConvert, EightBitAndDoubleSourcesComeBackBitExactly) {
    // Unsigned 8-bit data survives 16 bits exactly.
    sox("-n -t wavpcm -r 8000 -b 8 -e unsigned-integer -c 2 u8.wav synth 0.3 sine 300");
    ASSERT_EQ(convert("u8.wav", "mid.wav", "--bits 16").exit, 0);
    Outcome run = convert("mid.wav", "back.wav", "--bits 8");
    ASSERT_EQ(run.exit, 0) << run.err;
    const WavFile u8 = read_wav(file("u8.wav"));
    const WavFile mid = read_wav(file("mid.wav"));
    EXPECT_EQ(read_wav(file("back.wav")).data, u8.data);
    ASSERT_EQ(mid.data.size(), 2 * u8.data.size());
    for (size_t i = 0; i < u8.data.size(); ++i) {
        // The bytes are little-endian and the cast brings back the sign: 00 80 gives 0x8000, which
        // is -32768.
        const auto value = static_cast<int16_t>(mid.data[2 * i] | mid.data[2 * i + 1] << 8);
        // Unsigned 8-bit data has its zero at 128: 128 becomes 0, 0 becomes -32768 and 255 becomes
        // 32512.
        ASSERT_EQ(value, (u8.data[i] - 128) * 256) << "sample " << i;
    }

    // 64-bit float data made from 16 bits comes back as those 16 bits; written as float it
    // becomes 32-bit float, which again holds the same samples.
    sox("-n -t wavpcm -r 8000 -b 16 -c 1 base.wav synth 0.3 sine 300 gain -3");
    sox("base.wav -t wav -b 64 -e floating-point f64.wav");
    const WavFile base = read_wav(file("base.wav"));
    ASSERT_EQ(convert("f64.wav", "mid64.wav", "--bits 16").exit, 0);
    EXPECT_EQ(read_wav(file("mid64.wav")).data, base.data);
    // Without --bits the output keeps the input's format.
    ASSERT_EQ(convert("f64.wav", "keep.wav").exit, 0);
    const WavFile keep = read_wav(file("keep.wav"));
    EXPECT_EQ(keep.tag, 3);
    EXPECT_EQ(keep.bits, 64);
    EXPECT_EQ(keep.data, read_wav(file("f64.wav")).data);
    run = convert("f64.wav", "f32.wav", "--bits float");
    ASSERT_EQ(run.exit, 0) << run.err;
    // Just the width is read here; that the samples survived is shown by the way back to 16 bits
    // below. A 32-bit float has 24 significant bits, more than 16-bit samples need.
    EXPECT_EQ(read_wav(file("f32.wav")).bits, 32);
    ASSERT_EQ(convert("f32.wav", "again.wav", "--bits 16").exit, 0);
    EXPECT_EQ(read_wav(file("again.wav")).data, base.data);
}

TEST_F(KalvoraConvert, MonoToStereoAndBackIsBitExact) {
    sox("-n -t wavpcm -r 16000 -b 16 -c 1 mono.wav synth 0.3 sine 500");
    ASSERT_EQ(convert("mono.wav", "stereo.wav", "--channels 2").exit, 0);
    const WavFile mono = read_wav(file("mono.wav"));
    const WavFile stereo = read_wav(file("stereo.wav"));
    EXPECT_EQ(stereo.channels, 2);
    ASSERT_EQ(stereo.data.size(), 2 * mono.data.size());
    // Frame 3 lies in bytes 6 and 7 of the mono data; in stereo it is bytes 12 and 13 on the left
    // and 14 and 15 on the right.
    for (size_t frame = 0; frame < mono.data.size() / 2; ++frame) {
        for (size_t channel = 0; channel < 2; ++channel) {
            ASSERT_EQ(stereo.data[4 * frame + 2 * channel], mono.data[2 * frame]);
            ASSERT_EQ(stereo.data[4 * frame + 2 * channel + 1], mono.data[2 * frame + 1]);
        }
    }
    ASSERT_EQ(convert("stereo.wav", "back.wav", "--channels 1").exit, 0);
    EXPECT_EQ(read_wav(file("back.wav")).data, mono.data);
}

TEST_F(KalvoraConvert, StereoMixesDownToTheMeanRoundedDown) {
    // Left +1001, right -2 in 16 bits: the mean 499.5 is stored as 499.
    sox("-n -t wavpcm -r 8000 -b 16 -c 2 st.wav synth 0.05 sine 100 remix 1 1");
    std::vector<uint8_t> bytes = klv::test::read_file_bytes(file("st.wav"));
    // Takes the sample data to be the end of the file, which holds as long as sox writes no chunk
    // after it.
    const size_t data = bytes.size() - read_wav(file("st.wav")).data.size();
    for (size_t at = data; at + 4 <= bytes.size(); at += 4) {
        bytes[at] = 0xE9; // 1001
        bytes[at + 1] = 0x03;
        bytes[at + 2] = 0xFE; // -2
        bytes[at + 3] = 0xFF;
    }
    klv::test::write_file_bytes(file("st.wav"), bytes);
    ASSERT_EQ(convert("st.wav", "mono.wav", "--channels 1").exit, 0);
    const WavFile mono = read_wav(file("mono.wav"));
    ASSERT_FALSE(mono.data.empty());
    // (1001 - 2) / 2 = 499.5, and 499 is 0x01F3, stored low byte first.
    EXPECT_EQ(mono.data[0], 0xF3); // 499
    EXPECT_EQ(mono.data[1], 0x01);
}

TEST_F(KalvoraConvert, DeepFormatsKeepEveryBit) {
    // Noise uses every bit of the deep formats; none of these conversions may lose one.
    struct Chain {
        const char* sox;                // how the source is made
        std::vector<std::string> steps; // --bits of each conversion, "" keeps the format
    };
    // 24-bit samples fit in the 24 significant bits of a float, so the way through float is
    // lossless. 32-bit integers would not fit, so they are converted to their own format alone.
    const Chain chains[] = {
        {"-b 24 -e signed-integer", {""}},
        {"-b 24 -e signed-integer", {"32", "24"}},
        {"-b 24 -e signed-integer", {"float", "24"}},
        {"-b 32 -e signed-integer", {""}},
        {"-b 32 -e floating-point", {""}},
    };
    for (const Chain& chain : chains) {
        SCOPED_TRACE(std::string(chain.sox) + " via " + chain.steps.front());
        sox("-n -t wav -r 48000 -c 2 " + std::string(chain.sox) + " src.wav synth 0.2 whitenoise");
        std::string from = "src.wav";
        // Each output is the next input; after the loop, from names the last file written.
        for (size_t i = 0; i < chain.steps.size(); ++i) {
            const std::string to = "step" + std::to_string(i) + ".wav";
            const std::string bits = chain.steps[i].empty() ? "" : "--bits " + chain.steps[i];
            ASSERT_EQ(convert(from, to, bits).exit, 0);
            from = to;
        }
        const WavFile src = read_wav(file("src.wav"));
        const WavFile out = read_wav(file(from));
        EXPECT_EQ(out.bits, src.bits);
        EXPECT_EQ(out.data, src.data);
    }
}

TEST_F(KalvoraConvert, TwentyFourBitStereoMixesDownAtFullPrecision) {
    sox("-n -t wav -r 8000 -c 2 -b 24 -e signed-integer st.wav synth 0.1 whitenoise");
    ASSERT_EQ(convert("st.wav", "mono.wav", "--channels 1").exit, 0);
    const WavFile st = read_wav(file("st.wav"));
    const WavFile mono = read_wav(file("mono.wav"));
    ASSERT_EQ(mono.bits, 24);
    ASSERT_EQ(mono.data.size() * 2, st.data.size());
    const auto sample = [](const std::vector<uint8_t>& data, size_t index) {
        // Puts three little-endian bytes together and moves the 24-bit sign into bit 31, so that
        // the shift back spreads it: FF FF FF gives 0x00FFFFFF, then 0xFFFFFF00, then -1.
        const uint32_t raw = data[3 * index] | data[3 * index + 1] << 8 | data[3 * index + 2] << 16;
        return static_cast<int32_t>(raw << 8) >> 8;
    };
    for (size_t frame = 0; frame < mono.data.size() / 3; ++frame) {
        const int32_t sum = sample(st.data, 2 * frame) + sample(st.data, 2 * frame + 1);
        // The integer division drops the half on either side of zero: a sum of 3 gives 1 and -3
        // gives -1, where a shift would give -2.
        ASSERT_EQ(sample(mono.data, frame), sum / 2) << "frame " << frame; // towards zero
    }
}

TEST_F(KalvoraConvert, OutputIsReadBackBySoxAndPythonWave) {
    const bool python = have_tool("python3");
    sox("-n -t wavpcm -r 32000 -b 16 -c 2 base.wav synth 0.25 sine 440 sine 880");
    for (const char* bits : {"8", "16", "24", "32", "float"}) {
        SCOPED_TRACE(bits);
        ASSERT_EQ(convert("base.wav", "out.wav", std::string("--bits ") + bits).exit, 0);
        const WavFile out = read_wav(file("out.wav"));
        ASSERT_TRUE(out.ok);
        // sox decodes the file and writes its samples unchanged as raw data of the same encoding.
        Outcome run = shell("sox out.wav -t raw raw.bin && sox --i -c out.wav && sox --i -r "
                            "out.wav && sox --i -b out.wav",
                            dir.path());
        ASSERT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(klv::test::read_file_bytes(file("raw.bin")), out.data);
        const std::string sampleBits = std::string(bits) == "float" ? "32" : bits;
        EXPECT_EQ(run.out, "2\n32000\n" + sampleBits + "\n");
        // Float is left out: the wave module is made for PCM, and std::stoi below would throw on
        // "float".
        if (python && std::string(bits) != "float") {
            run = shell("python3 -c 'import wave,sys; w=wave.open(\"out.wav\"); "
                        "sys.stdout.write(\"%d %d %d %d\\n\" % (w.getnchannels(), w.getsampwidth(),"
                        " w.getframerate(), w.getnframes())); "
                        "open(\"py.bin\",\"wb\").write(w.readframes(w.getnframes()))'",
                        dir.path());
            ASSERT_EQ(run.exit, 0) << run.err;
            EXPECT_EQ(run.out, "2 " + std::to_string(std::stoi(bits) / 8) + " 32000 8000\n");
            EXPECT_EQ(klv::test::read_file_bytes(file("py.bin")), out.data);
        }
    }
    if (!python) {
        GTEST_SKIP() << "python3 is not installed: only sox read the output";
    }
}

TEST_F(KalvoraConvert, CutOffDataKeepsTheWholeFramesPresent) {
    // 100 frames of 16-bit mono (200 bytes of data) lose their last 51 bytes: 74 frames remain.
    sox("-n -t wavpcm -r 8000 -b 16 -c 1 cut.wav synth 0.0125 sine 300");
    std::vector<uint8_t> bytes = klv::test::read_file_bytes(file("cut.wav"));
    const std::vector<uint8_t> whole = read_wav(file("cut.wav")).data;
    ASSERT_EQ(whole.size(), 200u);
    // An odd number cuts through a frame: 149 bytes are left, which is 74 frames and one byte
    // over. The size in the data chunk's header still says 200.
    bytes.resize(bytes.size() - 51);
    klv::test::write_file_bytes(file("cut.wav"), bytes);

    const Outcome run = convert("cut.wav", "out.wav");
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.err, "kalvora: cut.wav: warning: the data chunk is cut off, 74 frames kept\n");
    EXPECT_EQ(read_wav(file("out.wav")).data,
              std::vector<uint8_t>(whole.begin(), whole.begin() + 148));
}

TEST_F(KalvoraConvert, ShowsProgressOnATerminalForLongSoundsOnly) {
    if (!have_tool("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    sox("-n -r 8000 -b 16 -c 1 long.wav synth 6 sine 440");
    sox("-n -r 8000 -b 16 -c 1 short.wav synth 1 sine 440");
    // Runs the program on a pseudo-terminal and prints what it showed there.
    const std::string onTerminal = kalvora_on_terminal(dir.path()) + "convert ";
    Outcome run = shell(onTerminal + "long.wav out.wav", dir.path());
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("converting long.wav ["), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("100%"), std::string::npos) << run.out;

    run = shell(onTerminal + "short.wav out.wav", dir.path());
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out.find('%'), std::string::npos) << run.out;

    // Not on a terminal: nothing on standard error.
    run = convert("long.wav", "out.wav");
    ASSERT_EQ(run.exit, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "long.wav -> out.wav: 48000 frames, 16-bit PCM, 1 channel, 8000 Hz\n");
}

} // namespace
} // namespace kalvora_test
