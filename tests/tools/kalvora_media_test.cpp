// kalvora peaks, play and record, end to end: the pictures read back by an independent PNG
// decoder, playback and recording through ALSA's "file" plugin over its "null" device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "kalvora_runner.h"
#include "platform/audio_driver.h"
#include "test_support.h"

namespace kalvora_test {
namespace {

// Reads a PNG file with Python's zlib and struct only: checks the signature and every chunk's
// CRC, decodes IHDR and the filtered IDAT rows, and prints "width height", then lines with, per
// column, the number of pixels in the colour of the waveform's trace in the upper and in the
// lower half of the picture, in the colour of markers and in the colour of regions.
const char* const kPngProbe = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
at, idat, ihdr = 8, b'', None
while at < len(data):
    size, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + size]
    crc, = struct.unpack('>I', data[at + 8 + size:at + 12 + size])
    assert zlib.crc32(kind + body) == crc, 'crc of %r' % kind
    if kind == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
    if kind == b'IDAT': idat += body
    at += 12 + size
    if kind == b'IEND': break
width, height, depth, colour = ihdr[:4]
assert depth == 8 and colour in (2, 6), 'pixel format'
bpp = 3 if colour == 2 else 4
raw = zlib.decompress(idat)
stride = width * bpp
assert len(raw) == height * (stride + 1), 'image data size'
rows, prev = [], bytearray(stride)
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride if kind else 0):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], prev[i - bpp] if i >= bpp else 0
        if kind == 1: line[i] = (line[i] + a) & 255
        elif kind == 2: line[i] = (line[i] + b) & 255
        elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
