// The kernel's temporary directory, set by the reading form of GetTmpDirFromIni.
#pragma once

namespace klv::edit {

// The cached directory with its trailing separator; empty until the reading form has run, when
// names built from it are relative to the current directory.
const char* tmp_dir();

} // namespace klv::edit
