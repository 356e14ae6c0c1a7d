/*
 * Checks time code arithmetic: frame counts to labels and back, adding and subtracting, sample
 * positions, and the text that is written and typed. The format number selects the frame rate,
 * with 0 for 30 frames, 1 for 30 with dropped labels, 2 for 25 and 3 for 24, and other numbers are
 * used to check how unknown formats are handled. Results are compared as strings made by label(),
 * which leaves the formatting under test out of the other checks. Locale overrides last until the
 * next use_locale call within a test, so the order of those calls matters.
 */
#include <cstring>
#include <string>

#include "klv_position.h"
#include "klv_smpte.h"
#include "locale_fixture.h"

namespace {

class Smpte : public klv::test::LocaleTest {};

SmpteTime tc(uint32_t format, uint32_t h, uint32_t m, uint32_t s, uint32_t f) {
    return SmpteTime{format, h, m, s, f, 0};
}

// Formats with fixed colons, so a changed separator setting or a fault in SMPTEToAscii cannot
// disturb checks of the numbers.
std::string label(const SmpteTime& t) {
    char text[KV_SMPTE_TEXT_MAX];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", t.hours, t.minutes, t.seconds,
                  t.frames);
    return text;
}

std::string from_count(uint32_t format, uint32_t count) {
    SmpteTime t = tc(format, 0, 0, 0, 0);
    FrameCountToSMPTE(&t, count);
    return label(t);
}

TEST_F(Smpte, CountsAndLabels) {
    // Format 1 skips the labels 00 and 01 at the start of each minute, except every tenth. Ten
    // minutes are therefore 18000 - 9 * 2 = 17982 frames and an hour is six times that, 107892.
    // The skipped label 00:01:00:00 counts as 1800, the same as 00:01:00:02, the first label that
    // exists. Unknown formats count as 0.
    const struct {
        SmpteTime time;
        uint32_t count;
    } counts[] = {
        {tc(1, 0, 1, 0, 0), 1800},   {tc(1, 0, 1, 0, 2), 1800},        {tc(1, 0, 10, 0, 0), 17982},
        {tc(1, 1, 0, 0, 0), 107892}, {tc(1, 0, 0, 59, 29), 1799},      {tc(0, 1, 0, 0, 0), 108000},
        {tc(2, 0, 0, 1, 0), 25},     {tc(3, 23, 59, 59, 23), 2073599}, {tc(4, 1, 2, 3, 4), 0},
        {tc(9999, 1, 0, 0, 0), 0},
    };
    for (const auto& c : counts) {
        EXPECT_EQ(SMPTEToFrameCount(&c.time), c.count)
            << label(c.time) << " code " << c.time.format;
    }
    EXPECT_EQ(SMPTEToFrameCount(nullptr), 0u);
    const struct {
        uint32_t format;
        uint32_t count;
        // A std::string because the last row is computed at run time. That row checks only that
        // the largest count wraps by whole days, as both sides go through the same function.
        std::string text;
    } labels[] = {
        {1, 1800, "00:01:00:02"},
        {1, 17982, "00:10:00:00"},
        {1, 2589407, "23:59:59:29"},
        {1, 2589408, "00:00:00:00"},
        {1, 2589000, "23:59:46:12"},
        {0, 2592000, "00:00:00:00"},
        {0, 2591999, "23:59:59:29"},
        {2, 2160001, "00:00:00:01"},
        {3, 24 * 3600, "01:00:00:00"},
        {1, 0xFFFFFFFFu, from_count(1, 0xFFFFFFFFu % 2589408)},
    };
    for (const auto& c : labels) {
        EXPECT_EQ(from_count(c.format, c.count), c.text) << c.format << " " << c.count;
    }
    // An unknown format leaves the time as it was instead of clearing it.
    SmpteTime invalid = tc(7, 1, 2, 3, 4);
    FrameCountToSMPTE(&invalid, 100);
    EXPECT_EQ(label(invalid), "01:02:03:04");
}

