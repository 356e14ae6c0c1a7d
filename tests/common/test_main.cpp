// Entry point of every test program: each run gets a scratch directory of its own as its
// temporary directory and settings directory, removed at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* base = std::getenv("TMPDIR");
    std::string scratch = std::string(base != nullptr && *base ? base : "/tmp") + "/klvrun-XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr) {
        return 2;
    }
    const std::string settings = scratch + "/settings";
    std::filesystem::create_directories(settings);
    setenv("TMPDIR", scratch.c_str(), 1);
    setenv("KLV_SETTINGS_DIR", settings.c_str(), 1);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return result;
}
