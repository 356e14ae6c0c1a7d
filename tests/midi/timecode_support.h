// Quarter frames and posted messages for the time-code tests.
#pragma once

#include <cstdint>
#include <vector>

#include "klv_host.h"

namespace klv::test {

struct Tc {
    uint32_t hours, minutes, seconds, frames;
};

// The hours byte's rate bits of a format code: 24 fps 0, 25 1, 30 drop 2, 30 3.
inline uint8_t rate_bits(uint32_t format) {
    static constexpr uint8_t kBits[4] = {3, 2, 1, 0};
    return static_cast<uint8_t>(kBits[format & 3] << 5);
}

// The data byte of quarter frame piece of time t sent with the given rate bits.
inline uint8_t quarter_frame(const Tc& t, uint8_t rateBits, uint32_t piece) {
    uint32_t fields[4] = {t.frames, t.seconds, t.minutes, t.hours | rateBits};
    uint32_t field = fields[piece / 2];
    uint32_t nibble = piece % 2 == 0 ? field & 0xF : (field >> 4) & 0xF;
    return static_cast<uint8_t>(16 * piece + nibble);
}

// lParam of a posted time.
inline intptr_t packed(const Tc& t, uint32_t hoursByte) {
    return static_cast<intptr_t>(t.frames | t.seconds << 8 | t.minutes << 16 |
                                 (hoursByte & 0xFF) << 24);
}

// Takes every message queued for window on this thread.
inline std::vector<KLVMSG> take_posts(KLVHWND window) {
    std::vector<KLVMSG> posts;
    KLVMSG message;
    while (KlvHost_PeekMessage(&message, window, 0, 0, 1) != 0) {
        posts.push_back(message);
    }
    return posts;
}

// A top-level window of the host for posted messages.
inline KLVHWND notify_window() {
    KLVWINDOWDESC desc{};
    desc.className = "TimeCodeHost";
    return KlvHost_CreateWindow(&desc);
}

} // namespace klv::test
