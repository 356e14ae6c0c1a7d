#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kalvora {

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
    formatStatus_ = require_wave_chunks(layout_, path);
    if (formatStatus_.ok()) {
        formatStatus_ = parse_fmt(layout_.fmt, path, format_);
    }
    return needFormat ? formatStatus_ : Status{};
}

uint32_t InputFile::frames() const {
    return formatStatus_.ok() ? layout_.dataPresent / format_.frame_bytes() : 0;
}

} // namespace kalvora
