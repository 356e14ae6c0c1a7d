// Words of MIDI records that a device or timer thread and the host's thread both reach: every
// access is one atomic operation on the record's own field.
#pragma once

#include <atomic>

namespace klv::midi {

template <typename T> T load_word(T& field) {
    return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}

template <typename T> void store_word(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

template <typename T> void set_bits(T& field, T bits) {
    std::atomic_ref<T>(field).fetch_or(bits, std::memory_order_acq_rel);
}

template <typename T> void clear_bits(T& field, T bits) {
    std::atomic_ref<T>(field).fetch_and(static_cast<T>(~bits), std::memory_order_acq_rel);
}

} // namespace klv::midi
