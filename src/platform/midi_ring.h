// A single-producer, single-consumer ring of whole messages (a 32-bit length, then the bytes),
// for drivers whose real-time thread must neither lock nor allocate.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace klv::platform {

class MidiRing {
public:
    explicit MidiRing(uint32_t capacityBytes) // a power of two
        : bytes_(new uint8_t[capacityBytes]), mask_(capacityBytes - 1) {}

    // Stores the whole message, or nothing when it does not fit now.
    bool push(std::span<const uint8_t> message) {
        uint32_t head = head_.load(std::memory_order_relaxed);
        uint32_t tail = tail_.load(std::memory_order_acquire);
        auto length = static_cast<uint32_t>(message.size());
        if (uint64_t{length} + 4 > (mask_ + 1) - (head - tail)) {
            return false;
        }
        uint8_t prefix[4];
        std::memcpy(prefix, &length, 4);
        copy_in(head, prefix);
        copy_in(head + 4, message);
        head_.store(head + 4 + length, std::memory_order_release);
        return true;
    }

    // Length of the next message, or -1 when the ring is empty.
    int64_t next_length() const {
        uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail) {
            return -1;
        }
        uint8_t prefix[4];
        copy_out(tail, prefix);
        uint32_t length;
        std::memcpy(&length, prefix, 4);
        return length;
    }

    // Takes the next message into out (which holds next_length() bytes).
    void pop(std::span<uint8_t> out) {
        uint32_t tail = tail_.load(std::memory_order_relaxed);
        copy_out(tail + 4, out);
        tail_.store(tail + 4 + static_cast<uint32_t>(out.size()), std::memory_order_release);
    }

    // Drops the next message.
    void skip() {
        auto length = next_length();
        if (length >= 0) {
            tail_.store(tail_.load(std::memory_order_relaxed) + 4 + static_cast<uint32_t>(length),
                        std::memory_order_release);
        }
    }

private:
    void copy_in(uint32_t at, std::span<const uint8_t> data) {
        for (size_t i = 0; i < data.size(); ++i) {
            bytes_[(at + i) & mask_] = data[i];
        }
    }
    void copy_out(uint32_t at, std::span<uint8_t> data) const {
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = bytes_[(at + i) & mask_];
        }
    }

    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t mask_;
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};
};

} // namespace klv::platform
