#include "status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kalvora {

void report(const Status& status) {
    if (status.file.empty()) {
        std::fprintf(stderr, "kalvora: %s\n", status.reason.c_str());
    } else {
        std::fprintf(stderr, "kalvora: %s: %s\n", status.file.c_str(), status.reason.c_str());
    }
}

std::string write_failure_reason(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file is larger than allowed";
    case 0:
        return "the write stopped short";
    default:
        return std::strerror(error);
    }
}

} // namespace kalvora