// Every frame of a day, in every format: count -> label -> count is the identity, labels are
// strictly increasing, and no drop-frame label is one that drop-frame code leaves out.
TEST_F(Smpte, WholeDayRoundTripsInEveryFormat) {
    const uint32_t fps[] = {30, 30, 25, 24};
    // Frames in a day, indexed by format like fps above. Format 1 has 2592 fewer than 30 * 86400:
    // 18 labels are dropped in each of the 144 ten-minute blocks.
    const uint32_t day[] = {2592000, 2589408, 2160000, 2073600};
    for (uint32_t format = 0; format < 4; ++format) {
        uint64_t previous = 0;
        uint32_t failures = 0;
        // Stopping after five failures keeps a broken conversion from printing millions of
        // messages.
        for (uint32_t count = 0; count < day[format] && failures < 5; ++count) {
            // 99 is out of range in each field, so one that isn't written makes the label illegal.
            SmpteTime t = tc(format, 99, 99, 99, 99);
            FrameCountToSMPTE(&t, count);
            const bool legal =
                t.hours < 24 && t.minutes < 60 && t.seconds < 60 && t.frames < fps[format] &&
                !(format == 1 && t.frames < 2 && t.seconds == 0 && t.minutes % 10 != 0);
            // Weighting the seconds by 100, more than any frame number, makes the keys sort
            // exactly as the labels do.
            const uint64_t key =
                ((static_cast<uint64_t>(t.hours) * 60 + t.minutes) * 60 + t.seconds) * 100 +
                t.frames;
            const bool increasing = count == 0 || key > previous;
            previous = key;
            if (!legal || !increasing || SMPTEToFrameCount(&t) != count) {
                ++failures;
                ADD_FAILURE() << "format " << format << " count " << count << " -> " << label(t);
            }
        }
        EXPECT_EQ(failures, 0u);
    }
}

TEST_F(Smpte, AddAndSubtractWrapAtMidnight) {
    // One frame before midnight is the last frame of the day, and one frame after the last is
    // midnight again.
    SmpteTime a = tc(0, 0, 0, 0, 0);
    SmpteTime one = tc(0, 0, 0, 0, 1);
    SubtractSMPTE(&a, &one);
    EXPECT_EQ(label(a), "23:59:59:29");
    a = tc(2, 23, 59, 59, 24);
    SmpteTime one25 = tc(2, 0, 0, 0, 1);
    AddSMPTE(&a, &one25);
    EXPECT_EQ(label(a), "00:00:00:00");
    // Each operand counts in its own format: one second at 25 fps is 25 frames of a's format.
    a = tc(0, 0, 0, 0, 0);
    SmpteTime second25 = tc(2, 0, 0, 1, 0);
    AddSMPTE(&a, &second25);
    EXPECT_EQ(label(a), "00:00:00:25");
    // Frame 1799 plus one is 1800, whose label skips two numbers; subtracting has to cross the
    // same gap backwards.
    a = tc(1, 0, 0, 59, 29);
    SmpteTime oneDrop = tc(1, 0, 0, 0, 1);
    AddSMPTE(&a, &oneDrop);
    EXPECT_EQ(label(a), "00:01:00:02");
    SubtractSMPTE(&a, &oneDrop);
    EXPECT_EQ(label(a), "00:00:59:29");
    a = tc(3, 1, 0, 0, 0);
    SmpteTime big = tc(3, 0, 0, 0, 0);
    big.hours = 0x7FFFFFFF; // counts wrap in 32 bits; the difference still lands inside a day
    SubtractSMPTE(&a, &big);
    EXPECT_LT(a.hours, 24u);
    AddSMPTE(nullptr, &one);
    SubtractSMPTE(&a, nullptr);
}

