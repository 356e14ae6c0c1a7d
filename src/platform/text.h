// Small text helpers shared by the platform layer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

namespace klv::platform {

// Copies text into out (cut to out.size() - 1, zero-terminated); the length copied.
inline uint32_t copy_text(std::string_view text, std::span<char> out) {
    if (out.empty()) {
        return 0;
    }
    const size_t n = std::min(text.size(), out.size() - 1);
    text.copy(out.data(), n);
    out[n] = '\0';
    return static_cast<uint32_t>(n);
}

// Text comparison without regard to ASCII case.
inline bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace klv::platform
