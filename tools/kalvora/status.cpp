/*
 * Turns failed steps into text: reasons are put together here from kernel codes, exceptions and
 * errno values, and the finished status is printed as one line on standard error.
 */
#include "status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace kalvora {

void report(const Status& status) {
    if (status.file.empty()) {
        std::fprintf(stderr, "kalvora: %s\n", status.reason.c_str());
    } else {
        std::fprintf(stderr, "kalvora: %s: %s\n", status.file.c_str(), status.reason.c_str());
    }
}

std::string code_text(int code) {
    char text[32];
    std::snprintf(text, sizeof text, " (code %d)", code);
    return text;
}

std::string exception_reason(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return "out of memory";
    }
    return error.what();
}

std::string write_failure_reason(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file is larger than allowed";
    // Reached only when the caller passes 0, so errno has to be cleared before the write for a
    // short one to land here.
    case 0:
        return "the write stopped short";
    default:
        return std::strerror(error);
    }
}

} // namespace kalvora
