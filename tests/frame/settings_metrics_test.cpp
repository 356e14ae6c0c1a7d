/*
 * Checks integer metrics kept in the [Metrics] section. An index leads to a named key with a
 * built-in default, to a reserved slot, or to a key that is the number itself. The extended getter
 * replaces the default with the caller's and then clamps the value. The tests write INI text or
 * use the setter, then read straight back, since values come from the file at each call.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "klv_settings.h"
#include "settings_fixture.h"

namespace {

using Metrics = klv::test::SettingsFile;

TEST_F(Metrics, NamedMetricsUseTheTableDefaultOrTheCallersOne) {
    EXPECT_EQ(KvGetMetric(0), 6);
    EXPECT_EQ(KvGetMetric(12), 700);
    EXPECT_EQ(KvGetMetric(13), 50);
    // The arguments are index, minimum, maximum and default. The caller's 5 replaces the built-in
    // 700; further down, the stored 250 is clamped to 100.
    EXPECT_EQ(KvGetMetricEx(12, 0, 100, 5), 5);
    write_ini("[Metrics]\nMeterPeakHoldMillisec=250\n");
    EXPECT_EQ(KvGetMetric(12), 250);
    EXPECT_EQ(KvGetMetricEx(12, 0, 100, 5), 100);
}

TEST_F(Metrics, NumberedMetricsDefaultToZeroOrTheCallersDefault) {
    EXPECT_EQ(KvGetMetric(1206), 0);
    EXPECT_EQ(KvGetMetricEx(1206, 0, 999, 100), 100);
    EXPECT_EQ(KvGetMetricEx(2048, 6, 12, 8), 8);
    write_ini("[Metrics]\n1206=42\n998=-17\n");
    EXPECT_EQ(KvGetMetric(1206), 42);
    EXPECT_EQ(KvGetMetric(998), -17);
}

TEST_F(Metrics, ReservedIndexesAreNeitherReadNorWritten) {
    write_ini("[Metrics]\n50=9\n14=9\n99=9\n");
    for (const uint32_t index : {14u, 50u, 99u}) {
        EXPECT_EQ(KvGetMetric(index), 0) << index;
        // Reserved slots answer 0 even though the minimum is 5 and the file holds a 9.
        EXPECT_EQ(KvGetMetricEx(index, 5, 10, 7), 0) << index; // not clamped either
        EXPECT_EQ(KvSetMetric(index, 1), 0) << index;
    }
    EXPECT_EQ(read_ini(), "[Metrics]\n50=9\n14=9\n99=9\n");
}

TEST_F(Metrics, ClampsSignedAndLetsTheMinimumWin) {
    struct Case {
        const char* text;
        int32_t minimum, maximum, expected;
    };
    // The maximum is applied first and the minimum last. For 7 with limits 20 and 10, the maximum
    // leaves 7 and the minimum then raises it to 20.
    const Case cases[] = {
        {"5000", 0, 1000, 1000}, {"-4", 0, 1000, 0}, {"500", 0, 1000, 500},
        {"-4", -10, 10, -4},     {"7", 20, 10, 20},  {"2147483647", INT_MIN, 0, 0},
    };
    for (const Case& c : cases) {
        write_ini(std::string("[Metrics]\n599=") + c.text + "\n");
        EXPECT_EQ(KvGetMetricEx(599, c.minimum, c.maximum, 1000), c.expected) << c.text;
    }
}

TEST_F(Metrics, EmptyValueKeepsTheDefaultAndJunkReadsItsLeadingDigits) {
    write_ini("[Metrics]\nFaderSlowBeginSize=\n1100=12x\n1101=x\n1102=1,234\n");
    EXPECT_EQ(KvGetMetric(0), 6);
    EXPECT_EQ(KvGetMetricEx(0, 0, 100, 3), 3);
    EXPECT_EQ(KvGetMetric(1100), 12);
    // Text without digits reads as 0, not as the default 4; an empty value does keep the default.
    EXPECT_EQ(KvGetMetricEx(1101, -5, 5, 4), 0);
    EXPECT_EQ(KvGetMetric(1102), 1234); // thousands separators are skipped
}

TEST_F(Metrics, SetWritesNamesAndDecimalKeysAndIsReadBackAtOnce) {
    EXPECT_EQ(KvSetMetric(1206, 42), 1);
    EXPECT_EQ(KvSetMetric(0, -3), 1);
    EXPECT_EQ(read_ini(), "[Metrics]\n1206=42\nFaderSlowBeginSize=-3\n");
    EXPECT_EQ(KvGetMetric(1206), 42);
    EXPECT_EQ(KvGetMetric(0), -3);
    // Nothing is cached: a change made by another writer shows on the next read.
    write_ini("[metrics]\nfaderslowbeginsize=11\n");
    // Section and key names match without regard to case.
    EXPECT_EQ(KvGetMetric(0), 11);
}

TEST_F(Metrics, IndexesAboveTwoToTheThirtyOneAreNumberedMetrics) {
    const uint32_t index = 0x80000000u;
    EXPECT_EQ(KvSetMetric(index, 5), 1);
    EXPECT_EQ(KvGetMetric(index), 5);
    // The key is the index printed as a signed number, so 0x80000000 becomes -2147483648.
    EXPECT_NE(read_ini().find("-2147483648=5"), std::string::npos);
}

} // namespace
