/*
 * Builds the kernel's record of one document with its temporary files, and takes it all down
 * again. create writes a sample file that has a header and no samples yet, while open_in_place
 * points the record at a sample file that belongs to someone else. Both start with make_record,
 * since the names and the undo number come from there, and both stop at the first failure without
 * cleaning up: the destructor copes with a half-built document. The order of the steps matters,
 * because the kernel calls work on what earlier steps put in the record.
 */
#include "host_document.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "byte_order.h"
#include "klv_cache.h"
#include "klv_details.h"
#include "klv_peak.h"
#include "klv_regions.h"
#include "klv_tmpfiles.h"
#include "klv_undo.h"
#include "markers_chunks.h"
#include "temporary_files.h"
#include "wav_format.h"

namespace kalvora {
namespace {

// A module without a file: the temporary directory then falls back to $TMPDIR, never to the
// directory the program is installed in.
constexpr KLVHMODULE kNoModuleFile = 0xFFFFFFFFu;
// 256 KiB, which is room for 65536 stereo frames of 16-bit samples.
constexpr uint32_t kCacheBytes = 0x40000;

// "RIFF", size, "STMP", a `fmt ` chunk describing the 16-bit working format, a "data" header.
std::vector<uint8_t> temporary_header(uint32_t rate, uint32_t channels) {
    const std::vector<uint8_t> fmt = make_fmt(SampleFormat::i16, rate, channels);
    std::vector<uint8_t> header;
    put32(header, fourcc("RIFF"));
    // Counts all that follows this field: "STMP", the fmt header and body, and the data header. A
    // 16-byte fmt gives 4 + 8 + 16 + 8 = 36.
    put32(header, static_cast<uint32_t>(4 + 8 + fmt.size() + 8));
    put32(header, fourcc("STMP"));
    put32(header, fourcc("fmt "));
    put32(header, static_cast<uint32_t>(fmt.size()));
    header.insert(header.end(), fmt.begin(), fmt.end());
    put32(header, fourcc("data"));
    put32(header, 0);
    return header;
}

template <size_t N> bool copy_path(char (&field)[N], const std::string& path) {
    // snprintf returns the length the whole path needs, so a path that was cut shows as N or more;
    // the field is terminated even then.
    return std::snprintf(field, N, "%s", path.c_str()) < static_cast<int>(N);
}

Status write_header(const std::string& path, const std::vector<uint8_t>& header,
                    const std::string& soundFile) {
    // There is no O_CREAT, so the file has to exist already; make_files runs before this.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    errno = 0;
    const ssize_t written = fd < 0 ? -1 : write(fd, header.data(), header.size());
    const int writeError = errno;
    // close can report a write error that came late, so its result counts too.
    const bool closed = fd >= 0 && close(fd) == 0;
    if (written != static_cast<ssize_t>(header.size()) || !closed) {
        return failure(kExitCannotWrite, soundFile,
                       "cannot write the temporary sample file " + path + ": " +
                           write_failure_reason(writeError));
    }
    return {};
}

} // namespace

PCM* allocate_record(uint32_t rate, uint32_t channels, uint32_t bits) {
    // calloc leaves the fields not set below at zero, and the destructor relies on that for a
    // half-built record. The memory goes back with std::free.
    auto* pcm = static_cast<PCM*>(std::calloc(1, sizeof(PCM)));
    if (pcm != nullptr) {
        pcm->rate = rate;
        pcm->channels = channels;
        pcm->bits = bits;
        pcm->selStart = pcm->selEnd = -1;
        pcm->sel2Start = pcm->sel2End = -1;
        pcm->selectChannels = pcm->selectChannels2 = 2;
        pcm->cacheFirst = pcm->cacheLast = KV_CACHE_EMPTY;
    }
    return pcm;
}

void read_temporary_directory() {
    char dir[KV_TMP_DIR_MAX];
    GetTmpDirFromIni(kNoModuleFile, dir, sizeof dir, nullptr, 1);
}

HostDocument::~HostDocument() {
    if (pcm_ == nullptr) {
        return;
    }
    // A document that failed before init_undo has no undo to delete.
    if (pcm_->undo != nullptr) {
        KvUndoDeleteFiles(pcm_, 3);
        KvUndoFreeMultiUndo(pcm_);
    }
    KvPeak_Free(pcm_, 1);
    FreeFileCache(pcm_);
    free_markers(pcm_);
    details_Destroy(details());
    if (haveNames_) {
        // tempPath names the owner's file in this mode. The numbered name is put back first, so
        // that the cleanup and the release below act on this run's own file.
        if (inPlace_) { // the sample file is its owner's
            copy_path(pcm_->tempPath, numberedTemp_);
        }
        CleanupFiles(0, pcm_, 0, 0);
        for (const char* path : {pcm_->tempPath, pcm_->lockPath, pcm_->cutPath}) {
            release_temporary(path, false);
        }
    }
    std::free(pcm_);
}

Status HostDocument::make_files(const std::string& soundFile, KernelMessages& messages) {
    const int32_t number = MakeTmpNames(KLV_MODULE_PROGRAM, pcm_, 0);
    if (number < 0) {
        return failure(kExitCannotWrite, soundFile,
                       "cannot make the temporary files: " + messages.take());
    }
    // Set as soon as the names exist, so that the destructor cleans them up even if a later step
    // here fails.
    haveNames_ = true;
    fileNumber_ = static_cast<uint32_t>(number - 1);
    // The kernel's cut file is one for all documents; each run of this program gets its own,
    // named after its temporary names' number, so that runs side by side never share one.
    char dir[KV_TMP_DIR_MAX];
    GetTmpDirFromIni(0, dir, sizeof dir, nullptr, 0);
    char cutName[KV_TMP_DIR_MAX + 24];
    // With number 8, fileNumber_ is 7 and the name ends in KALVOCUT007.TMP.
    std::snprintf(cutName, sizeof cutName, "%sKALVOCUT%03u.TMP", dir, fileNumber_);
    if (!copy_path(pcm_->cutPath, cutName)) {
        return failure(kExitCannotWrite, soundFile, "the temporary directory's path is too long");
    }
    for (const char* path : {pcm_->tempPath, pcm_->lockPath, pcm_->cutPath}) {
        if (!register_temporary(path)) {
            return failure(kExitFailure, soundFile, "too many temporary files");
        }
    }
    return {};
}

Status HostDocument::make_record(uint32_t rate, uint32_t channels, uint32_t nominalBits,
                                 const std::string& soundFile, KernelMessages& messages) {
    pcm_ = allocate_record(rate, channels, nominalBits);
    if (pcm_ == nullptr) {
        return failure(kExitFailure, soundFile, "out of memory");
    }
    pcm_->tempo = 120.0;
    pcm_->timeSignature = 4u << 16 | 4u;
    pcm_->framesPerSecond = 30.0F;
    KvAudio_SetChannelLength(pcm_, 0);
    copy_path(pcm_->filePath, soundFile);
    return make_files(soundFile, messages);
}

Status HostDocument::validate(const std::string& soundFile, KernelMessages& messages) {
    // The call gets nothing but the record, so tempPath and dataOffset have to be in place before
    // it.
    const int32_t valid = ValidateTmpFile(pcm_);
    if (valid != 0) {
        return failure(kExitFailure, soundFile,
                       "the temporary sample file " + temp_path() + ": " +
                           kernel_failure("ValidateTmpFile", valid, messages));
    }
    return {};
}

Status HostDocument::make_cache_and_details(const std::string& soundFile) {
    // Here 0 means failure, unlike the status codes of ValidateTmpFile or KvUndoInit.
    if (CreateFileCache(pcm_, kCacheBytes) == 0) {
        return failure(kExitFailure, soundFile, "out of memory for the sample cache");
    }
    pcm_->details = details_Allocate();
    if (pcm_->details == nullptr) {
        return failure(kExitFailure, soundFile, "out of memory for the INFO texts");
    }
    return {};
}

// The undo files are made in the directory of the sample file named now.
Status HostDocument::init_undo(const std::string& soundFile) {
    if (KvUndoInit(pcm_, fileNumber_) != 0) {
        return failure(kExitFailure, soundFile, "out of memory for the undo history");
    }
    return {};
}

Status HostDocument::create(uint32_t rate, uint32_t channels, uint32_t nominalBits,
                            const std::string& soundFile, KernelMessages& messages) {
    Status status = make_record(rate, channels, nominalBits, soundFile, messages);
    if (!status.ok()) {
        return status;
    }
    const std::vector<uint8_t> header = temporary_header(rate, channels);
    status = write_header(pcm_->tempPath, header, soundFile);
    if (!status.ok()) {
        return status;
    }
    // The samples start right behind the header just written, and validate needs the offset set.
    pcm_->dataOffset = static_cast<uint32_t>(header.size());
    status = validate(soundFile, messages);
    if (!status.ok()) {
        return status;
    }
    // Before the samples are loaded, so that the loading writes fill it.
    const int32_t peak = KvPeak_Create(pcm_);
    if (peak != 0) {
        return failure(kExitCannotWrite, soundFile,
                       "no peak data: " + kernel_failure("KvPeak_Create", peak, messages));
    }
    status = make_cache_and_details(soundFile);
    // The undo can come last here because tempPath does not change any more; open_in_place has to
    // set it up before it switches the path.
    return status.ok() ? init_undo(soundFile) : status;
}

Status HostDocument::open_in_place(const std::string& samplePath, uint32_t dataOffset,
                                   uint32_t frames, uint32_t rate, uint32_t channels,
                                   const std::string& soundFile, KernelMessages& messages) {
    Status status = make_record(rate, channels, 16, soundFile, messages);
    if (!status.ok()) {
        return status;
    }
    // The numbered sample file made with the names stays unused until the document closes; the
    // undo files still go beside it, into the temporary directory.
    status = init_undo(soundFile);
    if (!status.ok()) {
        return status;
    }
    // Both are set before the path is overwritten, so that the destructor restores the numbered
    // name even when the copy does not fit.
    numberedTemp_ = pcm_->tempPath;
    inPlace_ = true;
    if (!copy_path(pcm_->tempPath, samplePath)) {
        return failure(kExitCannotWrite, soundFile, "the output's path is too long");
    }
    pcm_->direct = 1;
    pcm_->dataOffset = dataOffset;
    // make_record left the length at 0; this file already holds its frames, so the true length is
    // set before validate.
    KvAudio_SetChannelLength(pcm_, frames);
    status = validate(soundFile, messages);
    return status.ok() ? make_cache_and_details(soundFile) : status;
}

} // namespace kalvora
