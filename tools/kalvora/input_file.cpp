#include "input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kalvora {

// The descriptor is released here even when open failed after getting it, as the error paths of
// open leave it in fd_.
InputFile::~InputFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

Status InputFile::open(const std::string& path, bool needFormat) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        return failure(kExitNoInput, path, std::strerror(errno));
    }
    Status status = read_layout(fd_, path, layout_);
    if (!status.ok()) {
        return status;
    }
    // The format's verdict is kept apart from the result: without needFormat a readable RIFF file
    // opens successfully although format_status() reports an error.
    formatStatus_ = require_wave_chunks(layout_, path);
    if (formatStatus_.ok()) {
        formatStatus_ = parse_fmt(layout_.fmt, path, format_);
    }
    return needFormat ? formatStatus_ : Status{};
}

Status InputFile::open_samples(const std::string& path) {
    Status status = open(path, true);
    if (status.ok() && layout_.dataPresent < layout_.dataSize) {
        std::fprintf(stderr, "kalvora: %s: warning: the data chunk is cut off, %u frames kept\n",
                     path.c_str(), frames());
    }
    return status;
}

uint32_t InputFile::frames() const {
    // The division drops a partial last frame: 1002 bytes of 4-byte frames give 250. A failed
    // format gives 0 before frame_bytes() is used as a divisor.
    return formatStatus_.ok() ? layout_.dataPresent / format_.frame_bytes() : 0;
}

} // namespace kalvora
