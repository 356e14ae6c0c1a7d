/*
 * Checks time codes stored as numbered metrics. Setting a time writes a single frame count at 30
 * frames per second, whatever format the record names. Getting it back uses the format in the
 * caller's record as input, splits the count into fields and adjusts them to that format,
 * overwriting everything else in the record.
 */
#include <gtest/gtest.h>

#include <string>

#include "klv_settings.h"
#include "settings_fixture.h"

namespace {

using SmpteMetrics = klv::test::SettingsFile;

SmpteTime make(uint32_t format, uint32_t h, uint32_t m, uint32_t s, uint32_t f,
               uint32_t reserved = 0) {
    return SmpteTime{format, h, m, s, f, reserved};
}

void expect_time(const SmpteTime& t, uint32_t h, uint32_t m, uint32_t s, uint32_t f,
                 const char* what) {
    EXPECT_EQ(t.hours, h) << what;
    EXPECT_EQ(t.minutes, m) << what;
    EXPECT_EQ(t.seconds, s) << what;
    EXPECT_EQ(t.frames, f) << what;
    EXPECT_EQ(t.reserved, 0u) << what;
}

TEST_F(SmpteMetrics, StoresAFormatZeroFrameCountWhateverTheCallersFormat) {
    const SmpteTime at25 = make(2, 1, 0, 0, 10, 99);
    EXPECT_EQ(KvSetMetricSmpteTime(1300, &at25), 1);
    EXPECT_EQ(read_ini(), "[Metrics]\n1300=108010\n"); // (3600 * 30) + 10
    EXPECT_EQ(at25.format, 2u);                        // the caller's record is not touched
}

TEST_F(SmpteMetrics, ReadsBackNormalisedForTheCallersFormat) {
    struct Case {
        const char* what;
        uint32_t format;
        SmpteTime stored;
        uint32_t h, m, s, f;
    };
    // The count is split at 30 frames first and then carried, not converted by duration. At 25
    // fps, 1 second 28 frames becomes 2 seconds 3 frames, as 28 - 25 is 3. Drop labels skip frames
    // 0 and 1 at the start of a minute, except in minutes divisible by ten.
    const Case cases[] = {
        {"same format", 0, make(0, 1, 2, 3, 4), 1, 2, 3, 4},
        {"25 fps carries frames", 2, make(0, 0, 0, 1, 28), 0, 0, 2, 3},
        {"24 fps carries frames", 3, make(0, 0, 0, 0, 29), 0, 0, 1, 5},
        {"drop label moves on", 1, make(0, 0, 1, 0, 0), 0, 1, 0, 2},
        {"drop label kept at ten", 1, make(0, 0, 10, 0, 0), 0, 10, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(KvSetMetricSmpteTime(1301, &c.stored), 1) << c.what;
        // The 77s show that old field values are replaced, including the reserved one.
        SmpteTime out = make(c.format, 77, 77, 77, 77, 77);
        KvGetMetricSmpteTime(1301, &out);
        EXPECT_EQ(out.format, c.format) << c.what;
        expect_time(out, c.h, c.m, c.s, c.f, c.what);
    }
}

TEST_F(SmpteMetrics, MissingAndReservedMetricsReadAsMidnight) {
    // 1302 has no stored value and 50 is reserved; both must clear the fields.
    for (const uint32_t index : {1302u, 50u}) {
        SmpteTime out = make(2, 5, 5, 5, 5, 5);
        KvGetMetricSmpteTime(index, &out);
        expect_time(out, 0, 0, 0, 0, "midnight");
    }
    const SmpteTime t = make(0, 0, 0, 1, 0);
    EXPECT_EQ(KvSetMetricSmpteTime(50, &t), 0);
    EXPECT_EQ(KvSetMetricSmpteTime(1302, nullptr), 0);
    KvGetMetricSmpteTime(1302, nullptr);
}

} // namespace
