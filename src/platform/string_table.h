// String resources by module and number. The kernel's own table (messages and MIDI names) is
// compiled in from resources/; a host may register tables of its own modules.
#pragma once

#include <cstdint>
#include <span>

#include "klv_base.h"

namespace klv::platform {

struct StringEntry {
    uint32_t id;
    const char* text;
};

// Copies string id of module into out (at most out.size() - 1 characters, zero-terminated) and
// returns the characters copied; 0 when there is no such string (out then holds "").
uint32_t load_string(KLVHMODULE module, uint32_t id, std::span<char> out);
// The string itself, or null when there is none.
const char* find_string(KLVHMODULE module, uint32_t id);

// Registers the table of another module (entries sorted by id, kept by the caller); an empty span
// removes it. The kernel module's table cannot be replaced.
bool register_string_table(KLVHMODULE module, std::span<const StringEntry> entries);

} // namespace klv::platform
