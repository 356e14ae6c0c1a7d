// Where the kernel keeps its settings and temporary files.
#pragma once

#include <string>

namespace klv::platform {

// $KLV_SETTINGS_DIR, else $XDG_CONFIG_HOME/kalvora, else ~/.config/kalvora; with a trailing '/'.
// It is not created here: writing a settings file creates it.
std::string settings_dir();
// Creates every missing directory of path.
void make_directories(const std::string& path);
// $TMPDIR, else /tmp; with a trailing '/'.
std::string temp_dir();
// True when a file can be created in the directory.
bool directory_writable(const std::string& dir);
// The file of the running program, and the file of the kernel library itself.
std::string program_path();
std::string kernel_library_path();
// The process's current directory (no trailing '/' except for the root); empty when it cannot be
// had.
std::string current_dir();

} // namespace klv::platform
