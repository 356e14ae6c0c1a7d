// The display list: the clipboard-format renderings of a sound file's DISP chunks.
#include "klv_details.h"
#include "platform/heap.h"
#include "riff/displist_items.h"
#include "riff/global_block.h"

namespace klv::riff {

// Manages a small table of typed entries, each owning a block of data. Creation fixes the set of
// types, and later calls find an entry by type and replace or clear its data without adding
// entries. Calls report a null list as -1 and an unknown type as -3.
DISPLAYITEM* find_item(const DISPLAYLIST& list, uint32_t type) {
    if (list.items == nullptr) {
        return nullptr;
    }
    for (uint32_t index = 0; index < list.count; ++index) {
        if (list.items[index].type == type) {
            return &list.items[index];
        }
    }
    return nullptr;
}

void free_item_data(DISPLAYLIST& list) {
    if (list.items == nullptr) {
        return;
    }
    for (uint32_t index = 0; index < list.count; ++index) {
        free_block(list.items[index].data);
    }
}

} // namespace klv::riff

extern "C" {

KLVAPI DISPLAYLIST* displist_Create(void) noexcept {
    constexpr uint32_t kTypes[] = {KLV_CF_TEXT, KLV_CF_DIB};
    constexpr uint32_t kCount = sizeof kTypes / sizeof kTypes[0];
    auto* list = static_cast<DISPLAYLIST*>(klv::platform::mem_alloc(sizeof(DISPLAYLIST)));
    auto* items = static_cast<DISPLAYITEM*>(klv::platform::mem_alloc(sizeof(DISPLAYITEM) * kCount));
    // Both allocations are tried before the test, so a failure of either one releases the other as
    // well.
    if (list == nullptr || items == nullptr) {
        klv::platform::mem_free(items);
        klv::platform::mem_free(list);
        return nullptr;
    }
    for (uint32_t index = 0; index < kCount; ++index) {
        items[index].type = kTypes[index];
    }
    list->count = kCount;
    list->items = items;
    return list;
}

KLVAPI void displist_Destroy(DISPLAYLIST* list) noexcept {
    if (list == nullptr) {
        return;
    }
    // The data blocks go first, because their pointers are stored in the array freed next.
    klv::riff::free_item_data(*list);
    klv::platform::mem_free(list->items);
    klv::platform::mem_free(list);
}

// Releases the data but keeps the list and its types, so it can be filled again.
KLVAPI int32_t displist_Free(DISPLAYLIST* list) noexcept {
    if (list == nullptr) {
        return -1;
    }
    klv::riff::free_item_data(*list);
    return 0;
}

KLVAPI int32_t displist_GetItem(const DISPLAYLIST* list, uint32_t type) noexcept {
    if (list == nullptr) {
        return -1;
    }
    const DISPLAYITEM* item = klv::riff::find_item(*list, type);
    // The result is the entry's position in the array: with the list from displist_Create,
    // KLV_CF_DIB gives 1.
    return item == nullptr ? -3 : static_cast<int32_t>(item - list->items);
}

KLVAPI int32_t displist_SetItem(DISPLAYLIST* list, uint32_t type, uint32_t size,
                                const void* data) noexcept {
    if (list == nullptr) {
        return -1;
    }
    DISPLAYITEM* item = klv::riff::find_item(*list, type);
    if (item == nullptr) {
        return -3;
    }
    // Null data or a size of 0 clears the entry, and the type stays available.
    if (data == nullptr || size == 0) {
        klv::riff::free_block(item->data);
        item->size = 0;
        return 0;
    }
    if (!klv::riff::copy_into_block(item->data, data, size)) {
        return -2;
    }
    // Set after the copy has succeeded; on failure (-2) the recorded size keeps its old value.
    item->size = size;
    return 0;
}

} // extern "C"
