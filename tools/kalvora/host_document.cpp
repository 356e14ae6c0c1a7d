#include "host_document.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "byte_order.h"
#include "klv_cache.h"
#include "klv_details.h"
#include "temporary_files.h"
#include "wav_format.h"

namespace kalvora {
namespace {

// "RIFF", size, "STMP", a `fmt ` chunk describing the 16-bit working format, a "data" header.
std::vector<uint8_t> temporary_header(uint32_t rate, uint32_t channels) {
    const std::vector<uint8_t> fmt = make_fmt(SampleFormat::i16, rate, channels);
    std::vector<uint8_t> header;
    put32(header, fourcc("RIFF"));
    put32(header, static_cast<uint32_t>(4 + 8 + fmt.size() + 8));
    put32(header, fourcc("STMP"));
    put32(header, fourcc("fmt "));
    put32(header, static_cast<uint32_t>(fmt.size()));
    header.insert(header.end(), fmt.begin(), fmt.end());
    put32(header, fourcc("data"));
    put32(header, 0);
    return header;
}

std::string temporary_directory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

template <size_t N> void copy_path(char (&field)[N], const std::string& path) {
    std::snprintf(field, N, "%s", path.c_str());
}

} // namespace

HostDocument::~HostDocument() {
    if (pcm_ != nullptr) {
        details_Destroy(details());
        std::free(pcm_);
    }
    if (!tempPath_.empty()) {
        release_temporary(tempPath_, true);
    }
}

Status HostDocument::create(uint32_t rate, uint32_t channels, uint32_t nominalBits,
                            const std::string& soundFile) {
    pcm_ = static_cast<PCM*>(std::calloc(1, sizeof(PCM)));
    if (pcm_ == nullptr) {
        return failure(kExitFailure, soundFile, "out of memory");
    }
    std::string pattern = temporary_directory() + "/kalvora-XXXXXX";
    if (pattern.size() >= sizeof pcm_->tempPath) {
        return failure(kExitCannotWrite, soundFile, "the temporary directory's path is too long");
    }
    const int fd = create_temporary(pattern);
    if (fd < 0) {
        return failure(kExitCannotWrite, soundFile,
                       "cannot make a temporary sample file in " + temporary_directory() + ": " +
                           std::strerror(errno));
    }
    tempPath_ = pattern;
    const std::vector<uint8_t> header = temporary_header(rate, channels);
    errno = 0;
    const ssize_t written = write(fd, header.data(), header.size());
    const int writeError = errno;
    const bool closed = close(fd) == 0;
    if (written != static_cast<ssize_t>(header.size()) || !closed) {
        return failure(kExitCannotWrite, soundFile,
                       "cannot write the temporary sample file " + tempPath_ + ": " +
                           write_failure_reason(writeError));
    }

    pcm_->rate = rate;
    pcm_->channels = channels;
    pcm_->bits = nominalBits;
    pcm_->dataOffset = static_cast<uint32_t>(header.size());
    pcm_->selStart = pcm_->selEnd = -1;
    pcm_->sel2Start = pcm_->sel2End = -1;
    pcm_->cacheFirst = pcm_->cacheLast = KV_CACHE_EMPTY;
    KvAudio_SetChannelLength(pcm_, 0);
    copy_path(pcm_->tempPath, tempPath_);
    copy_path(pcm_->filePath, soundFile);

    const int32_t valid = ValidateTmpFile(pcm_);
    if (valid != 0) {
        char text[64];
        std::snprintf(text, sizeof text, " is not accepted by the kernel (code %d)", valid);
        return failure(kExitFailure, soundFile, "the temporary sample file " + tempPath_ + text);
    }
    pcm_->details = details_Allocate();
    if (pcm_->details == nullptr) {
        return failure(kExitFailure, soundFile, "out of memory for the INFO texts");
    }
    return {};
}

} // namespace kalvora
