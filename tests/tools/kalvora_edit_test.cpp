// kalvora edit, end to end: edit scripts whose results are checked sample by sample against
// plain references, positions in every format, markers read back by an independent reader of
// the chunks, deep inputs, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "kalvora_runner.h"
#include "test_support.h"

namespace kalvora_test {
namespace {

constexpr uint32_t kRate = 8000;

// Interleaved 16-bit frames.
struct Sound {
    uint32_t channels = 2;
    std::vector<int16_t> samples;

    [[nodiscard]] size_t frames() const { return samples.size() / channels; }
    // Positions and counts here and below are in frames and are multiplied by channels to reach
    // the samples: range(100, 200) of a stereo sound copies samples 200 to 599. The caller has to
    // keep the range inside the sound.
    [[nodiscard]] std::vector<int16_t> range(size_t first, size_t count) const {
        return {samples.begin() + static_cast<long>(first * channels),
                samples.begin() + static_cast<long>((first + count) * channels)};
    }
    void erase(size_t first, size_t count) {
        samples.erase(samples.begin() + static_cast<long>(first * channels),
                      samples.begin() + static_cast<long>((first + count) * channels));
    }
    // frames has to hold whole interleaved frames, or the channels after it change places. It must
    // not point into samples itself; the references pass the copies that range returns or vectors
    // of their own.
    void insert(size_t at, const std::vector<int16_t>& frames) {
        samples.insert(samples.begin() + static_cast<long>(at * channels), frames.begin(),
                       frames.end());
    }
};

// A sound with loud, varied samples (extremes included), frames long.
Sound test_sound(uint32_t channels, size_t frames) {
    Sound sound{channels, {}};
    // A linear congruential generator with a fixed start: the unsigned product wraps at 32 bits by
    // definition, so each run gets the same samples. The upper 16 bits are taken because the low
    // bits of such a generator repeat after short periods.
    uint32_t state = 12345;
    for (size_t i = 0; i < frames * channels; ++i) {
        state = state * 1103515245u + 12345u;
        sound.samples.push_back(static_cast<int16_t>(state >> 16));
    }
    // The extremes are where negating and gains have to clip. Two samples must exist, so a mono
    // sound needs at least two frames.
    sound.samples[0] = -32768;
    sound.samples[1] = 32767;
    return sound;
}

std::vector<int16_t> samples_of(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return samples;
}

int16_t clip(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

// The platform's MulDiv: rounded half away from zero.
int64_t mul_div(int64_t x, int64_t y, int64_t d) {
    // Half the divisor is added away from zero because C++ division drops the fraction: -3 * 1 / 2
    // becomes (-3 - 1) / 2 = -2, and 3 * 1 / 2 becomes 2. The divisor must be positive.
    const int64_t product = x * y;
    return (product >= 0 ? product + d / 2 : product - d / 2) / d;
}

// The kernel's linear ramp: frame p of count at start + (end - start) * p / count.
void ramp(Sound& sound, size_t first, size_t count, int64_t start, int64_t end) {
    // start and end are in hundredths of a percent, so 10000 is full level, and 10000 * 83886 =
    // 838860000 is the factor that leaves a sample unchanged. Halfway through a fade in, at p =
    // 500 of 1000, the factor is 419430000 and a sample of 1001 becomes 500.5, rounded to 501. p
    // stops at count - 1, so the end level itself is not reached.
    for (size_t p = 0; p < count; ++p) {
        const int64_t factor =
            mul_div((end - start) * 83886, static_cast<int64_t>(p), static_cast<int64_t>(count)) +
            start * 83886;
        for (uint32_t c = 0; c < sound.channels; ++c) {
            int16_t& s = sound.samples[(first + p) * sound.channels + c];
            s = clip(mul_div(s, factor, 838860000));
        }
    }
}

using Reference = std::function<void(Sound&)>;

struct ScriptCase {
    const char* name;
    uint32_t channels;
    const char* script;
    Reference reference;
};

// Positions are in the samples format and ranges leave out their end, so 100 300 covers 200
// frames. Rows without a select, such as fade-out and invert, expect the whole sound to change.
const ScriptCase kScripts[] = {
    {"cut", 2, "select 100 300; cut", [](Sound& s) { s.erase(100, 200); }},
    {"cut by a length", 2, "select 100 +200; cut", [](Sound& s) { s.erase(100, 200); }},
    {"delete to the end", 2, "select 2900 end; delete", [](Sound& s) { s.erase(2900, 100); }},
    {"crop", 2, "select 100 300; crop", [](Sound& s) { s.samples = s.range(100, 200); }},
    {"copy and paste", 2, "select 100 300; copy; cursor 1000; paste",
     [](Sound& s) { s.insert(1000, s.range(100, 200)); }},
    {"cut and paste at the end", 1, "select 0 10; cut; cursor end; paste",
     [](Sound& s) {
         const auto head = s.range(0, 10);
         s.erase(0, 10);
         // frames() is read after the erase, so the head goes to the new end at frame 2990; cursor
         // end in the script means the same place.
         s.insert(s.frames(), head);
     }},
    {"silence", 2, "cursor 50; silence 25",
     [](Sound& s) { s.insert(50, std::vector<int16_t>(50, 0)); }},
    {"replace", 2, "select 10 20; copy; cursor 500; replace",
     [](Sound& s) {
         const auto part = s.range(10, 10);
         std::copy(part.begin(), part.end(), s.samples.begin() + 500 * 2);
     }},
    {"mix", 2, "select 10 20; copy; cursor 500; mix 50% 100%",
     [](Sound& s) {
         const auto part = s.range(10, 10);
         for (size_t i = 0; i < part.size(); ++i) {
             int16_t& t = s.samples[500 * 2 + i];
             // Only the pasted part is scaled, to 5000 of 10000; the target's 100% would change
             // nothing. The sum is clipped once, at the end: a pasted 3 adds 1.5, rounded to 2.
             t = clip(t + mul_div(part[i], 5000, 10000));
         }
     }},
    {"crossfade", 2, "select 0 40; copy; cursor 1000; crossfade 16",
     [](Sound& s) {
         const auto part = s.range(0, 40);
         for (size_t f = 0; f < 40; ++f) {
             // The fade covers the first 16 frames; for the other 24 of the 40 pasted ones t stays
             // at 16, where the target's factor is 0 and the source's is full. At t = 4 the target
             // has 629145000, three quarters, and the source 209715000, one quarter.
             const int64_t t = std::min<int64_t>(static_cast<int64_t>(f), 16);
             const int64_t target = mul_div(-10000 * 83886, t, 16) + 10000 * 83886;
             const int64_t source = mul_div(10000 * 83886, t, 16);
             for (size_t c = 0; c < 2; ++c) {
                 int16_t& x = s.samples[(1000 + f) * 2 + c];
                 x = clip(mul_div(x, target, 838860000) +
                          mul_div(part[f * 2 + c], source, 838860000));
             }
         }
     }},
    {"fade in", 2, "select 200 1200; fade-in", [](Sound& s) { ramp(s, 200, 1000, 0, 10000); }},
    {"fade out of everything", 1, "fade-out", [](Sound& s) { ramp(s, 0, 3000, 10000, 0); }},
    {"gain in percent", 2, "select 5 900; gain 50%",
     [](Sound& s) {
         for (size_t i = 5 * 2; i < 900 * 2; ++i) {
             s.samples[i] = clip(mul_div(s.samples[i], 5000, 10000));
         }
     }},
    {"gain in decibels on one channel", 2, "channel right; gain +6dB",
     [](Sound& s) {
         for (size_t i = 1; i < s.samples.size(); i += 2) {
             // +6 dB is 10^(6/20) = 1.9953 times, given as 19953 hundredths of a percent; with it
             // loud samples go past the 16-bit range and are clipped.
             s.samples[i] = clip(mul_div(s.samples[i], 19953, 10000));
         }
     }},
    {"invert", 1, "invert",
     [](Sound& s) {
         for (int16_t& x : s.samples) {
             // -32768 has no positive counterpart in 16 bits, so it becomes 32767; a plain
             // negation cast back would leave it at -32768.
             x = x == -32768 ? int16_t{32767} : static_cast<int16_t>(-x);
         }
     }},
    {"swap", 2, "select 10 2000; swap",
     [](Sound& s) {
         for (size_t f = 10; f < 2000; ++f) {
             std::swap(s.samples[f * 2], s.samples[f * 2 + 1]);
         }
     }},
    {"mono, the mean", 2, "mono",
     [](Sound& s) {
         std::vector<int16_t> mono;
         for (size_t f = 0; f < s.frames(); ++f) {
             const int32_t sum = s.samples[f * 2] + s.samples[f * 2 + 1];
             // The shift rounds down, also below zero: a sum of -3 gives -2, where a division
             // would give -1. The sum needs 32 bits, since two samples of 32767 make 65534.
             mono.push_back(static_cast<int16_t>(sum >> 1));
         }
         s = Sound{1, mono};
     }},
    {"mono, the right channel", 2, "mono right",
     [](Sound& s) {
         std::vector<int16_t> mono;
         for (size_t f = 0; f < s.frames(); ++f) {
             mono.push_back(s.samples[f * 2 + 1]);
         }
         s = Sound{1, mono};
     }},
    {"stereo", 1, "stereo",
     [](Sound& s) {
         std::vector<int16_t> stereo;
         for (int16_t x : s.samples) {
             stereo.insert(stereo.end(), {x, x});
         }
         s = Sound{2, stereo};
     }},
    {"nothing but looking", 2, "info; select all; format time; info", [](Sound&) {}},
};

// Positions typed in each of the kernel's formats (at 8 kHz, 120 beats a minute, 4 a measure,
// 30 frames a second for the frame formats) and the frames they mean.
struct FormatCase {
    const char* format;
    const char* from;
    const char* to;
    size_t first;
    size_t end;
};

// At 120 beats a minute a beat is 4000 frames and a measure of four is 16000. Measures and beats
// of a position count from 1, so 2:1 is frame 16000, while lengths count from 0, so +1:0 is one
// measure. The part after the point counts quarter beats: 1:1.2 is frame 2000. At 29.97 frames a
// second, 15 frames make 4004.004 samples, and the row expects the next whole one, 4005.
const FormatCase kFormats[] = {
    {"samples", "4000", "16000", 4000, 16000},
    {"samples", "4,000", "16,000", 4000, 16000},
    {"seconds", "0.5", "2", 4000, 16000},
    {"time", "00:00:00.500", "00:00:02.000", 4000, 16000},
    {"time", "0.5", "2", 4000, 16000},
    {"time+frames", "00:00:00:15", "00:00:02:00", 4000, 16000},
    {"frames", "15", "60", 4000, 16000},
    {"measures", "1:2", "2:1", 4000, 16000},
    {"measures", "1:1.2", "+1:0", 2000, 18000},
    {"smpte30", "00:00:00:15", "00:00:02:00", 4000, 16000},
    {"smpte30drop", "00:00:00:15", "00:00:02:00", 4005, 16017}, // at 29.97 frames a second
    {"smpte25", "00:00:00:10", "00:00:02:00", 3200, 16000},
    {"smpte24", "00:00:00:12", "00:00:02:00", 4000, 16000},
};

// Fixture of the edit tests. edit goes through run and kalvora_in to the shell. Settings and
// temporary files are pointed at the test's own directory, which keeps the user's settings out of
// the results and lets expect_only see files left behind.
class KalvoraEdit : public ::testing::Test {
protected:
    void SetUp() override {
        if (program().empty()) {
            GTEST_SKIP() << "kalvora is not built";
        }
    }

    // Runs kalvora with the kernel's settings and temporary files kept in the test's directory.
    Outcome run(const std::string& args) { return kalvora_in(dir.path(), args); }
    // tmp is apart from the settings directory so that a test can point it at a place that does
    // not exist. Both variables are set in front of the command and so hold for it alone. args is
    // not quoted as a whole: the caller quotes its parts and may add redirections.
    Outcome kalvora_in(const std::string& tmp, const std::string& args) {
        return shell("TMPDIR=" + quote(tmp) + " KLV_SETTINGS_DIR=" + quote(dir.path()) + " " +
                         quote(program()) + " " + args,
                     dir.path());
    }
    // script is quoted as one argument, so its semicolons and quotes reach kalvora and not the
    // shell. The file names are put in as they are and must need no quoting.
    Outcome edit(const std::string& script, const std::string& in = "in.wav",
                 const std::string& out = "out.wav") {
        return run("edit " + in + " " + out + " -e " + quote(script));
    }

    void write_sound(const std::string& name, const Sound& sound,
                     const std::vector<std::pair<std::string, std::vector<uint8_t>>>& extra = {}) {
        WavBuilder builder;
        builder.fmt(1, static_cast<uint16_t>(sound.channels), kRate, 16)
            .chunk("data", pcm_bytes(sound.samples));
        for (const auto& [code, data] : extra) {
            builder.chunk(code, data);
        }
        klv::test::write_file_bytes(dir.file(name), builder.bytes());
    }

    // Writes deep.wav, 1000 frames of 24-bit stereo with no two neighbouring bytes alike, and
    // returns its sample bytes.
    std::vector<uint8_t> write_deep_input() {
        std::vector<uint8_t> samples;
        // 3 bytes * 2 channels * 1000 frames. From one byte to the next the value grows by 37
        // modulo 256 (11, 48, 85, ...), so data shifted by a single byte differs everywhere.
        for (uint32_t i = 0; i < 3 * 2000; ++i) {
            samples.push_back(static_cast<uint8_t>(i * 37 + 11));
        }
        klv::test::write_file_bytes(
            dir.file("deep.wav"), WavBuilder().fmt(1, 2, kRate, 24).chunk("data", samples).bytes());
        return samples;
    }

    Sound read_sound(const std::string& name) {
        const WavFile wav = read_wav(dir.file(name));
        EXPECT_TRUE(wav.ok);
        EXPECT_EQ(wav.bits, 16);
        return Sound{wav.channels, samples_of(wav.data)};
    }

    // Only the files the test made: the kernel's temporary, lock, cut and peak files are gone.
    void expect_only(std::vector<std::string> names) {
        // Both lists are sorted because a directory has no fixed order. The comparison is exact,
        // so it fails on an output that was not written as well as on a file left over.
        auto entries = directory_entries(dir.path());
        std::sort(entries.begin(), entries.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(entries, names);
    }

    // The markers and loops of a file as an independent reader of the chunks sees them: one
    // line per cue point ("cue ID POSITION LENGTH NAME"), per playlist segment and per loop.
    std::string python_markers(const std::string& name) {
        // The script walks the chunks from byte 12, after the RIFF header, and skips the padding
        // byte of odd sizes. Names and lengths are kept by cue ID and joined at the end, so the
        // order of the cue and LIST chunks does not matter; the lines are printed sorted as text.
        // markers.py stays in the directory, so an expect_only after this call would have to name
        // it.
        klv::test::write_file_text(dir.file("markers.py"), R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
at, cues, names, lengths, lines = 12, [], {}, {}, []
while at + 8 <= len(data):
    code, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
    body = data[at + 8:at + 8 + size]
    if code == b'cue ':
        for i in range(struct.unpack('<I', body[:4])[0]):
            cues.append(struct.unpack('<II4sIII', body[4 + 24 * i:28 + 24 * i]))
    elif code == b'LIST' and body[:4] == b'adtl':
        sub = 4
        while sub + 8 <= len(body):
            c, s = body[sub:sub + 4], struct.unpack('<I', body[sub + 4:sub + 8])[0]
            item = body[sub + 8:sub + 8 + s]
            if c == b'labl':
                names[struct.unpack('<I', item[:4])[0]] = item[4:].split(b'\0')[0].decode()
            elif c == b'ltxt':
                lengths[struct.unpack('<I', item[:4])[0]] = struct.unpack('<I', item[4:8])[0]
            sub += 8 + s + (s & 1)
    elif code == b'plst':
        for i in range(struct.unpack('<I', body[:4])[0]):
            lines.append('play %d %d %d' % struct.unpack('<III', body[4 + 12 * i:16 + 12 * i]))
    elif code == b'smpl':
        loops = struct.unpack('<I', body[28:32])[0]
        for i in range(loops):
            l = struct.unpack('<IIIIII', body[36 + 24 * i:60 + 24 * i])
            lines.append('loop %d %d %d %d' % (l[0], l[1], l[2], l[3]))
    at += 8 + size + (size & 1)
for c in cues:
    lines.insert(0, 'cue %d %d %d %s' % (c[0], c[5], lengths.get(c[0], 0), names.get(c[0], '')))
print('\n'.join(sorted(lines)))
)");
        const Outcome read = shell("python3 markers.py " + quote(name), dir.path());
        EXPECT_EQ(read.exit, 0) << read.err;
        return read.out;
    }

    klv::test::TempDir dir;
};

TEST_F(KalvoraEdit, ScriptsGiveTheSamplesOfTheirReferences) {
    for (const ScriptCase& c : kScripts) {
        SCOPED_TRACE(c.name);
        Sound sound = test_sound(c.channels, 3000);
        write_sound("in.wav", sound);
        const auto input = klv::test::read_file_bytes(dir.file("in.wav"));
        const Outcome result = edit(c.script);
        ASSERT_EQ(result.exit, 0) << result.err;
        c.reference(sound);
        const Sound out = read_sound("out.wav");
        EXPECT_EQ(out.channels, sound.channels);
        ASSERT_EQ(out.samples.size(), sound.samples.size());
        EXPECT_TRUE(out.samples == sound.samples);
        EXPECT_EQ(klv::test::read_file_bytes(dir.file("in.wav")), input);
        expect_only({"in.wav", "out.wav"});
    }
}

TEST_F(KalvoraEdit, PositionsAreReadInEveryFormatOfTheKernel) {
    const Sound sound = test_sound(1, 24000);
    write_sound("in.wav", sound);
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(std::string(c.format) + " " + c.from);
        const Outcome result = edit(std::string("tempo 120; meter 4; format ") + c.format +
                                    "; select " + c.from + " " + c.to + "; cut");
        ASSERT_EQ(result.exit, 0) << result.err;
        Sound expected = sound;
        expected.erase(c.first, c.end - c.first);
        EXPECT_TRUE(read_sound("out.wav").samples == expected.samples);
    }
}

TEST_F(KalvoraEdit, InfoShowsPositionsWithTheKernelsFormatters) {
    write_sound("in.wav", test_sound(2, 12000));
    const Outcome result = edit("select 4000 +8000; marker 100 one; region 8000 12000; info; "
                                "format time; info; format measures; info");
    ASSERT_EQ(result.exit, 0) << result.err;
    // Ends are shown as the last frame inside: 4000 +8000 ends at 11,999. As time that is 1.499875
    // s, shown cut to 1.499, and in measures 1:3.3, the last quarter of beat 3. The region was
    // given no name and takes one from its range.
    for (const char* line :
         {"  format:  8,000 Hz, 16-bit, Stereo (samples positions)\n",
          "  length:  12,000 (12000 frames)\n", "  selection:  4,000 to 11,999, 8,000\n",
          "    1  marker  100  one\n", "    2  region  8,000 to 11,999  Region 8,000 to 11,999\n",
          "  length:  00:00:01.500 (12000 frames)\n",
          "  selection:  00:00:00.500 to 00:00:01.499, 00:00:01.000\n", "  cursor:  1:2.0\n",
          "  selection:  1:2.0 to 1:3.3, 0:2.0\n"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
    }
}

TEST_F(KalvoraEdit, PositionsFollowTheLocaleOfTheSettings) {
    klv::test::write_file_text(dir.file("WIN.INI"), "[intl]\nsDecimal=,\nsThousand=.\n");
    // Positions in samples now count from 1, so select 1 1001 means the frames 0 to 999, shown as
    // 1 to 1.000.
    klv::test::write_file_text(dir.file("KALVO32D.INI"), "[Kalvora]\nSamplesStartAt1=On\n");
    Sound sound = test_sound(2, 3000);
    write_sound("in.wav", sound);
    const Outcome result =
        edit("select 1 1001; info; format seconds; select 0,125 0,25; info; cut");
    ASSERT_EQ(result.exit, 0) << result.err;
    for (const char* line :
         {"  format:  8.000 Hz, 16-bit, Stereo (samples positions)\n",
          "  selection:  1 to 1.000, 1.000\n", "  selection:  0,125000 to 0,249875, 0,125000\n"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
    }
    // 0,125 s is frame 1000 and 0,25 s frame 2000; the end is shown as frame 1999, which is
    // 0,249875 s.
    sound.erase(1000, 1000);
    EXPECT_TRUE(read_sound("out.wav").samples == sound.samples);
}

TEST_F(KalvoraEdit, SnapMovesToTheNextZeroCrossing) {
    // The sign changes at frames 2 (3 to -2) and 4 (-4 to 6). A cursor already on a crossing moves
    // on to the next one, from 2 to 4. In the last case the selection starts at 2 and still has
    // its 3 frames.
    write_sound("in.wav", Sound{1, {5, 3, -2, -4, 6, 7, 8, 9}});
    const struct {
        const char* script;
        const char* shown;
    } cases[] = {
        {"snap", "  cursor:  2\n"},
        {"cursor 2; snap", "  cursor:  4\n"},
        {"select 0 3; snap", "  selection:  2 to 4, 3\n"},
    };
    for (const auto& c : cases) {
        const Outcome result = edit(std::string(c.script) + "; info");
        ASSERT_EQ(result.exit, 0) << result.err;
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << c.script << "\n" << result.out;
    }
}

TEST_F(KalvoraEdit, MarkersWrittenAreReadBackByAnotherReader) {
    if (!have_tool("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    write_sound("in.wav", test_sound(2, 3000));
    // The cut before both moves them down by 100 frames; the region keeps its given name, the
    // marker's default name follows it.
    Outcome result = edit("marker 500; region 1000 1500 \"the middle\"; select 0 100; cut");
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(python_markers("out.wav"), "cue 1 400 0 Marker 400\ncue 2 900 500 the middle\n");

    // What kalvora wrote it reads again: an edit inside the region shortens it, unmark deletes.
    result = edit("select 1000 1100; delete; unmark 1", "out.wav", "again.wav");
    ASSERT_EQ(result.exit, 0) << result.err;
    // The delete takes 100 frames out of the region, 500 to 400. With the marker gone the region
    // is written as cue 1, since the numbers are given afresh.
    EXPECT_EQ(python_markers("again.wav"), "cue 1 900 400 the middle\n");
    result = run("info again.wav");
    EXPECT_NE(result.out.find("    1  region  900 to 1,299  the middle\n"), std::string::npos)
        << result.out;
}

TEST_F(KalvoraEdit, PlaylistAndLoopsOfTheInputMoveWithTheEdits) {
    if (!have_tool("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const auto words = [](std::initializer_list<uint32_t> values) {
        std::vector<uint8_t> out;
        for (uint32_t v : values) {
            for (int i = 0; i < 4; ++i) {
                out.push_back(static_cast<uint8_t>(v >> (8 * i)));
            }
        }
        return out;
    };
    const uint32_t data = 0x61746164; // "data"
    std::vector<uint8_t> adtl = {'a', 'd', 't', 'l'};
    // Appends one sub-chunk to adtl, which it holds by reference, so the order of the calls is the
    // order in the chunk. The size is taken before the padding to an even length: RIFF counts the
    // body without its padding byte.
    const auto sub = [&adtl](const std::string& code, std::vector<uint8_t> body) {
        adtl.insert(adtl.end(), code.begin(), code.end());
        const auto size = static_cast<uint32_t>(body.size());
        for (int i = 0; i < 4; ++i) {
            adtl.push_back(static_cast<uint8_t>(size >> (8 * i)));
        }
        body.resize(body.size() + (body.size() & 1), 0);
        adtl.insert(adtl.end(), body.begin(), body.end());
    };
    std::vector<uint8_t> label = words({7});
    label.insert(label.end(), {'v', 'e', 'r', 's', 'e', 0});
    sub("labl", label);
    sub("ltxt", words({7, 1000, 0x206E6772, 0, 0}));
    // Cue 7 is at 2000 and cue 9 at 300. The playlist plays cue 7 for 1000 frames, 3 times. In
    // smpl, nine header words hold the loop count 1 as the eighth, then comes one loop of six
    // words from 2000 to 2999, its last frame included.
    write_sound("in.wav", test_sound(1, 4000),
                {{"cue ", words({2, 7, 0, data, 0, 0, 2000, 9, 0, data, 0, 0, 300})},
                 {"LIST", adtl},
                 {"plst", words({1, 7, 1000, 3})},
                 {"smpl", words({0, 0, 125000, 60, 0, 0, 0, 1, 0, 0, 0, 2000, 2999, 0, 0})}});
    Outcome result = run("info in.wav");
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_NE(result.out.find("    1  region  2,000 to 2,999  verse\n"), std::string::npos)
        << result.out;
    // Cue 9 has neither label nor length, so it is a marker with a name made from its position. It
    // comes second in the list although it lies earlier in the sound.
    EXPECT_NE(result.out.find("    2  marker  300  Marker 300\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("  playlist:\n    1  region 1  x3\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("  loops:\n    1  2,000 to 2,999  type 0, played 0\n"),
              std::string::npos)
        << result.out;

    // Silence before everything moves all of it up.
    result = edit("cursor 0; silence 500");
    ASSERT_EQ(result.exit, 0) << result.err;
    // The cues come back numbered 1 and 2 instead of 7 and 9, and the playlist must follow to the
    // new number. Positions grow by 500 while lengths stay, and the marker's default name follows
    // its position.
    EXPECT_EQ(python_markers("out.wav"), "cue 1 2500 1000 verse\ncue 2 800 0 Marker 800\n"
                                         "loop 0 0 2500 3499\nplay 1 1000 3\n");
}

TEST_F(KalvoraEdit, ADeepInputIsCopiedWholeWhenTheSamplesStayAsTheyWere) {
    const std::vector<uint8_t> samples = write_deep_input();
    Outcome result = edit("marker 10 here; info", "deep.wav");
    ASSERT_EQ(result.exit, 0) << result.err;
    const std::string warning = "kalvora: deep.wav: warning: the kernel edits 16-bit samples";
    EXPECT_EQ(result.err.find(warning), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    WavFile out = read_wav(dir.file("out.wav"));
    EXPECT_EQ(out.bits, 24);
    EXPECT_EQ(out.data, samples);

    // An edit of the samples keeps the format and 16 bits of each sample.
    result = edit("select 0 10; delete", "deep.wav");
    ASSERT_EQ(result.exit, 0) << result.err;
    out = read_wav(dir.file("out.wav"));
    EXPECT_EQ(out.bits, 24);
    ASSERT_EQ(out.data.size(), samples.size() - 10 * 6);
    for (size_t i = 0; i < out.data.size(); i += 3) {
        // In each little-endian sample the first byte is the lowest; it is gone after the 16-bit
        // edit, while the two upper bytes are those of the input 60 bytes further on, which is 10
        // frames of 2 * 3 bytes.
        EXPECT_EQ(out.data[i], 0);
        EXPECT_EQ(out.data[i + 1], samples[i + 60 + 1]);
        EXPECT_EQ(out.data[i + 2], samples[i + 60 + 2]);
    }
}

// A 16-bit input is edited in a copy that becomes the output: chunks before and after its
// samples, odd sizes among them, must neither end up in the samples nor be lost, and the input
// stays as it was.
TEST_F(KalvoraEdit, A16BitInputIsEditedInItsOutputAndStaysAsItWas) {
    const Sound sound = test_sound(2, 600);
    std::vector<uint8_t> info = {'I', 'N', 'F', 'O'};
    const std::vector<uint8_t> name = chunk_bytes("INAM", {'S', 'o', 'n', 'g', 0});
    info.insert(info.end(), name.begin(), name.end());
    const std::vector<uint8_t> input = WavBuilder()
                                           .chunk("bext", {1, 2, 3})
                                           .fmt(1, 2, kRate, 16)
                                           .chunk("LIST", info)
                                           .chunk("data", pcm_bytes(sound.samples))
                                           .chunk("junk", {9, 9, 9, 9, 9})
                                           .bytes();
    klv::test::write_file_bytes(dir.file("in.wav"), input);
    // The cases leave the data chunk as it was, make it longer, shorter and empty, and undo a
    // change of its length, so the chunk after it has to move with its end. 10 stereo frames of
    // silence are 20 samples.
    const struct {
        const char* script;
        Reference reference;
    } cases[] = {
        {"info", [](Sound&) {}},
        {"cursor 300; silence 10", [](Sound& s) { s.insert(300, std::vector<int16_t>(20, 0)); }},
        {"select 0 590; delete", [](Sound& s) { s.erase(0, 590); }},
        {"select 0 end; delete", [](Sound& s) { s.samples.clear(); }},
        {"marker 20 here; cursor 10; silence 5; undo", [](Sound&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome result = edit(c.script);
        ASSERT_EQ(result.exit, 0) << result.err;
        Sound expected = sound;
        c.reference(expected);
        EXPECT_EQ(read_sound("out.wav").samples, expected.samples);
        const WavFile out = read_wav(dir.file("out.wav"));
        EXPECT_EQ(out.info.count("INAM") ? out.info.at("INAM") : "(none)", "Song");
        EXPECT_EQ(klv::test::read_file_bytes(dir.file("in.wav")), input);
        expect_only({"in.wav", "out.wav"});
    }
}

TEST_F(KalvoraEdit, AFloatInputIsEditedAndWrittenAsFloat) {
    std::vector<float> values;
    std::vector<uint8_t> samples;
    for (int i = 0; i < 400; ++i) {
        // The values run from -0.45 to 0.45, well inside full scale, so inverting them clips
        // nothing.
        values.push_back(static_cast<float>(i % 37) / 40.0F - 0.45F);
        // The pointer is used up before the next push_back, which may move the vector's storage.
        // The bytes are in the order of the machine, so this needs a little-endian one.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&values.back());
        samples.insert(samples.end(), bytes, bytes + 4);
    }
    klv::test::write_file_bytes(dir.file("float.wav"),
                                WavBuilder().fmt(3, 1, kRate, 32).chunk("data", samples).bytes());
    const Outcome result = edit("invert", "float.wav");
    ASSERT_EQ(result.exit, 0) << result.err;
    const WavFile out = read_wav(dir.file("out.wav"));
    EXPECT_EQ(out.tag, 3);
    ASSERT_EQ(out.data.size(), samples.size());
    for (size_t i = 0; i < values.size(); ++i) {
        float value = 0;
        std::memcpy(&value, out.data.data() + 4 * i, 4);
        // The samples go through 16 bits on the way, so they are not exact: the tolerance is two
        // 16-bit steps of 1/32768.
        EXPECT_NEAR(value, -values[i], 2.0 / 32768) << i;
    }
}

TEST_F(KalvoraEdit, ScriptFilesAndThePromptRunTheirCommandsInOrder) {
    Sound sound = test_sound(2, 3000);
    write_sound("in.wav", sound);
    klv::test::write_file_text(dir.file("script.kv"),
                               "# the first half second\nselect 0 100\n\ncut   # gone\n");
    klv::test::write_file_text(dir.file("typed"), "select 0 10\ncut\nquit\nselect 0 10; cut\n");
    // The script file cuts 100 frames, -e cuts 50 and the typed lines cut 10, 160 in all. The line
    // after quit must not run, or 170 would be gone.
    Outcome result = run("edit in.wav out.wav -f script.kv -e 'select 0 50; cut' -i <typed");
    ASSERT_EQ(result.exit, 0) << result.err;
    sound.erase(0, 160);
    EXPECT_TRUE(read_sound("out.wav").samples == sound.samples);
}

// Edits, each undone and redone: the undo gives back the input's samples, the redo the edit's.
const struct UndoCase {
    const char* name;
    uint32_t channels;
    const char* script;
} kUndoCases[] = {
    {"cut", 2, "select 100 300; cut"},
    {"crop", 2, "select 100 300; crop"},
    {"paste", 2, "select 100 300; copy; cursor 1000; paste"},
    {"silence", 1, "cursor 10; silence 77"},
    {"replace past the end", 2, "select 0 500; copy; cursor 2800; replace"},
    {"mix at another target level", 2, "select 0 500; copy; cursor 100; mix 50% 50%"},
    {"crossfade", 2, "select 0 40; copy; cursor 1000; crossfade 16"},
    {"fade in", 2, "select 200 1200; fade-in"},
    {"gain", 1, "gain -6dB"},
    {"invert", 2, "channel left; invert"},
    {"swap", 2, "swap"},
    {"mono", 2, "mono"},
    {"stereo", 1, "stereo"},
};

// Several edits undone one by one and redone one by one.
constexpr const char* kChain = "select 0 10; cut; cursor 20; silence 5; select 0 100; gain 50%; "
                               "undo; redo";

TEST_F(KalvoraEdit, UndoAndRedoRestoreTheSamplesBitExactly) {
    for (const UndoCase& c : kUndoCases) {
        SCOPED_TRACE(c.name);
        write_sound("in.wav", test_sound(c.channels, 3000));
        // No reference is needed: undone.wav is compared with the input and redone.wav with the
        // output of the plain edit. Each run starts from in.wav and repeats the script, since a
        // fresh run has nothing to undo.
        Outcome result = edit(c.script, "in.wav", "edited.wav");
        ASSERT_EQ(result.exit, 0) << result.err;
        const Sound edited = read_sound("edited.wav");
        result = edit(std::string(c.script) + "; undo", "in.wav", "undone.wav");
        ASSERT_EQ(result.exit, 0) << result.err;
        const Sound undone = read_sound("undone.wav");
        EXPECT_EQ(undone.channels, c.channels);
        EXPECT_TRUE(undone.samples == read_sound("in.wav").samples);
        result = edit(std::string(c.script) + "; undo; redo", "in.wav", "redone.wav");
        ASSERT_EQ(result.exit, 0) << result.err;
        const Sound redone = read_sound("redone.wav");
        EXPECT_EQ(redone.channels, edited.channels);
        EXPECT_TRUE(redone.samples == edited.samples);
        expect_only({"in.wav", "edited.wav", "undone.wav", "redone.wav"});
    }
    write_sound("in.wav", test_sound(2, 3000));
    Outcome result = edit(kChain, "in.wav", "edited.wav");
    ASSERT_EQ(result.exit, 0) << result.err;
    // The chain has three edits in effect, cut, silence and gain, its own undo and redo cancelling
    // out. select and cursor are no steps of their own, so three undos lead back to the input.
    result = edit(std::string(kChain) + "; undo; undo; undo", "in.wav", "undone.wav");
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_TRUE(read_sound("undone.wav").samples == read_sound("in.wav").samples);
    result =
        edit(std::string(kChain) + "; undo; undo; undo; redo; redo; redo", "in.wav", "redone.wav");
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_TRUE(read_sound("redone.wav").samples == read_sound("edited.wav").samples);
}

TEST_F(KalvoraEdit, UndoBringsBackMarkersAndADeepInputsEveryBit) {
    const std::vector<uint8_t> samples = write_deep_input();
    // Setting a marker is an undo step: the first undo takes away "gone", the second brings back
    // the cut frames and moves "kept" from 800 to 900. With the samples as they were, the 24-bit
    // data is again copied whole instead of going through 16 bits.
    const Outcome result = edit("marker 900 kept; select 0 100; cut; marker 10 gone; undo; undo; "
                                "info",
                                "deep.wav");
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_NE(result.out.find("    1  marker  900  kept\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("gone"), std::string::npos) << result.out;
    EXPECT_EQ(read_wav(dir.file("out.wav")).data, samples);
}

struct BadCommand {
    const char* script;
    const char* message; // after "kalvora: "
};

// -e 1 is the first -e option, and commands are counted from 1 within it. The rows suppose a
// stereo sound of 3000 frames: position 3001 is one past the end, and stereo is refused because
// there are two channels already.
const BadCommand kBadCommands[] = {
    {"select 0 10; frobnicate", "in.wav: -e 1, command 2: unknown command 'frobnicate' (see help)"},
    {"cut", "in.wav: -e 1, command 1: cut: nothing is selected to cut"},
    {"paste", "in.wav: -e 1, command 1: paste: nothing has been cut or copied yet"},
    {"select 10 5", "in.wav: -e 1, command 1: select: the range 10 to 5 is empty"},
    {"select 0 3001", "in.wav: -e 1, command 1: select: position 3001 lies beyond the end (3,000)"},
    {"select 0 +3001", "in.wav: -e 1, command 1: select: length 3001 lies beyond the end (3,000)"},
    {"select 1x 20", "in.wav: -e 1, command 1: select: '1x' is not a position in the samples "
                     "format (stopped at 'x')"},
    {"format time; cursor 1:2:3:4",
     "in.wav: -e 1, command 2: cursor: '1:2:3:4' is not a position in the time format"},
    {"format smpte31",
     "in.wav: -e 1, command 1: format: 'smpte31' is not a position format (see help)"},
    {"gain 6",
     "in.wav: -e 1, command 1: gain: '6' is not a level: give decibels (-6dB) or percent (50%)"},
    {"gain 2000%", "in.wav: -e 1, command 1: gain: level 2000% is not between 0% and 1000%"},
    {"marker end", "in.wav: -e 1, command 1: marker: a marker must lie inside the sound"},
    {"unmark 1", "in.wav: -e 1, command 1: unmark: there is no marker or region '1'"},
    {"stereo", "in.wav: -e 1, command 1: stereo: the sound is not mono"},
    {"cut now", "in.wav: -e 1, command 1: cut: too many arguments (see help)"},
    {"undo", "in.wav: -e 1, command 1: undo: there is nothing to undo"},
    {"select 0 5; cut; redo", "in.wav: -e 1, command 3: redo: there is nothing to redo"},
    {"marker \"unclosed", "-e 1, command 1: a quote is not closed"},
};

TEST_F(KalvoraEdit, BadCommandsNameTheCommandAndLeaveNoOutput) {
    write_sound("in.wav", test_sound(2, 3000));
    const auto input = klv::test::read_file_bytes(dir.file("in.wav"));
    for (const BadCommand& c : kBadCommands) {
        SCOPED_TRACE(c.script);
        const Outcome result = edit(c.script);
        // Exit code 2 stands for a bad command; the tests below expect 4 for a damaged file, 6 for
        // temporary files that cannot be made, 1 for a failed kernel operation and 130 after a
        // signal.
        EXPECT_EQ(result.exit, 2);
        EXPECT_EQ(result.err.find(std::string("kalvora: ") + c.message), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(klv::test::read_file_bytes(dir.file("in.wav")), input);
        expect_only({"in.wav"});
    }
}

TEST_F(KalvoraEdit, DamagedMarkerChunksAreReported) {
    // The count announces 9 cue points of 24 bytes each, but only 4 bytes follow it.
    const std::vector<uint8_t> tooManyCues = {9, 0, 0, 0, 1, 0, 0, 0};
    // 20 bytes are fewer than the 36 of the fixed part of a smpl chunk.
    const std::vector<uint8_t> shortSampler(20, 0);
    const struct {
        const char* code;
        const std::vector<uint8_t>& data;
        const char* reason;
    } cases[] = {
        {"cue ", tooManyCues, "damaged WAV file: the cue  chunk"},
        {"smpl", shortSampler, "damaged WAV file: the smpl chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        write_sound("in.wav", test_sound(1, 100), {{c.code, c.data}});
        for (const char* command : {"info in.wav", "edit in.wav out.wav -e info"}) {
            const Outcome result = run(command);
            EXPECT_EQ(result.exit, 4) << command;
            EXPECT_NE(result.err.find(std::string("kalvora: in.wav: ") + c.reason),
                      std::string::npos)
                << result.err;
        }
        expect_only({"in.wav"});
    }
}

TEST_F(KalvoraEdit, AFailingKernelCallShowsItsMessage) {
    write_sound("in.wav", test_sound(2, 100));
    // The directory named as TMPDIR is never made, so the temporary files cannot be created; the
    // settings still come from the test's directory.
    const Outcome result = kalvora_in(dir.file("missing"), "edit in.wav out.wav -e info");
    EXPECT_EQ(result.exit, 6);
    EXPECT_EQ(result.err.find("kalvora: in.wav: cannot make the temporary files: "), 0u)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    expect_only({"in.wav"});
}

TEST_F(KalvoraEdit, ASignalDuringLongWorkCancelsItThroughTheProgressCallback) {
    // 30 s of stereo and many passes over it: the signal comes once the first command's undo
    // file is there, while the kernel works.
    write_sound("in.wav", test_sound(2, 30 * 44100));
    std::string script;
    for (int i = 0; i < 200; ++i) {
        script += "invert; ";
    }
    // With TMPDIR=. the undo files appear in the directory where the loop looks for FUNDO*. wait
    // hands on the program's exit status, which echo prints to standard output.
    const Outcome result = shell(
        "TMPDIR=. KLV_SETTINGS_DIR=. " + quote(program()) + " edit in.wav out.wav -e '" + script +
            "' & pid=$!; while ! ls FUNDO* >/dev/null 2>&1; do sleep 0.01; done; sleep 0.05; "
            "kill -TERM $pid; wait $pid; echo status $?",
        dir.path());
    // 130 is the program's own exit code: had the signal killed it, the shell would report 128 +
    // 15 = 143.
    EXPECT_NE(result.out.find("status 130"), std::string::npos) << result.out << result.err;
    // Stopped inside a command: its undo or its operation saw the callback answer 0.
    EXPECT_EQ(result.err.find("kalvora: in.wav: -e 1, command "), 0u) << result.err;
    EXPECT_NE(result.err.find(": invert: interrupted\n"), std::string::npos) << result.err;
    expect_only({"in.wav"});
}

TEST_F(KalvoraEdit, AKernelOperationThatFailsNamesItsCallCodeAndMessage) {
    // 12,000 bytes of samples. A file-size limit of 40 blocks (20 or 40 KiB, as the shell counts
    // them) lets the document load and its copy be made, and stops one of the pastes.
    write_sound("in.wav", test_sound(2, 3000));
    const Outcome result =
        shell("ulimit -f 40 && TMPDIR=. KLV_SETTINGS_DIR=. " + quote(program()) +
                  " edit in.wav out.wav -e 'select all; copy; paste; paste; paste'",
              dir.path());
    EXPECT_EQ(result.exit, 1);
    // The number of the command is left out, because which paste reaches the limit depends on the
    // size of the shell's blocks.
    EXPECT_EQ(result.err.find("kalvora: in.wav: -e 1, command "), 0u) << result.err;
    EXPECT_NE(result.err.find(": paste: WriteCutFileToTmpFile failed with code -1: An error has "
                              "occurred writing data."),
              std::string::npos)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    expect_only({"in.wav"});
}

TEST_F(KalvoraEdit, ATerminationSignalStopsTheEditWithoutOutput) {
    // In the command below, sleep holds the write end of the pipe open without writing, so the
    // prompt neither gets a command nor reaches the end of its input. KALVO000.TMP shows that the
    // edit has begun before the signal is sent, and the writer is killed last so that it does not
    // run on for its 5 s.
    write_sound("in.wav", test_sound(2, 3000));
    // The prompt waits on a pipe that stays open until the signal has come.
    const Outcome result =
        shell("mkfifo commands && { sleep 5 >commands & writer=$!; TMPDIR=. KLV_SETTINGS_DIR=. " +
                  quote(program()) +
                  " edit in.wav out.wav -i <commands & pid=$!; while [ ! -e KALVO000.TMP ]; do "
                  "sleep 0.01; done; kill -TERM $pid; wait $pid; "
                  "echo status $?; kill $writer; }",
              dir.path());
    EXPECT_NE(result.out.find("status 130"), std::string::npos) << result.out << result.err;
    EXPECT_NE(result.err.find("kalvora: in.wav: interrupted"), std::string::npos) << result.err;
    expect_only({"in.wav", "commands"});
}

} // namespace
} // namespace kalvora_test
