// Info lists: zero-terminated arrays of item pointers, each item a 60-byte header and a text.
#include "riff/info_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/heap.h"
#include "riff/document_lists.h"
#include "riff/global_block.h"

namespace klv::riff {
namespace {

namespace platform = klv::platform;

constexpr size_t kSlot = sizeof(INFOITEM*);

size_t block_size(const void* block) {
    return platform::global_size(platform::global_handle(block));
}

char* text_of(INFOITEM* item) {
    return reinterpret_cast<char*>(item) + KV_INFO_HEADER_SIZE;
}

const char* text_of(const INFOITEM* item) {
    return reinterpret_cast<const char*>(item) + KV_INFO_HEADER_SIZE;
}

// A locked item block holding header words 0..lastWord (the rest zero) and text.
INFOITEM* make_item(const INFOITEM& header, int lastWord, std::string_view text) {
    // The limit keeps header, text and terminator together within INT32_MAX: with a 60-byte header
    // the longest accepted text is 2147483586 bytes, which makes a block of exactly 2147483647.
    if (text.size() >= static_cast<size_t>(INT32_MAX) - KV_INFO_HEADER_SIZE) {
        return nullptr;
    }
    const size_t length = text.size() + 1;
    auto* item =
        static_cast<INFOITEM*>(platform::global_alloc_locked(KV_INFO_HEADER_SIZE + length));
    if (item == nullptr) {
        return nullptr;
    }
    std::copy_n(header.word, lastWord + 1, item->word);
    // The stored length counts the terminator, so "abc" gives 4. It is set after the header copy
    // and never taken from the caller's header.
    item->word[KV_INFO_TEXT_LENGTH] = static_cast<int32_t>(length);
    std::copy(text.begin(), text.end(), text_of(item));
    text_of(item)[text.size()] = '\0';
    return item;
}

// Grows the block to slots pointers; the contents are kept and new slots are null.
INFOITEM** ensure_slots(INFOITEM** list, size_t slots) {
    // A block that is already large enough comes back as it is, and its spare slots may still hold
    // old pointers.
    if (block_size(list) / kSlot >= slots) {
        return list;
    }
    if (slots > SIZE_MAX / kSlot) {
        return nullptr;
    }
    return static_cast<INFOITEM**>(resize_locked_block(list, slots * kSlot));
}

} // namespace

size_t list_count(INFOITEM* const* list) {
    if (list == nullptr) {
        return 0;
    }
    // The search is bounded by the block, so a list that lacks its null terminator counts as full
    // instead of being read past its end.
    const size_t slots = block_size(list) / kSlot;
    return static_cast<size_t>(std::find(list, list + slots, nullptr) - list);
}

INFOITEM* list_item(INFOITEM* const* list, int64_t index) {
    if (index < 0 || static_cast<uint64_t>(index) >= list_count(list)) {
        return nullptr;
    }
    return list[index];
}

std::optional<std::string_view> item_name(const INFOITEM* item) {
    const size_t size = block_size(item);
    if (item == nullptr || size < KV_INFO_HEADER_SIZE) {
        return std::nullopt;
    }
    const int32_t stated = item->word[KV_INFO_TEXT_LENGTH];
    // The search covers the smaller of the stated length and the bytes really there: a stated 10
    // in a block with 8 text bytes looks at 8. A stated length of zero or less looks at none and
    // gives nullopt.
    const size_t bound =
        stated > 0 ? std::min<size_t>(static_cast<size_t>(stated), size - KV_INFO_HEADER_SIZE) : 0;
    const char* text = text_of(item);
    const void* end = std::memchr(text, '\0', bound);
    if (end == nullptr) {
        return std::nullopt;
    }
    return std::string_view(text, static_cast<size_t>(static_cast<const char*>(end) - text));
}

INFOITEM** open_slot(INFOITEM** list, size_t index) {
    const size_t count = list_count(list);
    if (list == nullptr || index > count) {
        return nullptr;
    }
    // Two slots beyond the items are needed, one for the newcomer and one for the terminator. With
    // 3 items and index 1 the block has at least 5 slots, items 1 and 2 move to 2 and 3, and slots
    // 1 and 4 become null.
    INFOITEM** grown = ensure_slots(list, count + 2);
    if (grown == nullptr) {
        return nullptr;
    }
    std::memmove(grown + index + 1, grown + index, (count - index) * kSlot);
    grown[index] = nullptr;
    // Written explicitly because a block that did not have to grow can hold anything behind its
    // old terminator.
    grown[count + 1] = nullptr;
    return grown;
}

INFOITEM** insert_item(INFOITEM** list, size_t index, const INFOITEM& header,
                       std::string_view text) {
    if (list == nullptr || index > list_count(list)) {
        return nullptr;
    }
    // The item is built before the list is touched, so running out of memory here leaves the list
    // as it was. If opening the slot fails afterwards, the item has no owner yet and is freed
    // below.
    INFOITEM* item = make_item(header, KV_INFO_WORDS - 2, text);
    if (item == nullptr) {
        return nullptr;
    }
    item->word[KV_INFO_KERNEL_WORD] = 0;
    INFOITEM** grown = open_slot(list, index);
    if (grown == nullptr) {
        platform::global_free_locked(item);
        return nullptr;
    }
    grown[index] = item;
    return grown;
}

// Equal starts count as earlier, so a new item lands behind those with the same start: starts 10,
// 20, 20, 30 and start 20 give 3. The list must already be in order, since the scan stops at the
// first greater start.
size_t sorted_position(INFOITEM* const* list, int32_t start) {
    const size_t count = list_count(list);
    for (size_t index = 0; index < count; ++index) {
        if (list[index]->word[KV_INFO_START] > start) {
            return index;
        }
    }
    return count;
}

// The index must be in range, as it is not checked here. The list block itself does not move, so
// only pointers to the old item become stale.
INFOITEM* replace_text(INFOITEM** list, size_t index, std::string_view text) {
    INFOITEM* old = list[index];
    INFOITEM* item = make_item(*old, KV_INFO_TEXT_LENGTH - 1, text);
    if (item == nullptr) {
        return nullptr;
    }
    list[index] = item;
    // Freed last, since both the header and possibly the text are read from the old item while the
    // new one is made.
    platform::global_free_locked(old);
    return item;
}

INFOITEM** delete_item(INFOITEM** list, size_t index) {
    const size_t count = list_count(list);
    platform::global_free_locked(list[index]);
    // With 4 items and index 1, two pointers move down, slot 3 becomes null and the block is cut
    // to 4 slots: three items and the terminator.
    std::memmove(list + index, list + index + 1, (count - index - 1) * kSlot);
    list[count - 1] = nullptr;
    auto* shrunk = static_cast<INFOITEM**>(resize_locked_block(list, count * kSlot));
    // A failed shrink is harmless to the list, which is already complete in its old block.
    return shrunk != nullptr ? shrunk : list;
}

} // namespace klv::riff

