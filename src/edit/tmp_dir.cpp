// GetTmpDirFromIni: the temporary directory from the settings, tested once and cached.
#include "edit/tmp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "frame/settings.h"
#include "klv_paths.h"
#include "klv_tmpfiles.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace klv::edit {
namespace {

char g_tmpDir[KV_TMP_DIR_MAX];

void store(char* dir, uint32_t dirSize, const char* text) {
    if (dir == nullptr || dirSize == 0) {
        return;
    }
    const size_t length = std::strlen(text);
    if (length + 1 > dirSize) {
        dir[0] = '\0';
        return;
    }
    std::memcpy(dir, text, length + 1);
}

void cache(const char* text) {
    std::snprintf(g_tmpDir, sizeof g_tmpDir, "%s", text);
}

// True when a file can be created in dir (a separator-terminated directory): the probe name of
// number 0 exists already, or it can be created (exclusively, so that another editor's file of
// that name is never touched) and is deleted again.
bool directory_accepts_files(const char* dir) {
    char probe[KV_TMP_DIR_MAX];
    if (std::snprintf(probe, sizeof probe, "%sKALVO%03d.TMP", dir, 0) >=
        static_cast<int>(sizeof probe)) {
        return false;
    }
    if (KvDoesFileExist(probe) != 0) {
        return true;
    }
    bool existed = false;
    platform::File file(platform::file_create_new(probe, &existed));
    if (!file) {
        return existed;
    }
    file.reset();
    platform::file_delete(probe);
    return true;
}

// The module's directory; $TMPDIR when that is unknown or no file can be created in it.
std::string fallback_dir(KLVHMODULE module) {
    char dir[KV_TMP_DIR_MAX];
    if (KvGetModulePath(module, dir, sizeof dir) != 0 && directory_accepts_files(dir)) {
        return dir;
    }
    return platform::temp_dir();
}

uint32_t read_setting(KLVHMODULE module, char* dir, uint32_t dirSize, const char* section) {
    bool fromSetting = false;
    const std::string chosen =
        choose_tmp_dir(module, section != nullptr ? section : frame::kSectionPreferences,
                       dirSize < KV_TMP_DIR_MAX ? dirSize : KV_TMP_DIR_MAX, &fromSetting);
    cache(chosen.c_str());
    store(dir, dirSize, g_tmpDir);
    return fromSetting ? 1 : 0;
}

} // namespace

std::string choose_tmp_dir(KLVHMODULE module, const char* section, size_t limit,
                           bool* fromSetting) {
    char value[KV_TMP_DIR_MAX] = {};
    if (limit > 0) {
        platform::profile_get_string(section, "TmpDir", "",
                                     std::span<char>(value, std::min(limit, sizeof value)),
                                     frame::kSettingsFile);
    }
    *fromSetting = value[0] != '\0' && KvAddSlashToPathName(value, sizeof value) != 0 &&
                   directory_accepts_files(value);
    return *fromSetting ? std::string(value) : fallback_dir(module);
}

const char* tmp_dir() {
    return g_tmpDir;
}

} // namespace klv::edit

KLVAPI uint32_t GetTmpDirFromIni(KLVHMODULE module, char* dir, uint32_t dirSize,
                                 const char* section, uint32_t readSettings) noexcept {
    try {
        if (readSettings == 0) {
            klv::edit::store(dir, dirSize, klv::edit::g_tmpDir);
            return 1;
        }
        return klv::edit::read_setting(module, dir, dirSize, section);
    } catch (...) {
        return 0;
    }
}
