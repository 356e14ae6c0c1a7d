// The status bits the channels' device callbacks set for each device event.
#pragma once

#include <cstdint>
#include <span>

#include "midi/record_words.h"

namespace klv::midi {

struct EventBit {
    uint32_t event;
    uint32_t bit;
};

// Sets the bit of event in status; false for an event without a bit.
inline bool set_event_bit(uint32_t& status, std::span<const EventBit> table, uint32_t event) {
    for (const EventBit& entry : table) {
        if (entry.event == event) {
            set_bits(status, entry.bit);
            return true;
        }
    }
    return false;
}

} // namespace klv::midi
