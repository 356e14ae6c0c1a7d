/*
 * Checks the INI reader and writer on real files in temporary directories. The fixture tests write
 * a file, call the profile functions with its full path, and compare the values or the whole file
 * text, so comments, order and line endings are checked byte for byte. The last two tests turn to
 * where files live: they steer the settings directory through environment variables and pass plain
 * file names instead of paths.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/dirs.h"
#include "platform/fault_plan.h"
#include "platform/profile.h"
#include "test_support.h"

namespace {

using namespace klv::platform;
using klv::test::read_file_text;
using klv::test::TempDir;
using klv::test::write_file_text;

class Profile : public ::testing::Test {
protected:
    TempDir dir;
    // Must stay below dir: members are initialised in declaration order, and this one calls
    // dir.file.
    std::string file = dir.file("TEST.INI");

    // The result ends at the first zero byte, so this helper suits single values only; the lists
    // of names, which hold several zeros, are read by direct calls.
    std::string get(const char* section, const char* key, const char* def = "none") {
        char buffer[256];
        profile_get_string(section, key, def, buffer, file.c_str());
        return buffer;
    }
};

TEST_F(Profile, ReadsValuesIgnoringCaseBlanksAndQuotes) {
    write_file_text(file, "; comment\n[Preferences]\nName = Kalvora  \nQuoted=\"a b\"\nNum=42x\n"
                          "Neg=-7\nEmpty=\n[Other]\nname=other\n");
    EXPECT_EQ(get("preferences", "NAME"), "Kalvora");
    EXPECT_EQ(get("Preferences", "Quoted"), "a b");
    EXPECT_EQ(get("Other", "Name"), "other");
    EXPECT_EQ(get("Preferences", "Missing"), "none");
    // A null default counts as empty text.
    EXPECT_EQ(get("Missing", "Name", nullptr), "");
    // Reading a number stops at the first character that does not fit, so 42x gives 42 and plain
    // text gives 0. The default of 5 is used for a missing key and also for an empty value.
    EXPECT_EQ(profile_get_int("Preferences", "Num", 5, file.c_str()), 42);
    EXPECT_EQ(profile_get_int("Preferences", "Neg", 5, file.c_str()), -7);
    EXPECT_EQ(profile_get_int("Preferences", "Name", 5, file.c_str()), 0);
    EXPECT_EQ(profile_get_int("Preferences", "Missing", 5, file.c_str()), 5);
    EXPECT_EQ(profile_get_int("Preferences", "Empty", 5, file.c_str()), 5);
}

TEST_F(Profile, ListsSectionsAndKeys) {
    write_file_text(file, "[A]\nx=1\ny=2\n[B]\n");
    char buffer[64];
    // A null section lists the section names, and a null key the keys of one section. Each name
    // ends in a zero that the result counts: A, 0, B, 0 make 4.
    const uint32_t n = profile_get_string(nullptr, nullptr, "", buffer, file.c_str());
    EXPECT_EQ(std::string(buffer, n), std::string("A\0B\0", 4));
    const uint32_t k = profile_get_string("a", nullptr, "", buffer, file.c_str());
    // One byte past the count is the extra zero that closes the list, so x, 0, y, 0 and that zero
    // are compared as 5 bytes.
    EXPECT_EQ(std::string(buffer, k + 1), std::string("x\0y\0\0", 5));
}

TEST_F(Profile, TruncatesToTheBuffer) {
    write_file_text(file, "[A]\nx=abcdefgh\n");
    char buffer[4];
    // Four bytes hold three characters and the terminator, which the result leaves out.
    EXPECT_EQ(profile_get_string("A", "x", "", buffer, file.c_str()), 3u);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(Profile, WritesKeepCommentsSectionsAndOrder) {
    const std::string original =
        "; settings\n[Preferences]\n; keep me\nA=1\nB=2\n\n[Metrics]\nM=3\n";
    write_file_text(file, original);
    // The section and key are found whatever their case, and the file keeps its own spelling:
    // [Preferences] and B.
    ASSERT_TRUE(profile_write_string("PREFERENCES", "b", "20", file.c_str()));
    // A new key goes after the last key of its section, before the blank line that sets off
    // [Metrics].
    ASSERT_TRUE(profile_write_string("Preferences", "C", "30", file.c_str()));
    ASSERT_TRUE(profile_write_string("New", "K", "v", file.c_str()));
    EXPECT_EQ(read_file_text(file), "; settings\n[Preferences]\n; keep me\nA=1\nB=20\nC=30\n\n"
                                    "[Metrics]\nM=3\n\n[New]\nK=v\n");
    // A null value deletes the key, and a null key deletes the whole section. The comment above A
    // stays, although A is gone.
    ASSERT_TRUE(profile_write_string("Preferences", "A", nullptr, file.c_str()));
    ASSERT_TRUE(profile_write_string("Metrics", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(read_file_text(file), "; settings\n[Preferences]\n; keep me\nB=20\nC=30\n\n"
                                    "[New]\nK=v\n");
}

TEST_F(Profile, KeepsWindowsLineEndings) {
    write_file_text(file, "[A]\r\nx=1\r\n");
    ASSERT_TRUE(profile_write_string("A", "x", "2", file.c_str()));
    EXPECT_EQ(read_file_text(file), "[A]\r\nx=2\r\n");
}

TEST_F(Profile, FailedWriteLeavesTheOldFile) {
    const std::string original = "[A]\nx=1\n";
    write_file_text(file, original);
    // The two rounds fail at different steps, once when the new file is opened and once while it
    // is written; the old text must survive both.
    for (FileOp op : {FileOp::open, FileOp::write}) {
        FaultPlanScope scope;
        if (op == FileOp::open) {
            fault_fail_nth(op, 2); // the first open reads the old file
        } else {
            fault_short_nth(op, 1, 3); // a crash half-way through the new file
        }
        EXPECT_FALSE(profile_write_string("A", "x", "2", file.c_str()));
        fault_plan_clear();
        EXPECT_EQ(read_file_text(file), original);
        // The new text goes to a side file first, and no part of it may remain there after a
        // failure.
        EXPECT_FALSE(klv::test::read_file_bytes(file + ".klvnew").size() > 0);
    }
}

TEST(ProfilePath, PlainNamesLiveInTheSettingsDirectory) {
    TempDir dir;
    // Two directory levels that do not exist yet, so the first write has to create both.
    const std::string settings = dir.path() + "/not/yet";
    setenv("KLV_SETTINGS_DIR", settings.c_str(), 1);
    EXPECT_EQ(settings_dir(), settings + "/");
    char none[8];
    profile_get_string("Preferences", "K", "", none, "KALVO32D.INI");
    EXPECT_FALSE(directory_writable(settings)) << "reading creates nothing";
    ASSERT_TRUE(profile_write_string("Preferences", "K", "1", "KALVO32D.INI"));
    EXPECT_EQ(read_file_text(settings + "/KALVO32D.INI"), "[Preferences]\nK=1\n");
    setenv("KLV_SETTINGS_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(settings_dir(), dir.path() + "/");
    EXPECT_EQ(profile_path("KALVO32D.INI"), dir.path() + "/KALVO32D.INI");
    // A name that already holds a path is used as it is, outside the settings directory.
    EXPECT_EQ(profile_path("/x/y.ini"), "/x/y.ini");
    ASSERT_TRUE(profile_write_string("Preferences", "K", "1", "KALVO32D.INI"));
    EXPECT_EQ(read_file_text(dir.file("KALVO32D.INI")), "[Preferences]\nK=1\n");

    char value[16];
    // Without a WIN.INI the decimal sign comes from the locale, so the "?" passed as default is
    // not used, while sList does fall back to its default. An [intl] entry written later wins over
    // the locale and turns "." into ",".
    regional_setting("sDecimal", "?", value);
    EXPECT_STREQ(value, ".") << "the C locale's decimal point";
    regional_setting("sList", ",", value);
    EXPECT_STREQ(value, ",");
    write_file_text(dir.file("WIN.INI"), "[intl]\nsDecimal=,\n");
    regional_setting("sDecimal", "?", value);
    EXPECT_STREQ(value, ",");
}

TEST(Dirs, SettingsDirectoryFallbacks) {
    TempDir dir;
    // Each source is removed before the next is checked, so the answer can only come from the one
    // being tested. XDG_CONFIG_HOME gets /kalvora/ added, HOME gets /.config/kalvora/.
    unsetenv("KLV_SETTINGS_DIR");
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(settings_dir(), dir.path() + "/kalvora/");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", dir.path().c_str(), 1);
    EXPECT_EQ(settings_dir(), dir.path() + "/.config/kalvora/");
    setenv("TMPDIR", dir.path().c_str(), 1);
    EXPECT_EQ(temp_dir(), dir.path() + "/");
}

} // namespace
