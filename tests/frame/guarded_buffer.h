// A destination buffer whose bytes past the size given to a call must stay untouched.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace klv::test {

template <size_t N> struct GuardedBuffer {
    std::array<char, N> bytes;
    GuardedBuffer() { bytes.fill('#'); }
    char* data() { return bytes.data(); }
    [[nodiscard]] std::string text() const { return bytes.data(); }
    [[nodiscard]] bool untouched_from(size_t offset) const {
        for (size_t i = offset; i < bytes.size(); ++i) {
            if (bytes[i] != '#') {
                return false;
            }
        }
        return true;
    }
};

} // namespace klv::test
