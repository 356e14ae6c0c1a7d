// Bounded access to Info lists and items, shared by the list calls, the regions list, the
// playlist and the fix-up after edits.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "klv_regions.h"

namespace klv::riff {

// Pointers before the first null, counted within the list's block (0 for a null list or a block
// that is not the kernel's).
size_t list_count(INFOITEM* const* list);

// The item at index, null when index is outside [0, count).
INFOITEM* list_item(INFOITEM* const* list, int64_t index);

// The item's text when it ends within its stated length and its block; nullopt when the item is
// null, not the kernel's or damaged.
std::optional<std::string_view> item_name(const INFOITEM* item);

// The list grown by one null slot at index (0..count), later items moved up. Null when the list
// is null, index is out of range or memory runs out, the list unchanged.
INFOITEM** open_slot(INFOITEM** list, size_t index);

// A new item from header (words 0-5 and 7-13; word 6 zero; word 14 the text length) and text,
// inserted before index (0..count). Null when memory runs out, the list unchanged.
INFOITEM** insert_item(INFOITEM** list, size_t index, const INFOITEM& header,
                       std::string_view text);

// Index of the first item whose start word is greater than start, or the count.
size_t sorted_position(INFOITEM* const* list, int32_t start);

// A fresh item holding header words 0-13 of item and text; the old item is freed and the new one
// stored at index. Null when memory runs out, the item unchanged.
INFOITEM* replace_text(INFOITEM** list, size_t index, std::string_view text);

// Removes item index (in range), freeing it; the block shrinks when it can.
INFOITEM** delete_item(INFOITEM** list, size_t index);

} // namespace klv::riff
