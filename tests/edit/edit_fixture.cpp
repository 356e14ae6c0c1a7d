/*
 * Writes the directory to the INI before GetTmpDirFromIni reads it; path_ keeps the form the
 * kernel returns.
 */
#include "edit_fixture.h"

#include "platform/profile.h"

namespace klv::test {

KernelTmpDir::KernelTmpDir() {
    platform::profile_write_string("EditTests", "TmpDir", dir_.path().c_str(), "KALVO32D.INI");
    char dir[KV_TMP_DIR_MAX] = {};
    EXPECT_EQ(GetTmpDirFromIni(KLV_MODULE_PROGRAM, dir, sizeof dir, "EditTests", 1), 1u);
    path_ = dir;
}

} // namespace klv::test
