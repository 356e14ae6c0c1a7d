// Little-endian fields of RIFF data in byte buffers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kalvora {

inline uint16_t get16(std::span<const uint8_t> data, size_t at) {
    return static_cast<uint16_t>(data[at] | data[at + 1] << 8);
}

inline uint32_t get32(std::span<const uint8_t> data, size_t at) {
    return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
           static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}

inline void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFFu);
    put16(out, value >> 16);
}

// A chunk's data size with its pad byte: RIFF data is padded to an even length.
inline uint64_t padded(uint64_t size) {
    return size + (size & 1u);
}

// A four-character code as the RIFF calls take it: the first character in the low byte.
constexpr uint32_t fourcc(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

// The four characters of a code, for printing; characters that cannot be shown become '?'.
inline std::array<char, 5> code_text(uint32_t code) {
    std::array<char, 5> text{};
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>((code >> (8 * i)) & 0xFFu);
        text[static_cast<size_t>(i)] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

} // namespace kalvora
