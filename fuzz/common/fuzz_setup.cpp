// Every fuzz target starts as a host does before it formats anything: with the locale table
// loaded, so that the time and time-code formats are in use.
#include <cstdlib>
#include <string>

#include "klv_locale.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Settings come from an empty directory of the fuzz run, never the user's own.
    static std::string settings =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
        "/klv-fuzz-settings-none";
    setenv("KLV_SETTINGS_DIR", settings.c_str(), 1);
    LoadInternationals();
    return 0;
}
