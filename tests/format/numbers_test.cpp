/*
 * Checks the conversions between numbers and text in both directions, along with the grouping and
 * cutting of number texts. The readers return the character that stopped them, or 0 at the end of
 * the text, and store the value through a pointer; the tables check both. The writers are compared
 * with exact texts, including values that overflow or are not finite. Tests that switch to the
 * comma locale show that the separators follow the loaded settings.
 */
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>

#include "klv_locale.h"
#include "locale_fixture.h"

namespace {

class Numbers : public klv::test::LocaleTest {};

// One text with the value to be stored and the character that ends the read; 0 means that the text
// was used up.
template <typename T> struct ReadCase {
    const char* text;
    T value;
    int32_t stop;
};

template <typename T> using Reader = int32_t (*)(const char*, T*);

// Each reader stops at the same character and stores the same value for every text.
template <typename T>
void expect_reads(std::span<const ReadCase<T>> cases, std::initializer_list<Reader<T>> readers) {
    for (const auto& c : cases) {
        for (Reader<T> read : readers) {
            // Starts at a value that no case expects, so a reader that stores nothing is noticed,
            // even for an empty text.
            T value = 99;
            EXPECT_EQ(read(c.text, &value), c.stop) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Separators are skipped wherever they stand, so "1,2,3,4" reads as 1234, and blanks after the
// number are passed over before the stop character is taken. Values wrap at 32 bits: 4294967295
// becomes -1. The stop character is returned as unsigned, so the byte 0xE9 must not come back
// negative.
TEST_F(Numbers, SignedReaders) {
    const ReadCase<int32_t> cases[] = {
        {"1,234", 1234, 0},   {"12x", 12, 'x'}, {" 7 ", 7, 0},         {"\t-42\t", -42, 0},
        {"-", 0, 0},          {"", 0, 0},       {"1,2,3,4", 1234, 0},  {"- 5", 0, '5'},
        {"3 4", 3, '4'},      {"--1", 0, '-'},  {"4294967295", -1, 0}, {"2147483648", INT32_MIN, 0},
        {"12\xE9", 12, 0xE9},
    };
    expect_reads<int32_t>(cases, {myatoi, myatol});
    int32_t value = 5;
    EXPECT_EQ(myatoi(nullptr, &value), 0);
    EXPECT_EQ(value, 0);
    // The value pointer may be null when only the stop character is wanted.
    EXPECT_EQ(myatoi("12x", nullptr), 'x');
}

// A minus sign is not accepted here: it stops the read at once with 0. One past the largest value,
// 4294967296, wraps to 0.
TEST_F(Numbers, UnsignedReaders) {
    const ReadCase<uint32_t> cases[] = {
        {"-5", 0, '-'}, {"44,100", 44100, 0}, {"4294967296", 0, 0}, {" 8 k", 8, 'k'}};
    expect_reads<uint32_t>(cases, {myatow, myatodw});
}

TEST_F(Numbers, ThousandsSeparatorFollowsTheLocale) {
    use_comma_decimal();
    int32_t value = 0;
    EXPECT_EQ(myatoi("1.234", &value), 0);
    EXPECT_EQ(value, 1234);
    // In this locale the comma is the decimal separator, which an integer reader does not know, so
    // it stops there with 1.
    EXPECT_EQ(myatoi("1,234", &value), ',');
    EXPECT_EQ(value, 1);
}

struct FloatCase {
    const char* text;
    double value;
    int32_t stop;
    const char* after; // the caller's text afterwards
};

// A completed number is moved 5e-12 away from zero, in the direction of its sign, so even "-0"
// gives -5e-12. Texts without a number give a plain 0.
TEST_F(Numbers, FloatReader) {
    const FloatCase cases[] = {
        {"  -0", -5e-12, 0, "  -0"},
        {"-", -5e-12, 0, "-"},
        {"3.5x", 3.5 + 5e-12, 'x', "3.5x"},
        {"3 5", 3 + 5e-12, '5', "3 5"},
        // The character returned follows the blanks after the number.
        {"3 \t 5", 3 + 5e-12, '5', "3 \t 5"},
        {"3.5 x", 3.5 + 5e-12, 'x', "3.5 x"},
        {"2.5   ", 2.5 + 5e-12, 0, "2.5"},
        {"1,234.5", 1234.5 + 5e-12, 0, "1,234.5"},
        {"0.1", 0.1 + 5e-12, 0, "0.1"},
        {"-12.25", -12.25 - 5e-12, 0, "-12.25"},
        {".5", 0.5 + 5e-12, 0, ".5"},
        {"7.", 7 + 5e-12, 0, "7."},
        {"", 0, 0, ""},
        {"   ", 0, 0, "   "},
        // A failing character leaves the digits read so far, without sign or bias.
        {"-12a", 12, 'a', "-12a"},
        // Only the last decimal separator is the decimal point; an earlier one fails the read.
        {"1.2.3", 1, '.', "1.2.3"},
        {"3.x", 3 + 5e-12, 'x', "3.x"},
    };
    for (const auto& c : cases) {
        // The reader needs a writable copy because it cuts blanks at the end of the text in place:
        // "2.5   " becomes "2.5".
        char text[32];
        std::strcpy(text, c.text);
        double value = 99;
        EXPECT_EQ(myatof(text, &value), c.stop) << c.text;
        // This comparison allows four units in the last place, about 9e-13 near 1234.5, so the
        // shift of 5e-12 is still really tested.
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        EXPECT_STREQ(text, c.after);
    }
    double value = 1;
    EXPECT_EQ(myatof(nullptr, &value), 0);
    EXPECT_EQ(value, 0.0);
}

TEST_F(Numbers, FloatReaderInCommaLocale) {
    use_comma_decimal();
    char text[] = "1.234,5";
    double value = 0;
    EXPECT_EQ(myatof(text, &value), 0);
    EXPECT_DOUBLE_EQ(value, 1234.5 + 5e-12);
}

// Reading ends at the first character that is no hex digit, so "0x10" gives the 0 before the x.
// Nine digits push the first one out of the 32 bits.
TEST_F(Numbers, HexReader) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"3C", 0x3C}, {" \tff", 0xFF}, {"aBcD1234", 0xABCD1234},  {"0x10", 0},
        {"-1", 0},    {"1g", 1},       {"123456789", 0x23456789}, {"", 0}};
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(xtodw(text), value) << text;
    }
    EXPECT_EQ(xtodw(nullptr), 0u);
}