def near(rgb): return lambda px: all(abs(px[i] - rgb[i]) < 24 for i in range(3))
print(width, height)
for colour, part in ((near((31, 84, 178)), range(0, height // 2)),
                     (near((31, 84, 178)), range(height // 2, height)),
                     (near((204, 26, 26)), range(height)), (near((242, 153, 26)), range(height))):
    print(' '.join(str(sum(colour(rows[y][x * bpp:x * bpp + 3]) for y in part)) for x in range(width)))
)";

// Filled by probe() from the text kPngProbe prints. In a picture that was read well each vector
// has width entries, indexed by column from the left. After a failed probe the sizes stay 0 and
// the vectors empty, so tests assert the sizes before they index.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> upper, lower;   // trace pixels per column
    std::vector<uint32_t> marker, region; // pixels of marks per column
};

// Reads numbers parted by blanks until the end of the line or the first word that is not a number;
// an empty line gives an empty vector.
std::vector<uint32_t> numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<uint32_t> values;
    for (uint32_t v = 0; in >> v;) {
        values.push_back(v);
    }
    return values;
}

// First and last column whose count is at least least, or {-1, -1}.
std::pair<int, int> span(const std::vector<uint32_t>& counts, uint32_t least) {
    // -1 stands for no column found yet, so x runs as an int rather than as size_t. Columns
    // between the two ends may lie below least: counts {0, 5, 1, 6} with least 5 give {1, 3}.
    int first = -1, last = -1;
    for (int x = 0; x < static_cast<int>(counts.size()); ++x) {
        if (counts[x] >= least) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    return {first, last};
}

// A 16-bit file whose channel 0 is silent in its first half and loud in its second; channel 1
// the other way round.
std::vector<uint8_t> halves_wav(uint32_t rate, uint16_t channels, uint32_t frames) {
    std::vector<int16_t> samples;
    for (uint32_t f = 0; f < frames; ++f) {
        // The sign changes with each frame, so a column that covers two or more frames reaches
        // both peaks and is drawn tall above and below the centre.
        const int16_t loud = f % 2 == 0 ? 30000 : -30000;
        // With 8000 frames, frame 4000 is the first of the second half. A mono file gets the
        // silent-then-loud pattern of channel 0.
        const bool second = f >= frames / 2;
        samples.push_back(second ? loud : 0);
        if (channels == 2) {
            samples.push_back(second ? 0 : loud);
        }
    }
    return WavBuilder().fmt(1, channels, rate, 16).chunk("data", pcm_bytes(samples)).bytes();
}

// A 16-bit file of distinct samples.
std::vector<uint8_t> counting_wav(uint32_t rate, uint16_t channels, uint32_t frames) {
    std::vector<int16_t> samples;
    for (uint32_t i = 0; i < frames * channels; ++i) {
        // The product wraps modulo 65536 when cast. As 7919 is odd, a value comes back only after
        // 65536 samples, and the largest file made here has 32000, so a range that starts or ends
        // one frame off cannot compare equal.
        samples.push_back(static_cast<int16_t>(i * 7919u));
    }
    return WavBuilder().fmt(1, channels, rate, 16).chunk("data", pcm_bytes(samples)).bytes();
}

// Fixture that gives each test its own directory and an ALSA configuration whose devices are
// files. The program runs as a child process and learns of the configuration through the
// environment, so SetUp writes the file and sets the variable before a test starts it.
class KalvoraMedia : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests need not check for
        // the program themselves.
        if (program().empty()) {
            GTEST_SKIP() << "kalvora is not built";
        }
        played_ = dir.file("played.raw");
        fed_ = dir.file("fed.raw");
        const std::string config = dir.file("asound.conf");
        klv::test::write_file_text(config, klv::test::alsa_file_devices(played_, fed_));
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        // Values from the environment the tests were started in would otherwise be inherited by
        // the program.
        unsetenv("KLV_WAVE_DRIVER");
        unsetenv("KLV_WAVE_DEVICE");
    }
    // The environment belongs to the whole test process and outlives the fixture, so the variable
    // is taken out again before other tests run.
    void TearDown() override { unsetenv("ALSA_CONFIG_PATH"); }

    // Asks the driver code linked into the test itself, not the program. Tests that play or record
    // skip when there is no driver.
    bool no_alsa() const { return klv::platform::audio::alsa_driver() == nullptr; }

    // Draws IN into out.png; skips the test in a build without cairo.
    Outcome peaks(const std::string& args) {
        // GTEST_SKIP returns from the function it stands in and so cannot end the test from here.
        // The flag carries the news instead: callers look at skipped_ before they assert on the
        // exit code. Exit code 5 alone is not enough; without the text about cairo it still counts
        // as a failure.
        Outcome run = kalvora("peaks " + args, dir.path());
        if (run.exit == 5 && run.err.find("without cairo") != std::string::npos) {
            skipped_ = true;
        }
        return run;
    }

    // Runs the Python decoder on the picture and parses its five lines. They are read in the order
    // the script prints them: size, upper trace, lower trace, markers, regions; a change to one
    // side needs the same change to the other.
    Picture probe(const std::string& png) {
        klv::test::write_file_text(dir.file("probe.py"), kPngProbe);
        const Outcome run = shell("python3 probe.py " + quote(png), dir.path());
        Picture picture;
        // An ASSERT needs a function that returns void, so a failure is recorded here and the
        // empty picture goes back to the caller, whose size checks then stop the test.
        EXPECT_EQ(run.exit, 0) << run.err;
        std::istringstream lines(run.out);
        std::string line;
        std::getline(lines, line);
        std::istringstream(line) >> picture.width >> picture.height;
        std::getline(lines, line);
        picture.upper = numbers(line);
        std::getline(lines, line);
        picture.lower = numbers(line);
        std::getline(lines, line);
        picture.marker = numbers(line);
        std::getline(lines, line);
        picture.region = numbers(line);
        return picture;
    }

    klv::test::TempDir dir;
    // played_ receives the samples the playback device is given; fed_ holds the bytes the
    // recording device delivers. Both paths are written into the ALSA configuration by SetUp.
    std::string played_, fed_;
    bool skipped_ = false;
};

// One sound file and the picture asked of it. The source text must appear in what the program
// prints.
struct PictureCase {
    uint32_t rate;
    uint16_t channels;
    uint32_t frames;
    uint32_t width, height;
    const char* source; // where the columns come from
};
// The one-second files have few frames per column (8000 / 400 = 20, 22050 / 320 = about 69) and
// are drawn from the samples. The files of 10 and 20 seconds have 1470 per column and take the way
// through the peak data.
const PictureCase kPictures[] = {
    {8000, 1, 8000, 400, 200, "from the samples"},
    {44100, 1, 441000, 300, 120, "from the peak data"},
    {44100, 2, 882000, 600, 240, "from the peak data"},
    {22050, 2, 22050, 320, 160, "from the samples"},
};

