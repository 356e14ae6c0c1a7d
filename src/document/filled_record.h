// Records exchanged with the host carry in their first word how many bytes were filled.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace klv::document {

// Copies the first min(size, sizeof(Record)) bytes of a complete local record to the caller's
// record and stores that count in its first word (when the word itself was filled).
template <typename Record> void copy_filled(Record* record, const Record& local, uint32_t size) {
    const uint32_t filled = std::min<uint32_t>(size, sizeof(Record));
    std::memcpy(record, &local, filled);
    if (filled >= sizeof(uint32_t)) {
        record->size = filled;
    }
}

} // namespace klv::document
