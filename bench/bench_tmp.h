// Where the benchmark programs keep their files: $TMPDIR, else /tmp.
#pragma once

#include <cstdlib>
#include <string>

namespace klv::bench {

inline std::string bench_tmp_dir() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

inline std::string bench_tmp_path(const char* name) {
    return bench_tmp_dir() + "/" + name;
}

// Settings are read from the temporary directory, never from the user's own (unless the run
// names a settings directory itself).
inline void read_settings_from_tmp() {
    setenv("KLV_SETTINGS_DIR", bench_tmp_dir().c_str(), 0);
}

} // namespace klv::bench
