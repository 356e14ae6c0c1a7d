// Entry access of the display list, shared by its calls and its RIFF reader.
#pragma once

#include <cstdint>

#include "klv_details.h"

namespace klv::riff {

// The entry of that type, or null.
DISPLAYITEM* find_item(const DISPLAYLIST& list, uint32_t type);
// Frees every entry's data and clears the pointers; the sizes keep their values.
void free_item_data(DISPLAYLIST& list);

} // namespace klv::riff