namespace {

namespace riff = klv::riff;

// Inserts before index and reports the text length in the caller's header.
INFOITEM** insert_from_caller(INFOITEM** list, size_t index, INFOITEM* header, const char* text) {
    if (header == nullptr) {
        return nullptr;
    }
    const std::string_view name = riff::text_or_empty(text);
    INFOITEM** result = riff::insert_item(list, index, *header, name);
    if (result != nullptr) {
        header->word[KV_INFO_TEXT_LENGTH] = result[index]->word[KV_INFO_TEXT_LENGTH];
    }
    return result;
}

} // namespace

extern "C" {

KLVAPI INFOITEM** Info_CreateList(void) noexcept {
    // The single slot has to read as null, for it is the terminator of the empty list.
    return static_cast<INFOITEM**>(klv::platform::global_alloc_locked(sizeof(INFOITEM*)));
}

KLVAPI void Info_DestroyList(INFOITEM** list) noexcept {
    const size_t count = riff::list_count(list);
    for (size_t index = 0; index < count; ++index) {
        klv::platform::global_free_locked(list[index]);
    }
    if (list != nullptr) {
        klv::platform::global_free_locked(list);
    }
}

KLVAPI int32_t Info_GetCount(INFOITEM* const* list) noexcept {
    return static_cast<int32_t>(std::min<size_t>(riff::list_count(list), INT32_MAX));
}

KLVAPI int32_t Info_GetSize(INFOITEM* const* list) noexcept {
    // The size includes the terminator, so 3 items take 4 pointers.
    return static_cast<int32_t>((static_cast<size_t>(Info_GetCount(list)) + 1) * sizeof(INFOITEM*));
}

KLVAPI INFOITEM* Info_GetItem(INFOITEM* const* list, int32_t index) noexcept {
    return riff::list_item(list, index);
}

KLVAPI char* Info_GetItemText(INFOITEM* item) noexcept {
    return item != nullptr ? reinterpret_cast<char*>(item) + KV_INFO_HEADER_SIZE : nullptr;
}

// The caller must store an item in the opened slot. While it is null, counting stops there, and
// the items behind it are out of reach of the other list calls.
KLVAPI INFOITEM** Info_InsertSpot(INFOITEM** list, int32_t index) noexcept {
    return index < 0 ? nullptr : riff::open_slot(list, static_cast<size_t>(index));
}

KLVAPI INFOITEM** Info_AddSectionItem(INFOITEM** list, INFOITEM* header,
                                      const char* text) noexcept {
    return insert_from_caller(list, riff::list_count(list), header, text);
}

KLVAPI INFOITEM** Info_InsertSectionItem(INFOITEM** list, int32_t index, INFOITEM* header,
                                         const char* text) noexcept {
    const size_t count = riff::list_count(list);
    // An empty list takes any index as 0. Otherwise the index must name an existing item: with 3
    // items, 0 to 2 are accepted and 3 gives null, so appending is left to Info_AddSectionItem.
    if (count == 0) {
        index = 0;
    } else if (index < 0 || static_cast<size_t>(index) >= count) {
        return nullptr;
    }
    return insert_from_caller(list, static_cast<size_t>(index), header, text);
}

KLVAPI INFOITEM** Info_AddSectionItemSorted(INFOITEM** list, INFOITEM* header,
                                            const char* text) noexcept {
    if (header == nullptr) {
        return nullptr;
    }
    return insert_from_caller(list, riff::sorted_position(list, header->word[KV_INFO_START]),
                              header, text);
}

KLVAPI INFOITEM* Info_ModifySectionText(INFOITEM** list, int32_t index, INFOITEM* fallback,
                                        const char* text) noexcept {
    // The fallback is returned only for an index without an item. When memory runs out the result
    // is null and the old item stays in the list.
    if (riff::list_item(list, index) == nullptr) {
        return fallback;
    }
    return riff::replace_text(list, static_cast<size_t>(index), riff::text_or_empty(text));
}

// The caller must go on with the returned list, because shrinking may move the block. An index
// without an item returns the list unchanged.
KLVAPI INFOITEM** Info_DeleteItem(INFOITEM** list, int32_t index) noexcept {
    if (riff::list_item(list, index) == nullptr) {
        return list;
    }
    return riff::delete_item(list, static_cast<size_t>(index));
}

} // extern "C"