TEST_F(KalvoraMedia, PicturesHaveTheSizeAskedForAndTheTraceWhereTheSoundIs) {
    if (!have_tool("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    for (const PictureCase& c : kPictures) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.frames));
        klv::test::write_file_bytes(dir.file("in.wav"), halves_wav(c.rate, c.channels, c.frames));
        const Outcome run = peaks("in.wav out.png --width " + std::to_string(c.width) +
                                  " --height " + std::to_string(c.height));
        if (skipped_) {
            GTEST_SKIP() << "kalvora is built without cairo";
        }
        ASSERT_EQ(run.exit, 0) << run.err;
        EXPECT_NE(run.out.find(c.source), std::string::npos) << run.out;
        const Picture picture = probe(dir.file("out.png"));
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        // The loops below index by column up to c.width, so the count is asserted first.
        ASSERT_EQ(picture.upper.size(), c.width);

        // The silent half still draws the centre line, so the trace spans the whole plot; the
        // loud half draws tall columns from (or to) its middle.
        std::vector<uint32_t> all(c.width);
        for (uint32_t x = 0; x < c.width; ++x) {
            all[x] = picture.upper[x] + picture.lower[x];
        }
        // Any trace pixel counts here, which gives the edges of the plot. These are measured
        // rather than assumed because the plot may be narrower than the picture.
        const auto [left, right] = span(all, 1);
        // A picture without a trace gives -1 for both ends, and their difference of 0 fails here.
        ASSERT_GT(right - left, static_cast<int>(c.width / 2));
        const double middle = (left + right) / 2.0;
        // An eighth of the height, 25 pixels for a picture of 200, tells loud columns from the
        // thin line that silence leaves.
        const auto tall = c.height / 8;
        // A mono trace may use the whole height, so both halves are added up. With two channels
        // the upper half shows channel 0, loud in the second half of the file, and the lower half
        // shows channel 1, loud in the first.
        const auto first = span(c.channels == 1 ? all : picture.upper, tall);
        EXPECT_NEAR(first.first, middle, 2.0);
        EXPECT_NEAR(first.second, right, 1.0);
        if (c.channels == 2) {
            const auto second = span(picture.lower, tall);
            EXPECT_NEAR(second.first, left, 1.0);
            EXPECT_NEAR(second.second, middle, 2.0);
        }
    }
}

// Appends the characters alone, with neither a length nor a closing zero; a caller that needs the
// zero passes it as part of the string.
void put_text(std::vector<uint8_t>& b, const std::string& text) {
    b.insert(b.end(), text.begin(), text.end());
}

// IN with a "cue " chunk of two points, named in a LIST "adtl" chunk, the second a region.
std::vector<uint8_t> marked_wav(uint32_t frames, uint32_t marker, uint32_t regionStart,
                                uint32_t regionLength) {
    std::vector<uint8_t> cue;
    // The chunk starts with the number of points and then takes 24 bytes for each: 4 + 2 * 24 =
    // 52. The loop must run as often as this count says.
    put_le(cue, 2, 4);
    // The ids 1 and 2 tie the points to the pieces of the adtl list below: the label names point 1
    // and the ltxt piece gives point 2 its length.
    for (const auto& [id, at] : {std::pair{1u, marker}, std::pair{2u, regionStart}}) {
        put_le(cue, id, 4);
        put_le(cue, at, 4);
        put_text(cue, "data");
        put_le(cue, 0, 4);
        put_le(cue, 0, 4);
        // The frame is written a second time, now as the offset within the data chunk; the two
        // zeros before it say that this chunk is the first and is not divided into blocks.
        put_le(cue, at, 4);
    }
    std::vector<uint8_t> adtl;
    put_text(adtl, "adtl");
    std::vector<uint8_t> label;
    put_le(label, 1, 4);
    // The length of 4 takes in the zero that ends the literal, so the label data is 4 + 4 = 8
    // bytes.
    put_text(label, std::string("Hit", 4));
    std::vector<uint8_t> ltxt;
    put_le(ltxt, 2, 4);
    put_le(ltxt, regionLength, 4);
    put_text(ltxt, "rgn ");
    // Four empty fields of two bytes each close the ltxt data, which comes to 20 bytes.
    for (int i = 0; i < 4; ++i) {
        ltxt.push_back(0);
        ltxt.push_back(0);
    }
    for (const auto& piece : {chunk_bytes("labl", label), chunk_bytes("ltxt", ltxt)}) {
        adtl.insert(adtl.end(), piece.begin(), piece.end());
    }
    // The samples are all zero, so the trace is a flat line and leaves the marks easy to tell
    // apart. The marks stand behind the data chunk, so a reader has to go past the samples to find
    // them.
    return WavBuilder()
        .fmt(1, 1, 8000, 16)
        .chunk("data", std::vector<uint8_t>(size_t{frames} * 2))
        .chunk("cue ", cue)
        .chunk("LIST", adtl)
        .bytes();
}

TEST_F(KalvoraMedia, MarkersAndRegionsOfTheFileAreDrawnWhereTheyLie) {
    if (!have_tool("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    // Of 8000 frames the marker at 2000 lies at 0.25, and the region from 4000, 2000 long, runs
    // from 0.5 to 0.75. The checks below use these shares.
    klv::test::write_file_bytes(dir.file("in.wav"), marked_wav(8000, 2000, 4000, 2000));
    const Outcome run = peaks("in.wav out.png --width 500 --height 160");
    if (skipped_) {
        GTEST_SKIP() << "kalvora is built without cairo";
    }
    ASSERT_EQ(run.exit, 0) << run.err;
    const Picture picture = probe(dir.file("out.png"));
    ASSERT_EQ(picture.marker.size(), 500u);
    // The silent trace is one line across the plot; the marks lie at their share of it.
    std::vector<uint32_t> all(500);
    for (size_t x = 0; x < all.size(); ++x) {
        all[x] = picture.upper[x] + picture.lower[x];
    }
    const auto [left, right] = span(all, 1);
    // Both ends belong to the plot, hence the 1. Were the trace to run from column 0 to 499, the
    // plot would be 500 wide, with the marker expected at 125 and the region from 250 to 375.
    const double plot = right - left + 1;
    const auto marker = span(picture.marker, 40);
    // The marker must be a single column with at least 40 of the 160 rows in its colour. A picture
    // with no marker gives -1 twice and passes this line, but fails the next one.
    EXPECT_EQ(marker.first, marker.second);
    EXPECT_NEAR(marker.first, left + plot * 0.25, 1.0);
    const auto region = span(picture.region, 3);
    EXPECT_NEAR(region.first, left + plot * 0.5, 1.0);
    EXPECT_NEAR(region.second, left + plot * 0.75, 1.0);
}

TEST_F(KalvoraMedia, AKeptPeakFileIsReusedUntilTheSoundNoLongerMatches) {
    klv::test::write_file_bytes(dir.file("in.wav"), halves_wav(44100, 2, 441000));
    Outcome run = peaks("in.wav a.png");
    if (skipped_) {
        GTEST_SKIP() << "kalvora is built without cairo";
    }
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("peak file built"), std::string::npos) << run.out;
    // The kept file lies beside the sound under the same name with the ending kvk. Its bytes are
    // held here to show later that it was replaced.
    const std::vector<uint8_t> kept = klv::test::read_file_bytes(dir.file("in.kvk"));
    ASSERT_GE(kept.size(), 64u);
    EXPECT_EQ(std::string(kept.begin(), kept.begin() + 4), "KVPK");

    run = peaks("in.wav b.png");
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("peak file reused"), std::string::npos) << run.out;
    // The reused peaks must lead to the same picture, byte for byte, as the freshly built ones.
    EXPECT_EQ(klv::test::read_file_bytes(dir.file("a.png")),
              klv::test::read_file_bytes(dir.file("b.png")));

    // Another length: the kept file no longer matches and is made anew.
    klv::test::write_file_bytes(dir.file("in.wav"), halves_wav(44100, 2, 300000));
    run = peaks("in.wav c.png");
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("peak file built"), std::string::npos) << run.out;
    EXPECT_NE(klv::test::read_file_bytes(dir.file("in.kvk")), kept);

    // A 24-bit file is loaded into a temporary sample file: nothing is kept beside it, nothing
    // is left in the temporary directory.
    if (have_tool("sox")) {
        ASSERT_EQ(
            shell("sox -D -n -r 8000 -b 24 -c 1 deep.wav synth 0.5 sine 300", dir.path()).exit, 0);
        // TMPDIR is given relative to the test's directory, where shell() runs both commands, and
        // the directory has to exist before the program starts.
        ASSERT_EQ(shell("mkdir tmp", dir.path()).exit, 0);
        run = shell("TMPDIR=tmp " + quote(program()) + " peaks deep.wav d.png", dir.path());
        ASSERT_EQ(run.exit, 0) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("deep.kvk")));
        EXPECT_TRUE(directory_entries(dir.file("tmp")).empty());
    }
}

