/*
 * Checks how on/off switches are read and what writing does to the rest of the settings file. The
 * tests prepare the INI text, call the settings functions and compare the answers or the complete
 * file. A write may change or add just its own key, so comments, blank lines and order must
 * survive, and a failed write must leave the former contents.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "frame/settings.h"
#include "klv_settings.h"
#include "platform/fault_plan.h"
#include "settings_fixture.h"

namespace {

using Settings = klv::test::SettingsFile;
using klv::frame::settings_read_switch;

TEST_F(Settings, SwitchesAreOffExactlyWhenTheSecondCharacterIsF) {
    struct Case {
        const char* value;
        bool on;
    };
    // The second character alone decides: "xF" is off, while "No" and "0" are on. Too short a
    // value, even an empty one, is on.
    const Case cases[] = {
        {"On", true},
        {"Off", false},
        {"OFF", false},
        {"off", false},
        {"Of", false},
        {"O", true},
        {"No", true},
        {"Yes", true},
        {"1", true},
        {"0", true},
        {"", true},
        {"xF", false},
        {"Offline and far too long", false},
    };
    for (const Case& c : cases) {
        write_ini(std::string("[Kalvora]\nSwitch=") + c.value + "\n");
        // Both defaults must give the same answer, because a key that is present, even with an
        // empty value, does not fall back to the default.
        EXPECT_EQ(settings_read_switch("Kalvora", "Switch", false), c.on) << c.value;
        EXPECT_EQ(settings_read_switch("Kalvora", "Switch", true), c.on) << c.value;
    }
    write_ini("[Kalvora]\n");
    EXPECT_TRUE(settings_read_switch("Kalvora", "SMPTENonDropIs30", true));
    EXPECT_FALSE(settings_read_switch("Kalvora", "SamplesStartAt1", false));
}

TEST_F(Settings, KernelWritesKeepCommentsOtherSectionsAndTheirOrder) {
    const std::string before = "; Kalvora settings\n"
                               "[Preferences]\n"
                               "BeepStyle=2\n"
                               "\n"
                               "; metrics follow\n"
                               "[Metrics]\n"
                               "FaderSlowBeginSize=1\n"
                               "; keep me\n"
                               "1206=5\n"
                               "[Kalvora]\n"
                               "TmpDir=/scratch\n";
    write_ini(before);
    const std::array<uint8_t, 2> data{0x10, 0x20};
    ASSERT_EQ(KvSetMetric(1206, 77), 1);
    ASSERT_EQ(KvSetMetric(2048, 9), 1);
    ASSERT_NE(KvProfileWriteBytes("Kalvora", "Layout", data.data(), 2, "KALVO32D.INI"), 0);
    // 1206 is replaced on its own line. 2048 is new and goes after the last key of [Metrics],
    // ahead of the next section, and Layout likewise ends [Kalvora]. Its value is the bytes 10 and
    // 20 followed by their sum, 30.
    EXPECT_EQ(read_ini(), "; Kalvora settings\n"
                          "[Preferences]\n"
                          "BeepStyle=2\n"
                          "\n"
                          "; metrics follow\n"
                          "[Metrics]\n"
                          "FaderSlowBeginSize=1\n"
                          "; keep me\n"
                          "1206=77\n"
                          "2048=9\n"
                          "[Kalvora]\n"
                          "TmpDir=/scratch\n"
                          "Layout=102030\n");
    EXPECT_EQ(klv::frame::settings_read_int("Preferences", "BeepStyle", 0), 2);
}

TEST_F(Settings, FailedWriteLeavesTheOldFileIntact) {
    const std::string before = "; comment\n[Metrics]\n1206=5\n[Kalvora]\nTmpDir=/x\n";
    write_ini(before);
    klv::platform::FaultPlanScope plan;
    // Armed after the file is in place, so the fault is aimed at the write made by KvSetMetric.
    klv::platform::fault_fail_nth(klv::platform::FileOp::write, 1);
    EXPECT_EQ(KvSetMetric(1206, 77), 0);
    EXPECT_EQ(read_ini(), before);
    EXPECT_EQ(KvGetMetric(1206), 5);
}

} // namespace
