// Peak file names and the creation of a new peak file.
#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "klv_paths.h"
#include "klv_tmpfiles.h"
#include "peak/peak_internal.h"

namespace klv::peak {
namespace {

namespace pf = klv::platform;

constexpr size_t kKeptSourceChars = 254;
constexpr uint32_t kTemporaryNames = 1000;

// The sound file's path with the extension of its file name replaced by ".kvk".
int32_t kept_name(const PCM& pcm, char* path) {
    const size_t length = strnlen(pcm.filePath, kKeptSourceChars);
    if (length == 0) {
        return -1;
    }
    std::memcpy(path, pcm.filePath, length);
    path[length] = '\0';
    char* name = KvGetFileNamePtr(path);
    char* dot = std::strrchr(name, '.');
    std::memcpy(dot != nullptr ? dot : path + length, ".kvk", 5);
    // The name of a sound file that already ends in ".kvk" is never taken for its peak file.
    if (strcasecmp(path, pcm.filePath) == 0 || strcasecmp(path, pcm.tempPath) == 0) {
        path[0] = '\0';
        return -1;
    }
    return 0;
}

// The first FPEAK000.TMP .. FPEAK999.TMP of the kernel's temporary directory that is not taken.
int32_t temporary_name(char* path) {
    std::array<char, kPathBytes> dir{};
    GetTmpDirFromIni(0, dir.data(), static_cast<uint32_t>(dir.size()), nullptr, 0);
    for (uint32_t n = 0; n < kTemporaryNames; ++n) {
        const int written = std::snprintf(path, kPathBytes, "%sFPEAK%.03u.TMP", dir.data(), n);
        if (written < 0 || static_cast<size_t>(written) >= kPathBytes) {
            break;
        }
        if (KvDoesFileExist(path) == 0) {
            return 0;
        }
    }
    path[0] = '\0';
    return -1;
}

} // namespace

int32_t PeakMakeFileName(const PCM* pcm, char* path, bool temporary) {
    path[0] = '\0';
    return temporary ? temporary_name(path) : kept_name(*pcm, path);
}

int32_t PeakCreateFile(const char* path, const PEAKHEADER& header, bool mustBeNew) {
    // A temporary name is created exclusively, so that a file or link someone else put there in
    // the meantime is never written through.
    pf::File file(mustBeNew ? pf::file_create_new(path) : pf::file_create(path));
    if (!file) {
        return -1;
    }
    std::array<std::byte, KV_PEAK_HEADER_BYTES> bytes{};
    serialize_header(header, bytes);
    bool ok = pf::file_write(file.get(), bytes) == static_cast<int64_t>(bytes.size());
    std::array<std::byte, 256> zeros{};
    for (uint64_t left = header.dataOffset - KV_PEAK_HEADER_BYTES; ok && left > 0;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
        ok = pf::file_write(file.get(), std::span(zeros.data(), n)) == static_cast<int64_t>(n);
        left -= n;
    }
    file.reset();
    if (!ok) {
        pf::file_delete(path);
        return -1;
    }
    return 0;
}

} // namespace klv::peak
