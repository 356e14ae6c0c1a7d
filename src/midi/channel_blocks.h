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

// A device's prepare or unprepare call.
using HeaderCall = uint32_t (*)(KLVHMIDI device, MIDIHDR* header);

// Sets the header up afresh over length bytes of buffer and prepares it on the device, after
// unpreparing it from its last use; the device's prepare result.
inline uint32_t prepare_block(KLVHMIDI device, MIDIHDR* header, char* buffer, uint32_t length,
                              HeaderCall unprepare, HeaderCall prepare) {
    if ((header->dwFlags & MHDR_PREPARED) != 0) {
        unprepare(device, header);
    }
    *header = MIDIHDR{};
    header->lpData = buffer;
    header->dwBufferLength = length;
    return prepare(device, header);
}

} // namespace klv::midi
