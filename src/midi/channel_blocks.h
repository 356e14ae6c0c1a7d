// A channel's block: its header and its buffer, both long-lived blocks of the global heap.
#pragma once

#include <cstdint>

#include "klv_midi.h"
#include "platform/heap.h"

namespace klv::midi {

// False when either allocation fails; what was allocated stays for free_block.
inline bool alloc_block(MIDIHDR*& header, char*& buffer, uint32_t size) {
    header = static_cast<MIDIHDR*>(platform::global_alloc_locked(sizeof(MIDIHDR)));
    buffer = static_cast<char*>(platform::global_alloc_locked(size));
    return header != nullptr && buffer != nullptr;
}

inline void free_block(MIDIHDR* header, char* buffer) {
    platform::global_free_locked(buffer);
    platform::global_free_locked(header);
}

} // namespace klv::midi
