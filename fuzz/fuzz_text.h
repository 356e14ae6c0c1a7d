// The fuzz input as a zero-terminated text, and bytes of it as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace klv::fuzz {

// A zero-terminated copy of the input on the heap (so that reads past it are caught).
struct InputText {
    std::unique_ptr<char[]> text;
    InputText(const uint8_t* data, size_t size) : text(new char[size + 1]) {
        std::memcpy(text.get(), data, size);
        text[size] = '\0';
    }
    char* get() const { return text.get(); }
};

// Takes leading bytes of the input as a value, consuming them.
template <typename T> T take(const uint8_t*& data, size_t& size) {
    T value{};
    const size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

// A buffer of exactly n bytes on the heap, so that a write past the documented longest text
// is caught.
struct ExactBuffer {
    std::unique_ptr<char[]> bytes;
    explicit ExactBuffer(size_t n) : bytes(new char[n]) {}
    char* get() const { return bytes.get(); }
};

} // namespace klv::fuzz