// One call of play and the frames it should send. The end is exclusive, so end - first is the
// number of frames.
struct PlayCase {
    uint16_t channels;
    const char* args;
    uint32_t first, end; // the frames expected on the device
};
// The file has 16000 frames at 8000 Hz, two seconds: 0:00.25 is frame 2000 and 1.5 seconds is
// frame 12000. Without --from the range starts at 0, and without --to it ends at 16000.
const PlayCase kPlays[] = {
    {2, "", 0, 16000},
    {2, "--from 0:00.25 --to 0:00.5", 2000, 4000},
    {1, "--format seconds --from 1.5", 12000, 16000},
    {1, "--format 0 --from 100 --to 4100", 100, 4100},
    {2, "--format 8 --to 00:00:01.00", 0, 8000},
    {2, "--from 0:01 --to end", 8000, 16000},
};

TEST_F(KalvoraMedia, PlayingGivesTheDeviceTheSamplesOfTheRange) {
    if (no_alsa()) {
        GTEST_SKIP() << "built without ALSA";
    }
    for (const PlayCase& c : kPlays) {
        SCOPED_TRACE(c.args);
        const std::vector<uint8_t> wav = counting_wav(8000, c.channels, 16000);
        klv::test::write_file_bytes(dir.file("in.wav"), wav);
        // Removes the output of the case before, which could otherwise be taken for that of this
        // run.
        std::filesystem::remove(played_);
        const Outcome run =
            kalvora(std::string("play in.wav --device klvplay ") + c.args, dir.path());
        ASSERT_EQ(run.exit, 0) << run.err;
        EXPECT_NE(run.out.find(std::to_string(c.end - c.first) + " frames, gaps: "),
                  std::string::npos)
            << run.out;
        const size_t frameBytes = 2u * c.channels;
        // The samples end the file, so counting back from its end gives their start: for stereo
        // 64044 - 64000 = 44.
        const size_t data = wav.size() - 16000 * frameBytes;
        const std::vector<uint8_t> expected(
            wav.begin() + static_cast<long>(data + c.first * frameBytes),
            wav.begin() + static_cast<long>(data + c.end * frameBytes));
        // The whole file is compared, so silence added at the end fails just as a lost frame does.
        // For frames 2000 to 4000 in stereo, bytes 8044 up to 16044 of the WAV file are expected.
        EXPECT_EQ(klv::test::read_file_bytes(played_), expected);
    }
}

