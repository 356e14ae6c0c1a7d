/*
 * Checks how the settings files fill the locale table and how separators are then put into format
 * strings. Each test writes its settings through use_locale, which also reloads the table, and
 * then looks at the table or calls a function that depends on it. Missing, empty and odd values
 * are covered as well as good ones. The fixture starts each test from the defaults.
 */
#include <string>

#include "format/locale_table.h"
#include "klv_locale.h"
#include "locale_fixture.h"

namespace {

using klv::format::locale_table;

class Locale : public klv::test::LocaleTest {};

TEST_F(Locale, DefaultsWithoutSettings) {
    // The process's locale is "C" here: its decimal point is "." and it has no thousands
    // separator, so the defaults hold.
    const auto& t = locale_table();
    EXPECT_EQ(t.decimalChar, '.');
    EXPECT_EQ(t.thousandChar, ',');
    EXPECT_EQ(t.listChar, ',');
    EXPECT_EQ(t.smpteWholeChar, ':');
    EXPECT_EQ(t.smpteFractionChar, '.');
    EXPECT_TRUE(t.smpteNonDropIs30);
    EXPECT_FALSE(t.samplesStartAt1);
    EXPECT_EQ(t.middleCOctave, 4);
    EXPECT_STREQ(t.smpteFormat, "%02u:%02u:%02u.%02u");
    EXPECT_STREQ(t.timeFormat, "%02u:%02u:%02u.%03u");
}

TEST_F(Locale, ReadsEveryItem) {
    // Only the first character of a separator setting counts, so ";x" gives ';'.
    use_locale("sSMPTEWhole=;x\nsSMPTEFraction=,\nSMPTENonDropIs30=off\nSamplesStartAt1=0\n"
               "MiddleC=3\n",
               "sDecimal=,\nsThousand=.\nsList=;\n");
    const auto& t = locale_table();
    EXPECT_EQ(t.decimalChar, ',');
    EXPECT_EQ(t.thousandChar, '.');
    EXPECT_EQ(t.listChar, ';');
    EXPECT_EQ(t.smpteWholeChar, ';');
    EXPECT_EQ(t.smpteFractionChar, ',');
    EXPECT_FALSE(t.smpteNonDropIs30);
    // The setting was 0, which still counts as on.
    EXPECT_TRUE(t.samplesStartAt1);
    EXPECT_EQ(t.middleCOctave, 3);
    EXPECT_STREQ(t.smpteFormat, "%02u;%02u;%02u,%02u");
    // The plain time format keeps its colons although the whole-part separator of the SMPTE format
    // is now ';'.
    EXPECT_STREQ(t.timeFormat, "%02u:%02u:%02u,%03u");
    EXPECT_EQ(KvGetInternatChar(0), ';');
    EXPECT_EQ(KvGetInternatChar(10), ',');
    EXPECT_EQ(KvGetInternatChar(11), '.');
    EXPECT_EQ(KvGetInternatChar(100), ',');
    EXPECT_EQ(KvGetInternatChar(101), ';');
}

// A switch is off when its second character is an f in either case, which is why "xf" turns it off
// while "0" and a lone "F" leave it on.
TEST_F(Locale, SwitchesAndMiddleC) {
    struct Case {
        const char* value;
        bool on;
    } const switches[] = {{"Off", false}, {"OFF", false}, {"off", false}, {"xf", false},
                          {"On", true},   {"0", true},    {"F", true},    {"yes", true}};
    for (const auto& c : switches) {
        use_locale(std::string("SamplesStartAt1=") + c.value + "\n", "");
        EXPECT_EQ(locale_table().samplesStartAt1, c.on) << c.value;
    }
    // The octave is held between 2 and 8: 11 becomes 8 and -3 becomes 2. Text without a number
    // ends at the lower bound as well.
    struct Octave {
        const char* value;
        int32_t octave;
    } const octaves[] = {{"11", 8}, {"0", 2}, {"-3", 2}, {"5", 5}, {"x", 2}};
    for (const auto& c : octaves) {
        use_locale(std::string("MiddleC=") + c.value + "\n", "");
        EXPECT_EQ(locale_table().middleCOctave, c.octave) << c.value;
    }
}

// An empty separator keeps its default.
TEST_F(Locale, EmptyOrPercentSeparatorsStaySafe) {
    use_locale("sSMPTEWhole=\nsSMPTEFraction=%\n", "sDecimal=\n");
    const auto& t = locale_table();
    EXPECT_EQ(t.smpteWholeChar, ':');
    EXPECT_EQ(t.decimalChar, '.');
    EXPECT_EQ(t.smpteFractionChar, '%');
    // The separator becomes part of a printf format, so a percent sign has to be doubled; a single
    // one would start a conversion of its own and upset the arguments after it.
    EXPECT_STREQ(t.smpteFormat, "%02u:%02u:%02u%%%02u");
}

// Codes without a character of their own, such as 1, -1 and 99, give '#'.
TEST_F(Locale, FixedCharactersByCode) {
    const std::pair<int32_t, char> cases[] = {{20, ':'}, {30, '/'}, {31, ','}, {32, ','},
                                              {33, ','}, {41, ','}, {40, '.'}, {42, '$'},
                                              {1, '#'},  {-1, '#'}, {99, '#'}};
    for (const auto& [code, c] : cases) {
        EXPECT_EQ(KvGetInternatChar(code), c) << code;
    }
}

TEST_F(Locale, InternationalizesFormats) {
    use_comma_decimal();
    char out[64];
    // The marks are the characters passed in, here '#' for the decimal and ',' for the thousands
    // separator. The point in "%.03u" is no mark, so the printf precision survives.
    EXPECT_STREQ(InternationalizeFmt(out, "%u#%.03u dB", '#', ','), "%u,%.03u dB");
    EXPECT_STREQ(InternationalizeFmt(out, "1,000#5!", '#', ','), "1.000,5!");
    // The extended form takes a third mark for the list separator, so '!' turns into ';' here
    // while the call above left it alone.
    EXPECT_STREQ(InternationalizeFmtEx(out, "1,000#5!", '#', ',', '!'), "1.000,5;");
    // A character that is several marks takes the first: decimal, then thousand, then list.
    EXPECT_STREQ(InternationalizeFmtEx(out, "a#", '#', '#', '#'), "a,");
    EXPECT_STREQ(InternationalizeFmt(out, "", '#', ','), "");
    // A null source counts as an empty text, but a null destination returns null.
    EXPECT_STREQ(InternationalizeFmt(out, nullptr, '#', ','), "");
    EXPECT_EQ(InternationalizeFmt(nullptr, "x", '#', ','), nullptr);
    // Source and destination may be the same buffer, since each mark is replaced by exactly one
    // character and the length does not change.
    char inPlace[] = "1,5#";
    EXPECT_STREQ(InternationalizeFmt(inPlace, inPlace, '#', ','), "1.5,");
}

} // namespace
