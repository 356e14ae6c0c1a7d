// MakeTmpNames and CleanupFiles: a document's numbered temporary and lock files and the cut file.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "edit/edit_messages.h"
#include "edit/tmp_dir.h"
#include "klv_paths.h"
#include "klv_tmpfiles.h"
#include "platform/files.h"

namespace klv::edit {
namespace {

using platform::File;

// Gives a document the lowest number whose temporary and lock names are both free, creates the two
// files, and deletes them later by the paths kept in the PCM. MakeTmpNames counts up from 0,
// formats both paths and lets claim_number try to create the pair; a taken number leads to the
// next one, while a real failure shows a message and ends with -1. The directory comes from
// tmp_dir(), which is only read here, so the reading form of GetTmpDirFromIni has to run first.
// CleanupFiles needs nothing but the PCM's paths.
constexpr size_t kPathSize = sizeof(PCM::tempPath);

// The open-file record of the old system (OFSTRUCT): its size, a fixed-disk flag, an error code,
// two reserved words and the full path name (128 bytes).
constexpr size_t kOpenInfoPathOffset = 8;
constexpr size_t kOpenInfoPathSize = 128;
static_assert(sizeof(PCM::tempOpenInfo) == kOpenInfoPathOffset + kOpenInfoPathSize);

// Byte 0 holds the record's own size, 8 + 128 = 136, which still fits one byte.
void fill_open_info(PCM& pcm) {
    std::memset(pcm.tempOpenInfo, 0, sizeof pcm.tempOpenInfo);
    pcm.tempOpenInfo[0] = static_cast<uint8_t>(sizeof pcm.tempOpenInfo);
    pcm.tempOpenInfo[1] = 1;
    char full[kPathSize];
    if (KvQualifyPath(pcm.tempPath, full, sizeof full) == 0) {
        std::snprintf(full, sizeof full, "%s", pcm.tempPath);
    }
    // At most 127 characters are copied into the zeroed record, so the path stays terminated.
    const size_t length = std::min(std::strlen(full), kOpenInfoPathSize - 1);
    std::memcpy(pcm.tempOpenInfo + kOpenInfoPathOffset, full, length);
}

// The width 3 is a minimum: number 7 gives KALVO007.TMP and 1000 gives KALVO1000.TMP. snprintf
// reports the uncut length, so a path that does not fit yields false, not a shortened name.
bool format_name(char (&out)[kPathSize], const char* dir, const char* stem, uint32_t number) {
    const int n = std::snprintf(out, sizeof out, "%s%s%03u.TMP", dir, stem, number);
    return n > 0 && static_cast<size_t>(n) < sizeof out;
}

bool write_one_byte(File& file) {
    const std::byte mark{0};
    return platform::file_write(file.get(), std::span(&mark, 1)) == 1;
}

// Only taken lets the search go on; the two failures differ in the message shown.
enum class Claim { claimed, taken, failedTemp, failedLock };

// Creates the temporary and lock files of one number, each exclusively; a name that another
// process holds makes the number taken, and nothing of ours stays behind.
Claim claim_number(PCM& pcm) {
    // A leftover lock file alone is enough to skip the number. The exclusive creation below is
    // still needed, as another process may create either name after this test.
    if (platform::file_exists(pcm.tempPath) || platform::file_exists(pcm.lockPath)) {
        return Claim::taken;
    }
    bool existed = false;
    File temp(platform::file_create_new(pcm.tempPath, &existed));
    if (!temp) {
        return existed ? Claim::taken : Claim::failedTemp;
    }
    if (!write_one_byte(temp)) {
        temp.reset();
        platform::file_delete(pcm.tempPath);
        return Claim::failedTemp;
    }
    temp.reset();
    File check(platform::file_open(pcm.tempPath, platform::kRead));
    check.reset();
    fill_open_info(pcm);
    File lock(platform::file_create_new(pcm.lockPath, &existed));
    // Without the lock the number is not ours, so the temporary file made above is given up too.
    if (!lock) {
        platform::file_delete(pcm.tempPath);
        return existed ? Claim::taken : Claim::failedLock;
    }
    return Claim::claimed;
}

int32_t make_tmp_names(PCM& pcm) {
    const char* dir = tmp_dir();
    std::snprintf(pcm.tempPath, sizeof pcm.tempPath, "%s", dir);
    std::snprintf(pcm.cutPath, sizeof pcm.cutPath, "%s", dir);
    // Ending below INT32_MAX keeps number + 1 within the int32_t result; number 0 returns 1.
    for (uint32_t number = 0; number < INT32_MAX; ++number) {
        char temp[kPathSize];
        if (!format_name(temp, dir, "KALVO", number) ||
            !format_name(pcm.lockPath, dir, "FLOCK", number)) {
            show_edit_message(kMsgCreateTempFile);
            return -1;
        }
        std::memcpy(pcm.tempPath, temp, sizeof temp);
        switch (claim_number(pcm)) {
        case Claim::taken:
            // This continues the for loop, while the break under claimed only leaves the switch.
            continue;
        case Claim::failedTemp:
            show_edit_message(kMsgCreateTempFile);
            return -1;
        case Claim::failedLock:
            show_edit_message(kMsgCreateLockFile);
            return -1;
        case Claim::claimed:
            break;
        }
        // The cut file's name carries no number, so documents in one directory share this path.
        std::snprintf(pcm.cutPath, sizeof pcm.cutPath, "%s%s", dir, KV_CUT_FILE_NAME);
        File cut(platform::file_open(pcm.cutPath, platform::kReadWrite));
        return static_cast<int32_t>(number + 1);
    }
    show_edit_message(kMsgCreateTempFile);
    return -1;
}

} // namespace
} // namespace klv::edit

KLVAPI int32_t MakeTmpNames(KLVHMODULE /*module*/, PCM* pcm, uint32_t /*reserved*/) noexcept {
    if (pcm == nullptr) {
        return -1;
    }
    return klv::edit::make_tmp_names(*pcm);
}

KLVAPI uint32_t CleanupFiles(uint32_t /*reserved1*/, PCM* pcm, uint32_t /*reserved2*/,
                             uint32_t flag) noexcept {
    if (pcm != nullptr) {
        for (const char* path : {pcm->tempPath, pcm->lockPath, pcm->cutPath}) {
            // Skips a path that was never set and one with no terminator inside its array.
            if (path[0] != '\0' && std::memchr(path, '\0', sizeof pcm->tempPath) != nullptr) {
                klv::platform::file_delete(path);
            }
        }
    }
    // The result depends on flag alone, not on whether the deletions succeeded.
    return flag == 0 ? 1 : 0;
}
