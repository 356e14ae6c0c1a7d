/*
 * Checks the texts made from levels, gains, notes, dates and data sizes, and the reading of note
 * names. Most tests walk a table of inputs with the exact text and return value expected,
 * including values far outside the normal range. Several then switch the locale through the
 * fixture and format again, because separators and octave numbers are taken from the loaded locale
 * at the time of the call. A locale set in a test stays in force until the next use_locale.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "klv_levels.h"
#include "locale_fixture.h"

namespace {

class Levels : public klv::test::LocaleTest {};

// Format 1 gives a percentage, 2 and 3 decibels of a sample value, 4 decibels of a squared one; 0
// and the unlisted 7 print the sample itself. Decibels are measured against 32767 and cut after
// three decimals: 20*log10(1/32767) is -90.3087 and prints as -90.308. For format 4 the full scale
// is 32767 squared, 1073676289, and a quarter of it gives -6.020. Zero, fractions below 1 and NaN
// become -Inf., and larger values are held at full scale.
TEST_F(Levels, LevelStrings) {
    const struct {
        int32_t format;
        double value;
        int32_t bits;
        const char* text;
        int32_t result;
    } cases[] = {
        {1, 16384, 16, "50.00 %", 7},
        {1, -32767, 16, "-100.00 %", 9},
        {1, 99999, 16, "100.00 %", 8},
        {1, 0, 16, "0.00 %", 6},
        {2, 32767, 16, "0.000 dB", 8},
        {2, 1, 16, "-90.308 dB", 9},
        {3, 16384, 16, "-6.020 dB", 8},
        {2, 0, 16, "-Inf. dB", 8},
        {2, 0.7, 16, "-Inf. dB", 8},
        {2, 40000, 16, "0.000 dB", 8},
        {2, -16384, 16, "-6.020 dB", 8},
        {2, NAN, 16, "-Inf. dB", 8},
        {4, 1073676289.0, 16, "0.000 dB", 8},
        {4, 268419072.25, 16, "-6.020 dB", 8},
        {4, 0, 16, "-Inf. dB", 8},
        {4, 4.9e-324, 16, "-3323.370 dB", 11},
        // A sample value counts the characters printed, before grouping.
        {0, 12345.7, 16, "12,345", 5},
        {0, 12345.7, 8, "48", 2},
        {0, -300, 8, "-1", 2},
        {7, -1234567, 16, "-1,234,567", 8},
        {0, 1e300, 16, "2,147,483,647", 10},
        {0, -1e300, 16, "-2,147,483,648", 11},
    };
    for (const auto& c : cases) {
        char text[KV_LEVEL_TEXT_MAX];
        // For format 0 at 8 bits the value is divided by 256 and cut toward zero: -300 gives -1,
        // where a right shift would give -2.
        EXPECT_EQ(BuildLevelString(text, c.format, c.value, c.bits), c.result)
            << c.format << " " << c.value;
        EXPECT_STREQ(text, c.text) << c.format << " " << c.value;
    }
    use_comma_decimal();
    char text[KV_LEVEL_TEXT_MAX];
    BuildLevelString(text, 2, 16384, 16);
    EXPECT_STREQ(text, "-6,020 dB");
    BuildLevelString(text, 0, 12345, 16);
    EXPECT_STREQ(text, "12.345");
}

// The gain is an integer scaled by gainDecimals: -60 with one decimal is -6.0 dB, and 10^(-6/20)
// is about 50 %. Flag 1 leaves out the percentage, 2 puts it on the same line, 4 drops the units.
// Gains at or below minusInfAt print as -Inf., but only if that threshold is negative. Decimal
// counts are held between 0 and 9, and the scaled percentage stops at 4294967295, which with nine
// decimals reads 4.294967295.
TEST_F(Levels, GainsWithPercentages) {
    const struct {
        int32_t gain, percentDecimals, gainDecimals, minusInfAt;
        uint32_t flags;
        const char* text;
    } cases[] = {
        {-1000, 0, 1, -1000, 0, "-Inf. dB\n(0 %)"},
        {-1000, 0, 1, -1000, 5, "-Inf."},
        {-1000, 0, 1, -1000, 1, "-Inf. dB"},
        {-1001, 0, 1, -1000, 2, "-Inf. dB (0 %)"},
        {-1000, 0, 1, -1000, 6, "-Inf. (0)"},
        {-1000, 0, 1, -1000, 4, "-Inf.\n(0)"},
        {-1000, 0, 1, 1000, 2, "-100.0 dB (0 %)"},
        {0, 2, 1, -1000, 0, "0.0 dB\n(100.00 %)"},
        {-60, 0, 1, -1000, 2, "-6.0 dB (50 %)"},
        {-5, 0, 1, -1000, 3, "-0.5 dB"},
        {-60, 0, 1, -1000, 6, "-6.0 (50)"},
        {60, 0, 0, -1000, 2, "60 dB (100,000 %)"},
        {200, 3, 1, -1000, 2, "20.0 dB (1,000.000 %)"},
        {12, 0, -3, -1000, 2, "12 dB (398 %)"},
        {INT32_MIN, 0, 1, 0, 2, "-214748364.8 dB (0 %)"},
        {INT32_MAX, 20, 20, -1, 0, "2.147483647 dB\n(4.294967295 %)"},
        {INT32_MAX, 0, 0, -1, 2, "2147483647 dB (4,294,967,295 %)"},
    };
    for (const auto& c : cases) {
        char text[KV_DBPERCENT_TEXT_MAX];
        EXPECT_EQ(KvFormatdBPercentEx(text, c.gain, c.percentDecimals, c.gainDecimals, c.minusInfAt,
                                      c.flags),
                  static_cast<int32_t>(std::strlen(c.text)))
            << c.text;
        EXPECT_STREQ(text, c.text);
    }
    char text[KV_DBPERCENT_TEXT_MAX];
    // This form takes no flags and prints like flags 0, with the percentage on a second line.
    KvFormatdBPercent(text, -60, 1, 1, -1000);
    EXPECT_STREQ(text, "-6.0 dB\n(50.1 %)");
    use_comma_decimal();
    KvFormatdBPercent(text, 200, 2, 1, -1000);
    EXPECT_STREQ(text, "20,0 dB\n(1.000,00 %)");
}

// The percentage comes back scaled by its decimals: 0 dB with one decimal is 100.0 %, returned as
// 1000. Results too large for the type stop at INT32_MAX, a lower ceiling than the text form has.
TEST_F(Levels, PercentFromGain) {
    EXPECT_EQ(KvGetPercentFromdB(-60, 0, 1, -1000), 50);
    EXPECT_EQ(KvGetPercentFromdB(0, 1, 1, -1000), 1000);
    EXPECT_EQ(KvGetPercentFromdB(-1000, 1, 1, -1000), 0);
    // A threshold of 0 switches the -Inf. rule off, yet the result is still 0: -100 dB is 0.001 %,
    // too small for one decimal.
    EXPECT_EQ(KvGetPercentFromdB(-1000, 1, 1, 0), 0);
    EXPECT_EQ(KvGetPercentFromdB(60, 2, 0, -1), 10000000);
    EXPECT_EQ(KvGetPercentFromdB(0, 12, 1, -1), INT32_MAX);
    EXPECT_EQ(KvGetPercentFromdB(INT32_MAX, 0, 0, -1), INT32_MAX);
}

TEST_F(Levels, NoteNames) {
    const struct {
        uint32_t note;
        int32_t flats;
        const char* text;
        int32_t result;
    } cases[] = {{61, 1, "Db4", 1},         {61, 0, "C#4", 1}, {0, 0, "C-1", 1},
                 {127, 0, "G9", 1},         {70, 1, "Bb4", 1}, {128, 0, "Err", 0},
                 {0xFFFFFFFFu, 1, "Err", 0}};
    for (const auto& c : cases) {
        char text[KV_NOTE_TEXT_MAX];
        EXPECT_EQ(MidiNoteToAscii(c.note, text, c.flats), c.result);
        EXPECT_STREQ(text, c.text);
    }
    // The setting names the octave of note 60. Moving it from 4 to 8 shifts all octaves by four,
    // so G9 becomes G13, and AsciiToNote must apply the same shift to read it back.
    use_locale("MiddleC=8\n", "");
    char text[KV_NOTE_TEXT_MAX];
    MidiNoteToAscii(127, text, 0);
    EXPECT_STREQ(text, "G13");
    EXPECT_EQ(AsciiToNote("G13"), 127);
    use_locale("MiddleC=2\n", "");
    MidiNoteToAscii(1, text, 0);
    EXPECT_STREQ(text, "C#-3");
}

// A text is a decimal number, a hexadecimal one after x, or a letter with an optional accidental
// and octave in free order. In "bb3" the first b is the note and the second the flat. Accidentals
// may cross an octave, so B#3 is 60, but a result outside 0 to 127 fails, as G#9 does with 128.
// "x100000003C" must fail too, although its low 32 bits alone would read as 60.
TEST_F(Levels, ReadsNotes) {
    const std::pair<const char*, int32_t> cases[] = {
        {"60", 60},   {"x3C", 60}, {"X7f", 127}, {"x80", -1},     {"x", -1},
        {"x3C!", -1}, {"C4", 60},  {"c#4", 61},  {"Bb3", 58},     {"B#3", 60},
        {"Cb4", 59},  {"C", 72},   {"C 4", 60},  {"4 C", 60},     {"#C4", 61},
        {"bb3", 58},  {"H4", -1},  {"128", -1},  {"C4x", -1},     {"C-1", 0},
        {"Cb-1", -1}, {"G9", 127}, {"G#9", -1},  {"C10", -1},     {"C##4", -1},
        {"CD4", -1},  {"C44", -1}, {"#4", -1},   {"", -1},        {"-", -1},
        {"-5", -1},   {" 7 ", 7},  {"C-", -1},   {"C\t#\t4", 61}, {"x100000003C", -1},
    };
    for (const auto& [text, note] : cases) {
        EXPECT_EQ(AsciiToNote(text), note) << "'" << text << "'";
    }
    EXPECT_EQ(AsciiToNote(nullptr), -1);
    // Every note's name, with sharps and with flats, reads back as the note.
    for (uint32_t note = 0; note < 128; ++note) {
        for (int32_t flats : {0, 1}) {
            char text[KV_NOTE_TEXT_MAX];
            MidiNoteToAscii(note, text, flats);
            EXPECT_EQ(AsciiToNote(text), static_cast<int32_t>(note)) << text;
        }
    }
}

TEST_F(Levels, DatesAndDataDescriptions) {
    char text[KV_DOSDATE_TEXT_MAX];
    // Packs a DOS date: years since 1980 from bit 9, the month from bit 5, the day in the low five
    // bits.
    const auto date = [](unsigned y, unsigned m, unsigned d) {
        return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
    };
    // DOS time counts seconds in steps of two, so an odd second would be lost; the tests use even
    // ones.
    const auto time = [](unsigned h, unsigned m, unsigned s) {
        return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2));
    };
    EXPECT_EQ(KvFormatDosDateTime(text, date(1996, 7, 4), time(13, 5, 8)), 1);
    EXPECT_STREQ(text, "07/04/96  13:05:08");
    KvFormatDosDateTime(text, date(2003, 12, 31), time(0, 0, 0));
    EXPECT_STREQ(text, "12/31/03  00:00:00");
    // The fields are printed without a range check: all bits set give month 15, day 31, year 2107
    // and second 31 * 2 = 62.
    KvFormatDosDateTime(text, 0xFFFF, 0xFFFF);
    EXPECT_STREQ(text, "15/31/07  31:63:62");

    char attributes[KV_ATTRIBUTES_TEXT_MAX];
    EXPECT_EQ(KvFormatDataAttributes(44100, 16, 2, attributes, 0), 25);
    EXPECT_STREQ(attributes, "44,100 Hz, 16-bit, Stereo");
    KvFormatDataAttributes(8000, 8, 1, attributes, 0);
    EXPECT_STREQ(attributes, "8,000 Hz, 8-bit, Mono");
    // The rate gets a single separator, before its last three digits, so larger values are not
    // grouped further.
    KvFormatDataAttributes(0xFFFFFFFFu, 0xFFFFFFFFu, 2, attributes, 0);
    EXPECT_STREQ(attributes, "4294967,295 Hz, 4294967295-bit, Stereo");
    use_comma_decimal();
    KvFormatDataAttributes(44100, 24, 2, attributes, 0);
    EXPECT_STREQ(attributes, "44.100 Hz; 24-bit; Stereo");

    // Back to the default locale, so that the lengths below are printed with a point.
    use_locale("", "");
    char length[KV_DATALENGTH_TEXT_MAX];
    // 1,000,000 bytes at 44100 * 2 * 2 = 176,400 bytes a second last 5.6689 seconds; the
    // milliseconds are cut, not rounded.
    EXPECT_EQ(KvFormatDataLength(1000000, 44100, 16, 2, length, 0), 9);
    EXPECT_STREQ(length, "00:05.668");
    KvFormatDataLength(44100 * 2 * 600, 44100, 16, 2, length, 0);
    EXPECT_STREQ(length, "05:00.000");
    // Minutes run on past 59 because the text has no hours: 6000 seconds are 100:00.
    KvFormatDataLength(44100 * 4 * 6000, 44100, 16, 2, length, 0);
    EXPECT_STREQ(length, "100:00.000");
    // A 4-bit sample counts as a whole byte, so 8000 bytes at 8000 Hz last one second and not two.
    KvFormatDataLength(8000, 8000, 4, 1, length, 0);
    EXPECT_STREQ(length, "00:01.000");
    // A rate of 0 must give a zero length instead of a division by zero.
    KvFormatDataLength(1000, 0, 16, 2, length, 0);
    EXPECT_STREQ(length, "00:00.000");
    KvFormatDataLength(0xFFFFFFFFu, 1, 8, 1, length, 0);
    EXPECT_STREQ(length, "71582788:15.000");
    KvFormatDataLength(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, length, 0);
    EXPECT_STREQ(length, "00:00.000");
}

} // namespace
