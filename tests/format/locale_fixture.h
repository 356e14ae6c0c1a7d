// A fixture that writes the settings file and WIN.INI, loads the locale, and restores the
// default locale afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "klv_locale.h"
#include "platform/dirs.h"
#include "test_support.h"

namespace klv::test {

class LocaleTest : public ::testing::Test {
protected:
    // The settings live in a directory of the test's own, whoever runs it.
    void SetUp() override {
        settingsDir_ = std::make_unique<TempDir>();
        ::setenv("KLV_SETTINGS_DIR", settingsDir_->path().c_str(), 1);
        use_locale("", "");
    }
    void TearDown() override {
        use_locale("", "");
        settingsDir_.reset();
    }

    // Writes section "Kalvora" of KALVO32D.INI and section "intl" of WIN.INI (an empty text
    // leaves the file out), then loads the locale.
    static void use_locale(const std::string& kalvora, const std::string& intl) {
        const std::string dir = klv::platform::settings_dir();
        const std::string settings = dir + "KALVO32D.INI";
        const std::string winIni = dir + "WIN.INI";
        std::remove(settings.c_str());
        std::remove(winIni.c_str());
        if (!kalvora.empty()) {
            write_file_text(settings, "[Kalvora]\n" + kalvora);
        }
        if (!intl.empty()) {
            write_file_text(winIni, "[intl]\n" + intl);
        }
        LoadInternationals();
    }
    static void use_comma_decimal() { use_locale("", "sDecimal=,\nsThousand=.\nsList=;\n"); }

private:
    std::unique_ptr<TempDir> settingsDir_;
};

} // namespace klv::test
