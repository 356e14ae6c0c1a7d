// The kernel's temporary directory, set by the reading form of GetTmpDirFromIni.
#pragma once

#include <cstddef>
#include <string>

#include "klv_base.h"

namespace klv::edit {

// The directory that "TmpDir" of `section` in the settings file names (read up to limit - 1
// characters), separator-terminated, when a file can be created there; otherwise the directory
// of module's file, or $TMPDIR when no file can be created there either. *fromSetting tells
// which. Nothing is cached.
std::string choose_tmp_dir(KLVHMODULE module, const char* section, size_t limit, bool* fromSetting);

// The cached directory with its trailing separator; empty until the reading form has run, when
// names built from it are relative to the current directory.
const char* tmp_dir();

} // namespace klv::edit