TEST_F(KalvoraMedia, PlayingOnATerminalShowsThePositionInTheChosenFormat) {
    if (no_alsa() || !have_tool("python3")) {
        GTEST_SKIP() << "built without ALSA, or python3 is not installed";
    }
    klv::test::write_file_bytes(dir.file("in.wav"), counting_wav(8000, 2, 16000));
    Outcome run =
        shell(kalvora_on_terminal(dir.path()) + "play in.wav --device klvplay", dir.path());
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("playing in.wav  00:00:02.000 / 00:00:02.000"), std::string::npos)
        << run.out;
    // Ten frames at 25 per second: 0.4 s.
    run = shell(kalvora_on_terminal(dir.path()) +
                    "play in.wav --device klvplay --format smpte25 --from 00:00:00.10",
                dir.path());
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("playing in.wav  00:00:02.00 / 00:00:02.00"), std::string::npos)
        << run.out;
    // 0.4 s at 8000 Hz is 3200 frames, and 16000 - 3200 leaves 12800.
    EXPECT_NE(run.out.find("from 00:00:00.10 to 00:00:02.00, 12800 frames"), std::string::npos)
        << run.out;
}

// One recording: seconds is kept as text because it goes onto the command line as it stands, and
// frames is that time multiplied by rate, such as 0.5 * 22050 = 11025.
struct RecordCase {
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
    const char* seconds;
    uint32_t frames;
};
const RecordCase kRecords[] = {
    {8000, 1, 8, "0.3", 2400},
    {22050, 2, 16, "0.5", 11025},
    {44100, 1, 16, "1", 44100},
    {11025, 1, 8, "0.2", 2205}, // an odd count of bytes, padded
};