TEST_F(Smpte, SamplePositions) {
    SmpteTime t = tc(0, 0, 0, 0, 0);
    PositionToSMPTE(44100, 44100, &t);
    EXPECT_EQ(label(t), "00:00:01:00");
    // With this setting off, format 0 runs slightly slower than 30 frames a second, so one second
    // of samples doesn't quite reach frame 30 and shows 29.
    use_locale("SMPTENonDropIs30=Off\n", "");
    PositionToSMPTE(44100, 44100, &t);
    EXPECT_EQ(label(t), "00:00:00:29");
    use_locale("", "");
    SmpteTime s25 = tc(2, 0, 0, 1, 0);
    EXPECT_EQ(SMPTEToPosition(44100, &s25), 44100u);
    SmpteTime sDrop = tc(1, 0, 0, 1, 0);
    // Thirty frames at 29.97 a second last about 44144.1 samples, and the start is rounded up to
    // the first whole sample inside the frame.
    EXPECT_EQ(SMPTEToPosition(44100, &sDrop), 44145u);
    SmpteTime bad = tc(5, 0, 0, 1, 0);
    EXPECT_EQ(SMPTEToPosition(44100, &bad), 0u);
    // Positions past a day wrap; a rate of 0 gives midnight.
    t = tc(2, 9, 9, 9, 9);
    // 0xFFFFFFFF samples at 1000 Hz are more than 49 days, so the hours have to be reduced; the
    // stale nines in t must go as well.
    PositionToSMPTE(0xFFFFFFFFu, 1000, &t);
    EXPECT_LT(t.hours, 24u);
    PositionToSMPTE(12345, 0, &t);
    EXPECT_EQ(label(t), "00:00:00:00");
    // The second argument says how many frames make a second. With 1000 the frames act as
    // thousandths, so 1 second and 500 is 66150 samples; with 0 they are ignored and 44100
    // remains.
    SmpteTime like = tc(9999, 0, 0, 1, 500);
    EXPECT_EQ(SmpteLikeToPosition(44100, 1000.0, &like), 66150u);
    EXPECT_EQ(SmpteLikeToPosition(44100, 0.0, &like), 44100u);
    // A time too long for 32 bits stops at the largest position instead of wrapping round to a
    // small one.
    like = tc(0, 0xFFFFFFFFu, 0, 0, 0);
    EXPECT_EQ(SmpteLikeToPosition(48000, 30.0, &like), 0xFFFFFFFFu);
    // Every frame start at 48 kHz in every format maps back to its own frame.
    for (uint32_t format = 0; format < 4; ++format) {
        for (uint32_t count = 0; count < 200000; count += 7) {
            SmpteTime a = tc(format, 0, 0, 0, 0);
            FrameCountToSMPTE(&a, count);
            SmpteTime b = tc(format, 0, 0, 0, 0);
            // This holds because frame starts are rounded up. A drop-frame frame lasts about
            // 1601.6 samples at 48 kHz, so a start cut to 1601 would still read as the frame
            // before.
            PositionToSMPTE(SMPTEToPosition(48000, &a), 48000, &b);
            ASSERT_EQ(label(a), label(b)) << format << " " << count;
        }
    }
}