// The count of KvLongToAscii includes separators but not the minus sign: "-1,000" has six
// characters and gives 5. INT32_MIN is included because its magnitude does not fit a signed 32-bit
// integer.
TEST_F(Numbers, IntegerWriters) {
    char buffer[KV_LONG_TEXT_MAX];
    const struct {
        int32_t value;
        int32_t pretty;
        const char* text;
        int32_t count;
    } longs[] = {{-1234567, 1, "-1,234,567", 9},
                 {0, 1, "0", 1},
                 {999, 1, "999", 3},
                 {-1000, 1, "-1,000", 5},
                 {-1000, 0, "-1000", 4},
                 {INT32_MIN, 1, "-2,147,483,648", 13},
                 {INT32_MAX, 0, "2147483647", 10}};
    for (const auto& c : longs) {
        EXPECT_EQ(KvLongToAscii(c.value, buffer, c.pretty), c.count) << c.value;
        EXPECT_STREQ(buffer, c.text);
    }
    char dword[KV_DWORD_TEXT_MAX];
    const struct {
        uint32_t value;
        const char* text;
    } dwords[] = {{999, "999"}, {1000, "1,000"}, {4294967295u, "4,294,967,295"}};
    for (const auto& c : dwords) {
        EXPECT_EQ(KvDWordToAscii(c.value, dword, 1), static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_STREQ(dword, c.text);
    }
    EXPECT_EQ(KvDWordToAscii(1000, dword, 0), 4);
    EXPECT_STREQ(dword, "1000");
}

// The characters after the point in the pattern set the number of decimals, at most nine, whatever
// they are; those before it add no padding. Values are rounded, so 2.9999999 gives 3.00, and a
// result that rounds to zero loses its minus sign. The whole part stops at 4294967295, and a value
// beyond it also gets nines in all its decimals. NaN prints as zero.
TEST_F(Numbers, FixedPointWriters) {
    const struct {
        double value;
        const char* pattern;
        int32_t pretty;
        const char* text;
    } cases[] = {
        {2.9999999, "#.##", 0, "3.00"},
        {3.05, "#.###", 0, "3.050"},
        {-0.0001, "#.##", 0, "0.00"},
        {-2.5, "#.#", 0, "-2.5"},
        {1.5, "####.######", 1, "1.500000"},
        {1234567.25, "#.##", 1, "1,234,567.25"},
        {1234567.25, "#.##", 0, "1234567.25"},
        {7.6, "###", 0, "8"},
        {0.123456789, "#.123456789012", 0, "0.123456789"},
        {1e20, "#.##", 1, "4,294,967,295.99"},
        {-1e20, "#.#########", 1, "-4,294,967,295.999999999"},
        {NAN, "#.#", 0, "0.0"},
        {INFINITY, "#", 0, "4294967295"},
    };
    for (const auto& c : cases) {
        char buffer[KV_FLOAT_TEXT_MAX];
        EXPECT_EQ(FormatFloatPretty(buffer, c.value, c.pattern, c.pretty), 0);
        EXPECT_STREQ(buffer, c.text) << c.value << " " << c.pattern;
    }
    char buffer[KV_FLOAT_TEXT_MAX];
    // The short form does not group the whole part.
    FormatFloat(buffer, 1234.5, "#.#");
    EXPECT_STREQ(buffer, "1234.5");
    use_comma_decimal();
    FormatFloatPretty(buffer, 1234.5, "#.##", 1);
    EXPECT_STREQ(buffer, "1.234,50");
}

// Only the whole part of the first number is grouped; decimals and a following unit stay as they
// are. Leading blanks are kept, trailing ones are removed, and a text with nothing but blanks
// becomes "0".
TEST_F(Numbers, Grouping) {
    const struct {
        const char* text;
        const char* grouped;
    } cases[] = {
        {"1234567", "1,234,567"},
        {"-1234.5678", "-1,234.5678"},
        {"123", "123"},
        {"0", "0"},
        {"  1234", "  1,234"},
        {"001234", "001,234"},
        {"", "0"},
        {"   ", "0"},
        {"1234  ", "1,234"},
        {"1000 Hz", "1,000 Hz"},
        {"12345.678901", "12,345.678901"},
        {"abc", "abc"},
    };
    for (const auto& c : cases) {
        // Grouping happens in place and lengthens the text, so the buffer must have room for the
        // added separators.
        char text[32];
        std::strcpy(text, c.text);
        EXPECT_EQ(PrettyNumber(text), static_cast<int32_t>(std::strlen(c.grouped))) << c.text;
        EXPECT_STREQ(text, c.grouped);
    }
    EXPECT_EQ(PrettyNumber(nullptr), 0);
}

// Cuts at the first separator and returns the place of the cut, here text + 2. Without a separator
// the text stays whole and the result points at its terminator.
TEST_F(Numbers, TruncatesAtTheDecimalSeparator) {
    char text[] = "12.5.6";
    char* cut = TruncatePostDecimal(text);
    EXPECT_STREQ(text, "12");
    EXPECT_EQ(cut, text + 2);
    char none[] = "125";
    EXPECT_EQ(TruncatePostDecimal(none), none + 3);
    EXPECT_EQ(TruncatePostDecimal(nullptr), nullptr);
}

} // namespace
