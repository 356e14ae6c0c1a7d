// A private settings directory per test: KALVO32D.INI lives in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

namespace klv::test {

// Points KLV_SETTINGS_DIR at a temporary directory for the length of a test. The directory is a
// member, so it exists before SetUp and outlasts TearDown.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("KLV_SETTINGS_DIR");
        oldDir_ = old != nullptr ? old : "";
        setenv("KLV_SETTINGS_DIR", dir_.path().c_str(), 1);
    }
    // A variable that was unset before comes back as an empty string, not as unset.
    void TearDown() override { setenv("KLV_SETTINGS_DIR", oldDir_.c_str(), 1); }

    [[nodiscard]] std::string ini() const { return dir_.file("KALVO32D.INI"); }
    void write_ini(const std::string& text) const { write_file_text(ini(), text); }
    [[nodiscard]] std::string read_ini() const { return read_file_text(ini()); }

private:
    TempDir dir_;
    std::string oldDir_;
};

} // namespace klv::test
