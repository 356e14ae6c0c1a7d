/*
 * Checks the conversion of sample positions to text and back, along with the time, measure, tempo
 * and snapping helpers beside it. Most tests walk a table whose rows hold a format, an input and
 * the expected result, and the expected sample numbers follow from the tempo, sample rate and
 * frame rate that fmt() fills in. The round-trip test joins both directions, feeding built text to
 * the parser and comparing the positions. The expected separators come from the locale in force,
 * so a test that changes it does so before the calls that depend on it.
 */
#include <cstring>
#include <string>

#include "klv_position.h"
#include "locale_fixture.h"

namespace {

class Position : public klv::test::LocaleTest {};

// The beats of a measure sit in the upper 16 bits, as the round-trip test also packs them with
// beats << 16.
constexpr uint32_t kFourFour = 4u << 16;

// The defaults give the round numbers used in the tables: at 120 beats a minute and 44100 Hz a
// beat is 22050 samples and a measure of four is 88200. At 25 frames a second a frame is 1764
// samples at 44100 Hz and 1920 at 48000 Hz. Changing a default here shifts the expected values in
// nearly every table below.
PosFmt fmt(uint32_t code, uint32_t rate = 44100, double fps = 25.0) {
    return PosFmt{code, 120.0, kFourFour, rate, fps};
}

// Returns the text alone, for checks that don't need the result code. The default mode 2 is the
// length form, which counts measures and beats from 0; mode 0 is the absolute form, which counts
// them from 1.
std::string build(const PosFmt& f, uint32_t position, const char* pattern = "%ld",
                  int32_t mode = 2) {
    char text[KV_POSITION_TEXT_MAX];
    // The filler makes a missing terminator show up as trailing z characters instead of being
    // hidden by a buffer that happened to hold zeros.
    std::memset(text, 'z', sizeof text);
    BuildPositionStringEx(text, &f, position, pattern, mode);
    return text;
}

TEST_F(Position, BuildsEveryFormat) {
    // Code 0 shows samples, 1 clock time with thousandths, 2 decimal seconds, 4 a frame count with
    // decimals, 5 measures, and 3 and 6 to 9 clock time with frames. In code 5 the digit after the
    // dot is a quarter of a beat: 22050 * 4 + 5512 is four beats and almost exactly one quarter
    // (5512.5 samples), so it reads 2:1.1 in mode 0 and 1:0.1 in mode 2. Frames are cut, not
    // rounded: 48000 * 2 + 1919 is one sample short of frame 1 and still shows 00.
    const struct {
        PosFmt f;
        uint32_t position;
        // A printf-style pattern for code 0 and a picture of # signs for codes 2 and 4, where the
        // signs after the point set the number of decimals. The last decimal is rounded, so 1.5
        // seconds under "####" gives 2.
        const char* pattern;
        int32_t mode;
        const char* text;
        // The length of the text, except for codes 2 and 4, whose rows expect 0 although text is
        // written.
        int32_t result;
    } cases[] = {
        {fmt(0), 1234, "%ld", 0, "1,234", 5},
        {fmt(0), 1234567, "%lu smp", 2, "1,234,567 smp", 13},
        {fmt(0), 42, "%s", 2, "42", 2},          // unusable pattern: "%ld"
        {fmt(0), 42, "%d %d", 2, "42", 2},       // two conversions: "%ld"
        {fmt(0), 42, "%08ld", 2, "00000042", 8}, // leading zeros are not grouped
        {fmt(0), 42, nullptr, 2, "42", 2},
        {fmt(0), 42, "%999d", 2, "42", 2},
        {fmt(0), 7, "%%%d", 2, "%7", 2},
        {fmt(17), 0xFFFFFFFFu, "%ld", 2, "4,294,967,295", 13},
        {fmt(1), 66150, "", 2, "00:00:01.500", 12},
        {fmt(2), 66150, "####.######", 2, "1.500000", 0},
        {fmt(2), 66150, "#.############", 2, "1.500000000", 0}, // at most 9 decimals
        {fmt(2), 66150, "####", 2, "2", 0},
        {fmt(3, 48000), 48000 * 61 + 1920 * 2, "", 2, "00:01:01.02", 11},
        {fmt(4, 48000), 48000, "#####.###", 2, "25.000", 0},
        {fmt(5), 0, "", 0, "1:1.0", 5},
        {fmt(5), 22050, "", 0, "1:2.0", 5},
        {fmt(5), 22050 * 4 + 5512, "", 0, "2:1.1", 5},
        {fmt(5), 22050 * 4 + 5512, "", 2, "1:0.1", 5},
        {fmt(5), 22050 * 3 + 16538, "", 2, "0:3.3", 5},
        {fmt(6), 44100, "", 2, "00:00:01.00", 11},
        {fmt(7), 44145, "", 2, "00:00:01.00", 11},
        {fmt(8), 48000, "", 2, "00:00:01.02", 11},
        {fmt(8, 48000), 48000 * 2 + 1919, "", 2, "00:00:02.00", 11},
        {fmt(9), 44100 * 3600, "", 2, "01:00:00.00", 11},
    };
    for (const auto& c : cases) {
        char text[KV_POSITION_TEXT_MAX];
        EXPECT_EQ(BuildPositionStringEx(text, &c.f, c.position, c.pattern, c.mode), c.result)
            << c.f.code << " " << c.position;
        EXPECT_STREQ(text, c.text) << c.f.code << " " << c.position;
    }
    // The largest position: 4294967295 / 44100 is 97391.548639 seconds, so the value has to be
    // treated as unsigned all the way.
    EXPECT_EQ(build(fmt(2), 0xFFFFFFFFu, "####.######"), "97,391.548639");
    // A sample rate of 0 must give a zero in the usual layout instead of a division by zero.
    EXPECT_EQ(build(fmt(2, 0), 1000, "####.##"), "0.00");
    EXPECT_EQ(build(fmt(4, 0), 1000, "#.#"), "0.0");
    EXPECT_EQ(build(fmt(3, 0), 1000), "00:00:00.00");
    // Without a tempo, or without beats in the measure, a position has no musical place, so the
    // text falls back to the very first beat.
    PosFmt noTempo = fmt(5);
    noTempo.tempo = 0;
    EXPECT_EQ(build(noTempo, 1000, "", 0), "1:1.0");
    PosFmt noBeats = fmt(5);
    noBeats.timeSignature = 0;
    EXPECT_EQ(build(noBeats, 1000, "", 0), "1:1.0");
}

TEST_F(Position, SamplesStartAt1) {
    // With this setting the first sample is called 1, but only in absolute form; a length of 1234
    // samples stays 1,234.
    use_locale("SamplesStartAt1=On\n", "");
    EXPECT_EQ(build(fmt(0), 1234, "%ld", 0), "1,235");
    EXPECT_EQ(build(fmt(0), 1234, "%ld", 2), "1,234");
    // Adding one to the largest position needs more than 32 bits; a sum kept in uint32_t would
    // wrap and print 0.
    EXPECT_EQ(build(fmt(0), 0xFFFFFFFFu, "%ld", 0), "4,294,967,296");
    uint32_t position = 0;
    const PosFmt samples = fmt(0);
    // Parsing takes the one off again in mode 0 and leaves a length alone, so built text reads
    // back to the same sample.
    EXPECT_EQ(ParsePositionStringEx("1,235", &samples, &position, 0), 0);
    EXPECT_EQ(position, 1234u);
    EXPECT_EQ(ParsePositionStringEx("1,235", &samples, &position, 2), 0);
    EXPECT_EQ(position, 1235u);
    // Typed 0 lies before the first sample of this numbering and stays at 0; a plain subtraction
    // would wrap to 0xFFFFFFFF.
    EXPECT_EQ(ParsePositionStringEx("0", &samples, &position, 0), 0);
    EXPECT_EQ(position, 0u);
}

TEST_F(Position, StatusString) {
    PCM pcm{};
    pcm.rate = 44100;
    pcm.positionFormat = 2;
    pcm.framesPerSecond = 30.0f;
    pcm.tempo = 120.0;
    pcm.timeSignature = kFourFour;
    char text[KV_POSITION_TEXT_MAX];
    // Format -1 means the format stored in the PCM, here 2, so 66150 samples show as 1.5 seconds.
    // An explicit code overrides it, and the unknown code 42 further down falls back to plain
    // samples.
    EXPECT_EQ(KvFormatStatusStringEx(&pcm, text, 66150, -1, 0, 0), 0);
    EXPECT_STREQ(text, "1.500000");
    KvFormatStatusStringEx(&pcm, text, 44100, 4, 0, 0);
    EXPECT_STREQ(text, "30.000");
    KvFormatStatusStringEx(&pcm, text, 1234567, 0, 0, 0);
    EXPECT_STREQ(text, "1,234,567");
    KvFormatStatusStringEx(&pcm, text, 1234567, 42, 0, 0);
    EXPECT_STREQ(text, "1,234,567");
    KvFormatStatusStringEx(&pcm, text, 22050, 5, 0, 0);
    EXPECT_STREQ(text, "1:2.0");
    // A null PCM still has to leave an empty string behind, replacing the text of the call before.
    EXPECT_EQ(KvFormatStatusStringEx(nullptr, text, 1, -1, 0, 0), 0);
    EXPECT_STREQ(text, "");
    PosFmt f{};
    KvPcmFillPosFmt(&pcm, &f);
    EXPECT_EQ(f.code, 2u);
    EXPECT_EQ(f.sampleRate, 44100u);
    // Comparing exactly is fine although the PCM field is set from a float, because 30 has an
    // exact value in both types.
    EXPECT_EQ(f.framesPerSecond, 30.0);
    EXPECT_EQ(f.tempo, 120.0);
    EXPECT_EQ(f.timeSignature, kFourFour);
}

TEST_F(Position, ParsesEveryFormat) {
    // Measures in mode 0 count from 1, yet beat 0 is accepted as the beat before the first: "2:0"
    // is 88200 - 22050 = 66150, and "2" alone means the same. "1:0" would land before the start
    // and gives -1. Quarters that fall between samples round up, so "2:1.1" is 4.25 beats or
    // 93712.5 samples and yields 93713. Only one quarter digit from 0 to 3 is taken, which is why
    // both "1:2.5" and "1:2.25" stop at the 5.
    const struct {
        PosFmt f;
        const char* text;
        int32_t mode;
        // 0 when the whole text was read, otherwise the character at which reading stopped, or -1
        // for a measure position before the start.
        int32_t result;
        // Text that stops early gives 0, except in code 0, where the number read so far is kept:
        // "12x" gives 12.
        uint32_t position;
    } cases[] = {
        {fmt(0), "12x", 2, 'x', 12},
        {fmt(2), "12x", 2, 'x', 0},
        {fmt(0), " 1,234 ", 2, 0, 1234},
        {fmt(1), "1.5", 2, 0, 66150},
        {fmt(1), "1:30.25", 2, 0, 44100 * 90 + 11025},
        {fmt(1), "1:0:0", 2, 0, 44100 * 3600},
        {fmt(1), "1  :  30", 2, 0, 44100 * 90},
        {fmt(1), "1:2:3:4", 2, ':', 0},
        {fmt(1), "1.2:3", 2, ':', 0},
        {fmt(1), "1.2.3", 2, '.', 0},
        {fmt(1), "1x", 2, 'x', 0},
        {fmt(2), "1.5", 2, 0, 66150},
        {fmt(2), "-1.5", 2, 0, 0},
        {fmt(3, 48000), "1:1:2", 2, 0, 48000 * 61 + 1920 * 2},
        {fmt(3, 48000), "0:0:0:30", 2, 0, 1920 * 30}, // frames do not carry
        {fmt(4, 48000), "25", 2, 0, 48000},
        {fmt(4, 48000, 0.0), "25", 2, 0, 0},
        {fmt(5), "1:1", 0, 0, 0},
        {fmt(5), "1:0", 0, -1, 0},
        {fmt(5), "0:3", 0, -1, 0},
        {fmt(5), "2:0", 0, 0, 66150},
        {fmt(5), "2", 0, 0, 66150},
        {fmt(5), "1:2.0", 0, 0, 22050},
        {fmt(5), "2:1.1", 0, 0, 22050 * 4 + 5513},
        {fmt(5), "0:3.3", 2, 0, 22050 * 3 + 16538},
        {fmt(5), "1:2.5", 0, '5', 0},
        {fmt(5), "1:2.25", 0, '5', 0},
        {fmt(5), "1:-2", 0, '-', 0},
        {fmt(5), "1x", 0, 'x', 0},
        {fmt(5), "1:2x", 0, 'x', 0},
        {fmt(6), "00:00:01.00", 2, 0, 44100},
        {fmt(7), "00:00:01.00", 2, 0, 44145},
        {fmt(8, 48000), "1:0", 2, 0, 48000},
        {fmt(9), "1:2x", 2, 'x', 0},
    };
    for (const auto& c : cases) {
        // No row expects 777, so a parser that returns without storing a position is caught.
        uint32_t position = 777;
        EXPECT_EQ(ParsePositionStringEx(c.text, &c.f, &position, c.mode), c.result)
            << c.f.code << " '" << c.text << "'";
        EXPECT_EQ(position, c.position) << c.f.code << " '" << c.text << "'";
    }
    uint32_t position = 5;
    const PosFmt f = fmt(0);
    EXPECT_EQ(ParsePositionString("17", &f, &position), 0);
    EXPECT_EQ(position, 17u);
    // Missing text sets the position to 0. A missing format or a missing output only has to be
    // survived with result 0.
    EXPECT_EQ(ParsePositionString(nullptr, &f, &position), 0);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(ParsePositionString("17", nullptr, &position), 0);
    EXPECT_EQ(ParsePositionString("17", &f, nullptr), 0);
}

// In every format a typed position is read from its first 79 characters only.
TEST_F(Position, ReadsTheFirst79Characters) {
    // A lone number means the smallest field in the frame formats (one frame, 1920 samples at
    // 48000 Hz) but whole seconds in code 1. In code 5 it is one full measure, 88200 samples,
    // because the call without a mode reads lengths; mode 0 would refuse "1".
    const struct {
        PosFmt f;
        uint32_t position; // of the text "1"
    } cases[] = {
        {fmt(0), 1},           {fmt(1), 44100}, {fmt(2), 44100}, {fmt(3, 48000), 1920},
        {fmt(4, 48000), 1920}, {fmt(5), 88200}, {fmt(6), 1470},
    };
    for (const auto& c : cases) {
        // The 1 is character 79, so the 2 and the x must never be seen: reading the 2 would change
        // the position, and reading the x would return it instead of 0.
        const std::string text = std::string(78, ' ') + "12x";
        uint32_t position = 777;
        EXPECT_EQ(ParsePositionString(text.c_str(), &c.f, &position), 0) << c.f.code;
        EXPECT_EQ(position, c.position) << c.f.code;
    }
}

// Every quarter beat of the first measures, in absolute and length form, at several rates and
// tempos: the text built for its position reads back as the same position and the same text.
TEST_F(Position, MeasuresTextRoundTrips) {
    // The tempos 97.3 and 333 put quarter beats between samples, for example 360.36 samples at
    // 8000 Hz, which is where rounding in the two directions could disagree.
    const struct {
        uint32_t rate;
        double tempo;
        uint32_t beats;
    } setups[] = {{44100, 120.0, 4}, {48000, 97.3, 3}, {8000, 333.0, 7}, {96000, 60.0, 4}};
    for (const auto& s : setups) {
        const PosFmt f{5, s.tempo, s.beats << 16, s.rate, 25.0};
        for (int32_t mode : {0, 2}) {
            // Four quarters for each beat, over 20 measures.
            for (uint32_t quarter = 0; quarter < 4 * s.beats * 20; ++quarter) {
                // The measure stays 0 and the beat carries the whole distance, so it runs far
                // beyond the length of one measure.
                MeasuresTime m{s.beats << 16, 0, s.tempo, quarter / 4.0};
                const uint32_t position = MeasuresToPosition(s.rate, &m);
                const std::string text = build(f, position, "", mode);
                uint32_t back = 0;
                ASSERT_EQ(ParsePositionStringEx(text.c_str(), &f, &back, mode), 0) << text;
                ASSERT_EQ(back, position) << text;
                // A sample later still shows the same quarter beat.
                ASSERT_EQ(build(f, position + 1, "", mode), text);
            }
        }
    }
}

TEST_F(Position, ReadsTimesAndMeasures) {
    // The nines are leftovers that each call has to overwrite, while the format must come through
    // unchanged.
    SmpteTime t{7, 9, 9, 9, 9, 0};
    EXPECT_EQ(AsciiToTime("1:30.5", &t), 0);
    EXPECT_EQ(t.hours, 0u);
    EXPECT_EQ(t.minutes, 1u);
    EXPECT_EQ(t.seconds, 30u);
    // For clock times the frames field holds thousandths of a second, so .5 becomes 500 and .001
    // becomes 1.
    EXPECT_EQ(t.frames, 500u);
    EXPECT_EQ(t.format, 7u);
    EXPECT_EQ(AsciiToTime("90", &t), 0);
    // Seconds of 60 or more are not carried into minutes here.
    EXPECT_EQ(t.seconds, 90u);
    EXPECT_EQ(AsciiToTime("2:03:04.001", &t), 0);
    EXPECT_EQ(t.hours, 2u);
    EXPECT_EQ(t.frames, 1u);
    EXPECT_EQ(AsciiToTime("-5", &t), 0);
    EXPECT_EQ(t.seconds, 0u);
    EXPECT_EQ(t.frames, 0u);
    use_comma_decimal();
    EXPECT_EQ(AsciiToTime("1,25", &t), 0);
    EXPECT_EQ(t.frames, 250u);
    EXPECT_EQ(AsciiToTime("1.25", &t), 0); // "." is the thousands separator here
    EXPECT_EQ(t.seconds, 125u);

    use_locale("", "");
    MeasuresTime m{kFourFour, 9, 120.0, 9.0};
    EXPECT_EQ(AsciiToMeasures("3:2.1", &m), 0);
    EXPECT_EQ(m.measure, 3u);
    // The digit after the dot counts quarters of a beat: 2.1 is 2.25 beats. Measure and beat are
    // kept as typed, without taking the 1 off.
    EXPECT_DOUBLE_EQ(m.beat, 2.25);
    EXPECT_EQ(AsciiToMeasures("5", &m), 0);
    EXPECT_EQ(m.measure, 5u);
    EXPECT_EQ(m.beat, 0.0);
    EXPECT_EQ(AsciiToMeasures("5;1", &m), ';');
    EXPECT_EQ(AsciiToMeasures(nullptr, &m), 0);
    EXPECT_EQ(AsciiToMeasures("1", nullptr), 0);
}

TEST_F(Position, MusicalTimeAndTempo) {
    MeasuresTime m{kFourFour, 0, 120.0, 0.0};
    // 22050 * 5 + 11025 samples are 5.5 beats: one measure of four and 1.5 beats more, both
    // counted from 0.
    EXPECT_EQ(PositionToMeasures(22050 * 5 + 11025, 44100, &m), 1);
    EXPECT_EQ(m.measure, 1u);
    EXPECT_DOUBLE_EQ(m.beat, 1.5);
    EXPECT_EQ(MeasuresToPosition(44100, &m), 22050u * 5 + 11025);
    // The zero tempo stays in m for the next two calls, so it is checked in both directions.
    m.tempo = 0.0;
    EXPECT_EQ(MeasuresToPosition(44100, &m), 0u);
    PositionToMeasures(1000, 44100, &m);
    EXPECT_EQ(m.measure, 0u);
    EXPECT_EQ(m.beat, 0.0);
    EXPECT_EQ(PositionToMeasures(1, 1, nullptr), 0);
    EXPECT_EQ(MeasuresToPosition(1, nullptr), 0u);
    // 88200 samples are two seconds, and four beats in two seconds make 120 a minute. A zero beat
    // count, rate or length, or a negative length, also gives 120, as the fallback.
    EXPECT_DOUBLE_EQ(LengthToTempo(4, 44100, 88200, 1), 120.0);
    EXPECT_DOUBLE_EQ(LengthToTempo(4, 44100, 0, 1), 120.0);
    EXPECT_DOUBLE_EQ(LengthToTempo(1, 44100, 44100, 0), 60.0);
    EXPECT_DOUBLE_EQ(LengthToTempo(0, 44100, 44100, 1), 120.0);
    EXPECT_DOUBLE_EQ(LengthToTempo(4, 0, 44100, 1), 120.0);
    EXPECT_DOUBLE_EQ(LengthToTempo(4, 44100, -5, 0), 120.0);
}

TEST_F(Position, Snapping) {
    // Directions 0, 1 and 2 give the boundary at or before, at or after, and nearest; a tie goes
    // to the later one, as 66150 goes to 88200. Negative positions round down, not towards zero,
    // so -10 has -44100 before it. A 29.97 frame is about 1471.47 samples, and the next one starts
    // at the first whole sample inside it, 1472. Samples, a zero rate and a zero frame rate leave
    // the position alone.
    const struct {
        PosFmt f;
        int32_t position;
        int32_t before, after, nearest;
    } cases[] = {
        {fmt(2), 50000, 44100, 88200, 44100},
        {fmt(2), 66150, 44100, 88200, 88200},
        {fmt(1), 44100, 44100, 44100, 44100},
        {fmt(2), -10, -44100, 0, 0},
        {fmt(8, 48000), 1000, 0, 1920, 1920},
        {fmt(8, 48000), 1920, 1920, 1920, 1920},
        {fmt(6, 44100), 1471, 1470, 2940, 1470},
        {fmt(7, 44100), 1472, 1472, 1472, 1472},
        {fmt(7, 44100), 1473, 1472, 2943, 1472},
        {fmt(4, 48000), 1000, 0, 1920, 1920},
        {fmt(3, 44100, 29.97), 1472, 1472, 1472, 1472},
        {fmt(3, 44100, 29.97), 1471, 0, 1472, 1472},
        {fmt(3, 44100, 29.97), 1500, 1472, 2943, 1472},
        {fmt(5), 30000, 22050, 44100, 22050},
        {fmt(5), 22050, 22050, 22050, 22050},
        {fmt(5), 33075, 22050, 44100, 44100},
        {fmt(0), 12345, 12345, 12345, 12345},
        {fmt(2, 0), 12345, 12345, 12345, 12345},
        {fmt(4, 48000, 0.0), 12345, 12345, 12345, 12345},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KvRoundSampleValue(&c.f, c.position, 0), c.before)
            << c.f.code << " " << c.position;
        EXPECT_EQ(KvRoundSampleValue(&c.f, c.position, 1), c.after)
            << c.f.code << " " << c.position;
        EXPECT_EQ(KvRoundSampleValue(&c.f, c.position, 2), c.nearest)
            << c.f.code << " " << c.position;
    }
    EXPECT_EQ(KvRoundSampleValue(nullptr, 5, 0), 5);
    PCM pcm{};
    pcm.rate = 44100;
    pcm.positionFormat = 2;
    // The third argument picks the direction: 1 goes to the next full second, 0 to the one before.
    EXPECT_EQ(KvNextTimeCross(&pcm, 50000, 1, 0), 88200);
    EXPECT_EQ(KvNextTimeCross(&pcm, 50000, 0, 0), 44100);
    EXPECT_EQ(KvNextTimeCross(nullptr, 50000, 0, 0), 50000);
}

// A frame's first sample snaps to itself, the sample before it to the previous frame, at
// frame rates that do not divide the sample rate.
TEST_F(Position, FrameSnappingFindsFrameStarts) {
    // At 24 a frame is 1837.5 samples, so every second start falls between samples; 30 gives an
    // even 1470 for comparison.
    for (double fps : {29.97, 24.0, 23.976, 30.0}) {
        const PosFmt f = fmt(3, 44100, fps);
        // Stepping by 97 lands at shifting places within the frames without trying all 132300
        // samples.
        for (int32_t position = 0; position < 44100 * 3; position += 97) {
            const int32_t next = KvRoundSampleValue(&f, position, 1);
            ASSERT_GE(next, position);
            // A snapped position must stay put in both directions. If the start were rounded down,
            // it would belong to the previous frame and snapping back would slip a whole frame.
            ASSERT_EQ(KvRoundSampleValue(&f, next, 0), next) << fps << " " << position;
            ASSERT_EQ(KvRoundSampleValue(&f, next, 1), next) << fps << " " << position;
            ASSERT_LE(KvRoundSampleValue(&f, position, 0), position);
        }
    }
}

} // namespace
