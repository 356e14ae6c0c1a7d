// Blocks of bytes kept in a settings file as hex digits with a trailing checksum byte.
#include <array>
#include <cstdint>
#include <span>

#include "klv_settings.h"
#include "platform/heap.h"
#include "platform/profile.h"

namespace {

constexpr size_t kLocalText = 512;

// A text buffer of the requested size: on the stack up to 512 bytes, else on the heap.
// empty() when the heap block cannot be had or the size is beyond what a profile call takes.
class TextBuffer {
public:
    explicit TextBuffer(uint64_t size) {
        if (size <= kLocalText) {
            text_ = std::span<char>(local_.data(), static_cast<size_t>(size));
        } else if (size <= UINT32_MAX) {
            heap_ = klv::platform::mem_make<char>(static_cast<size_t>(size));
            if (heap_) {
                text_ = std::span<char>(heap_.get(), static_cast<size_t>(size));
            }
        }
    }
    [[nodiscard]] bool empty() const { return text_.empty(); }
    [[nodiscard]] std::span<char> text() const { return text_; }

private:
    std::array<char, kLocalText> local_{};
    klv::platform::MemPtr<char> heap_;
    std::span<char> text_;
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// '0'..'9' give their value; any other character its code minus 7, modulo 16, which maps both
// 'A'..'F' and 'a'..'f' to 10..15.
uint8_t hex_value(char c) {
    const auto code = static_cast<uint8_t>(c);
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(code - '0');
    }
    return static_cast<uint8_t>((code - 7u) & 0x0Fu);
}

uint8_t decode_pair(const char* pair) {
    return static_cast<uint8_t>((hex_value(pair[0]) << 4) | hex_value(pair[1]));
}

void encode_pair(uint8_t byte, char* pair) {
    pair[0] = kHexDigits[byte >> 4];
    pair[1] = kHexDigits[byte & 0x0F];
}

} // namespace

extern "C" {

KLVAPI int32_t KvProfileWriteBytes(const char* section, const char* key, const void* data,
                                   uint32_t count, const char* file) noexcept {
    if (section == nullptr || key == nullptr) {
        return 0; // a null key would remove the whole section
    }
    if (data == nullptr) {
        return klv::platform::profile_write_string(section, key, nullptr, file) ? 1 : 0;
    }
    TextBuffer buffer(uint64_t{count} * 2 + 3);
    if (buffer.empty()) {
        return 0;
    }
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), count);
    char* out = buffer.text().data();
    uint8_t sum = 0;
    for (const uint8_t byte : bytes) {
        encode_pair(byte, out);
        out += 2;
        sum = static_cast<uint8_t>(sum + byte);
    }
    encode_pair(sum, out);
    out[2] = '\0';
    return klv::platform::profile_write_string(section, key, buffer.text().data(), file) ? 1 : 0;
}

KLVAPI int32_t KvProfileReadBytes(const char* section, const char* key, void* data, uint32_t count,
                                  const char* file) noexcept {
    if (section == nullptr || key == nullptr || (data == nullptr && count != 0)) {
        return 0;
    }
    const uint64_t expected = (uint64_t{count} + 1) * 2;
    // One character more than a valid block needs, so that a longer value cannot be cut down to
    // the expected length and pass for a block of count bytes.
    TextBuffer buffer(expected + 2);
    if (buffer.empty()) {
        return 0;
    }
    const uint32_t length =
        klv::platform::profile_get_string(section, key, "", buffer.text(), file);
    if (length != expected) {
        return 0;
    }
    const std::span<uint8_t> bytes(static_cast<uint8_t*>(data), count);
    const char* in = buffer.text().data();
    uint8_t sum = 0;
    for (uint8_t& byte : bytes) {
        byte = decode_pair(in);
        in += 2;
        sum = static_cast<uint8_t>(sum + byte);
    }
    return decode_pair(in) == sum ? 1 : 0;
}

} // extern "C"