TEST_F(KalvoraMedia, ARecordingHoldsWhatTheDeviceWasFed) {
    if (no_alsa()) {
        GTEST_SKIP() << "built without ALSA";
    }
    for (const RecordCase& c : kRecords) {
        SCOPED_TRACE(c.seconds);
        // More than the longest case takes, which is 44100 frames of 2 bytes, or 88200 bytes.
        std::vector<uint8_t> fed(200000);
        for (size_t i = 0; i < fed.size(); ++i) {
            // i * 131 alone would repeat after 256 bytes. The slow term i / 7 breaks this: byte 0
            // is 0 and byte 256 is 36, so data shifted by 256 bytes is noticed.
            fed[i] = static_cast<uint8_t>(i * 131 + i / 7);
        }
        klv::test::write_file_bytes(fed_, fed);
        const Outcome run =
            kalvora("record out.wav --device klvrec --seconds " + std::string(c.seconds) +
                        " --rate " + std::to_string(c.rate) + " --channels " +
                        std::to_string(c.channels) + " --bits " + std::to_string(c.bits),
                    dir.path());
        ASSERT_EQ(run.exit, 0) << run.err;
        EXPECT_NE(run.out.find(std::to_string(c.frames) + " frames"), std::string::npos) << run.out;
        const WavFile out = read_wav(dir.file("out.wav"));
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.tag, 1);
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.bits, c.bits);
        const size_t bytes = size_t{c.frames} * c.channels * c.bits / 8;
        EXPECT_EQ(out.data, std::vector<uint8_t>(fed.begin(), fed.begin() + bytes));
        // read_wav accepts a file whose last pad byte is absent, so the even length is checked
        // apart from it. The case with 2205 data bytes depends on this.
        EXPECT_EQ(std::filesystem::file_size(dir.file("out.wav")) % 2, 0u) << "no pad byte";
    }
}

// One failing call, its exit code and a part of the message expected on standard error.
struct BadCase {
    const char* args;
    int exit;
    const char* says;
};
// Wrong arguments give 2, a device that does not open 1 and an input that is not there 3. The
// in.wav of this test lasts one second, so 0:05 and 0:09 lie beyond it, while "end" is a valid
// position that leaves an empty range.
const BadCase kBad[] = {
    {"play in.wav --from 0:05", 2, "--from: position 0:05 lies beyond the end"},
    {"play in.wav --to 0:09", 2, "--to: position 0:09 lies beyond the end"},
    {"play in.wav --from end", 2, "nothing to play"},
    {"play in.wav --from 0:00.5 --to 0:00.25", 2, "nothing to play"},
    {"play in.wav --from 1x", 2, "--from: '1x' is not a position in the time format"},
    {"play in.wav --format 12", 2, "--format must be"},
    {"play in.wav --width 100", 2, "unknown option '--width' for play"},
    {"play in.wav --device nosuch", 1, "cannot open the playback device"},
    {"play missing.wav", 3, "missing.wav"},
    {"record out.wav", 2, "record needs --seconds"},
    {"record out.wav --seconds 0.1 --bits 24", 2, "--bits must be 8 or 16"},
    {"record out.wav --seconds -1", 2, "--seconds must be"},
    {"record out.wav --seconds 0.1 --device nosuch", 1, "cannot open the recording device"},
    {"peaks in.wav out.png --width 10", 2, "--width must be"},
    {"peaks in.wav", 2, "peaks needs IN and OUT.png"},
};

TEST_F(KalvoraMedia, BadArgumentsAndMissingDevicesNameTheReasonAndLeaveNoOutput) {
    if (no_alsa()) {
        GTEST_SKIP() << "built without ALSA";
    }
    klv::test::write_file_bytes(dir.file("in.wav"), counting_wav(8000, 2, 8000));
    for (const BadCase& c : kBad) {
        SCOPED_TRACE(c.args);
        const Outcome run = kalvora(c.args, dir.path());
        EXPECT_EQ(run.exit, c.exit) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The message must be one line. If a usage text follows, the last line break before it has
        // to be the first in the output; if not, rfind searches to the end and there may be just
        // one line break in all.
        EXPECT_EQ(run.err.find('\n'), run.err.rfind('\n', run.err.find("usage:"))) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
    }
    // What is left is the configuration from SetUp and the input of this test; shell() has removed
    // its own capture files. The entries come in no fixed order, hence the sort.
    std::vector<std::string> left = directory_entries(dir.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"asound.conf", "in.wav"}));
}

} // namespace
} // namespace kalvora_test
