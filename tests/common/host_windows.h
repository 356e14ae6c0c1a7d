// Window helpers for the tests that drive the host's user-interface model.
#pragma once

#include <string>

#include "klv_host.h"

namespace klv::test {

// The window's text, up to 2047 characters ("" for an unknown window).
inline std::string window_text(KLVHWND window) {
    char buffer[2048];
    KlvHost_GetWindowText(window, buffer, sizeof buffer);
    return buffer;
}

} // namespace klv::test