TEST_F(Smpte, Text) {
    char text[KV_SMPTE_TEXT_MAX];
    SmpteTime t = tc(0, 1, 2, 3, 4);
    EXPECT_EQ(SMPTEToAscii(&t, text), 11);
    EXPECT_STREQ(text, "01:02:03.04");
    // Four ten-digit fields are the longest text possible, and the length must leave room for the
    // terminator.
    SmpteTime huge = tc(0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_EQ(SMPTEToAscii(&huge, text), KV_SMPTE_TEXT_MAX - 1);
    // The first separator stands between hours, minutes and seconds, the second before the frames.
    use_locale("sSMPTEWhole=;\nsSMPTEFraction=,\n", "");
    EXPECT_EQ(SMPTEToAscii(&t, text), 11);
    EXPECT_STREQ(text, "01;02;03,04");
}

TEST_F(Smpte, ReadsTypedTimeCode) {
    // Numbers fill the fields from the right, so "10:05" is 10 seconds and 5 frames, while "12a"
    // gives 12 seconds. Too many frames carry on: 45 at 25 a second is 1 second and 20 frames,
    // turning 1:2:3:45 into 01:02:04:20. Format 9999 has no frame rate, so its 45 stays, though 75
    // seconds still become 1:15. Hours wrap at 24. Unlike most position formats, text that stops
    // early keeps the fields read up to there.
    const struct {
        uint32_t format;
        const char* text;
        const char* time;
        int32_t stop;
    } cases[] = {
        {2, "1:2:3:45", "01:02:04:20", 0},     {0, "12a", "00:00:12:00", 0},
        {0, "1:2x", "00:00:01:02", 'x'},       {0, "10:05", "00:00:10:05", 0},
        {0, "1:00:00:00", "01:00:00:00", 0},   {0, "1 2 3 4", "01:02:03:04", 0},
        {0, "  1 2  ", "00:00:01:02", 0},      {0, "01:02:03.04", "01:02:03:04", 0},
        {0, "1:2:3:4:5", "01:02:03:04", ':'},  {0, "1:2:3.4x", "01:02:03:04", 'x'},
        {0, "90:00", "00:01:30:00", 0},        {3, "0:0:59:24", "00:01:00:00", 0},
        {0, "25:00:00:00", "01:00:00:00", 0},  {9999, "1:2:3:45", "01:02:03:45", 0},
        {9999, "0:0:75:45", "00:01:15:45", 0}, {0, "", "00:00:00:00", 0},
        {0, "1:-2", "00:00:01:00", '-'},       {0, "1,000:0", "00:16:40:00", 0},
    };
    for (const auto& c : cases) {
        // The sevens must all be replaced, even for empty text, which reads as midnight.
        SmpteTime t = tc(c.format, 7, 7, 7, 7);
        EXPECT_EQ(AsciiToSMPTE(c.text, &t), c.stop) << c.text;
        EXPECT_EQ(label(t), c.time) << c.text;
        EXPECT_EQ(t.format, c.format);
    }
    SmpteTime t = tc(0, 0, 0, 0, 0);
    EXPECT_EQ(AsciiToSMPTE(nullptr, &t), 0);
    EXPECT_EQ(AsciiToSMPTE("1", nullptr), 0);
    // Only the first 79 characters are read.
    std::string longText(78, ' ');
    longText += "12";
    EXPECT_EQ(AsciiToSMPTE(longText.c_str(), &t), 0);
    EXPECT_EQ(label(t), "00:00:00:01");
}

TEST_F(Smpte, ReadsWithLocaleSeparators) {
    use_locale("sSMPTEWhole=;\nsSMPTEFraction=,\n", "");
    SmpteTime t = tc(0, 0, 0, 0, 0);
    EXPECT_EQ(AsciiToSMPTE("01;02;03,04", &t), 0);
    EXPECT_EQ(label(t), "01:02:03:04");
    // The usual colon and dot are still understood when the locale names other separators.
    EXPECT_EQ(AsciiToSMPTE("1:2.3", &t), 0);
    EXPECT_EQ(label(t), "00:01:02:03");
}

TEST_F(Smpte, FrameRateText) {
    char text[KV_SMPTE_TEXT_MAX];
    PosFmt time{1, 120.0, 0, 44100, 30.0};
    // 15214 / 44100 is 0.34499 seconds; the thousandths are cut to 344, not rounded to 345.
    EXPECT_EQ(PositionToSmpteLikeAscii(text, &time, 44100 * 62 + 15214), 12);
    EXPECT_STREQ(text, "00:01:02.344");
    PosFmt frames{3, 120.0, 0, 1000, 25.0};
    // A position is not a time of day, so 30 hours stay 30. At 1000 Hz a frame is 40 samples, and
    // 40 * 3 gives frame 3.
    PositionToSmpteLikeAscii(text, &frames, 1000u * 3600 * 30 + 40 * 3);
    EXPECT_STREQ(text, "30:00:00.03");
    PosFmt zeroRate{3, 120.0, 0, 0, 25.0};
    PositionToSmpteLikeAscii(text, &zeroRate, 1000);
    EXPECT_STREQ(text, "00:00:00.00");
    PosFmt zeroFps{3, 120.0, 0, 48000, 0.0};
    PositionToSmpteLikeAscii(text, &zeroFps, 1000);
    EXPECT_STREQ(text, "00:00:00.00");
    // An absurd frame rate may give any digits, but the text must still fit its buffer.
    PosFmt wild{3, 120.0, 0, 1, 1e300};
    EXPECT_LE(PositionToSmpteLikeAscii(text, &wild, 0xFFFFFFFFu), KV_SMPTE_TEXT_MAX - 1);
    // The thousandths follow the decimal sign of the locale.
    use_comma_decimal();
    PositionToSmpteLikeAscii(text, &time, 66150);
    EXPECT_STREQ(text, "00:00:01,500");
}

} // namespace
