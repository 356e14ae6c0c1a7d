// Restoring the stored regions list and playlist, details, display bitmap and attachment.
#include "klv_regions.h"
#include "platform/heap.h"
#include "undo/undo_execute.h"

namespace klv::undo {

namespace {

// Reads list items back from an undo file into a live list. Each item is a block of header words
// followed by its text, whose length is one of those words. restore_list reuses the items already
// there, and adds or deletes only the difference.
struct StoredItem {
    INFOITEM header{};
    platform::MemPtr<char> text;
};

int32_t read_item(FileHandle file, StoredItem* item) {
    std::byte bytes[KV_INFO_HEADER_SIZE];
    if (!read_exact(file, bytes)) {
        return KVUNDO_FAILED;
    }
    for (int w = 0; w < KV_INFO_WORDS; ++w) {
        item->header.word[w] = static_cast<int32_t>(load_u32(bytes + 4 * w));
    }
    const auto length = static_cast<uint32_t>(item->header.word[KV_INFO_TEXT_LENGTH]);
    item->text = platform::mem_make<char>(size_t{length} + 1);
    if (item->text == nullptr) {
        return KVUNDO_NOMEM;
    }
    if (!read_exact(file, std::as_writable_bytes(std::span(item->text.get(), length)))) {
        return KVUNDO_FAILED;
    }
    // The file holds no terminator; the extra element allocated above is for it.
    item->text.get()[length] = '\0';
    return KVUNDO_OK;
}

void copy_words(INFOITEM* item, const INFOITEM& stored) {
    // The length belongs to the text the list itself holds, so it survives the copy.
    const int32_t length = item->word[KV_INFO_TEXT_LENGTH];
    *item = stored;
    item->word[KV_INFO_TEXT_LENGTH] = length;
}

} // namespace

int32_t restore_list(FileHandle file, const UNDOREC& record, void*& slot) {
    auto* list = static_cast<INFOITEM**>(slot);
    if (list == nullptr) {
        if (record.param == 0) {
            return KVUNDO_OK;
        }
        list = Info_CreateList();
        if (list == nullptr) {
            return KVUNDO_NOMEM;
        }
        slot = list;
    }
    const auto stored = static_cast<int32_t>(record.param);
    // A list of 5 with 3 stored loses its first 2, and the other 3 are rewritten; a list of 2 with
    // 4 stored gets 2 rewritten and 2 added.
    while (Info_GetCount(list) > stored) {
        list = Info_DeleteItem(list, 0);
    }
    slot = list;
    const int32_t kept = Info_GetCount(list);
    for (int32_t i = 0; i < stored; ++i) {
        StoredItem item;
        if (const int32_t result = read_item(file, &item); result != 0) {
            return result;
        }
        if (i < kept) {
            INFOITEM* renamed = Info_ModifySectionText(list, i, nullptr, item.text.get());
            if (renamed == nullptr) {
                return KVUNDO_NOMEM;
            }
            copy_words(renamed, item.header);
        } else {
            INFOITEM** grown = Info_AddSectionItem(list, &item.header, item.text.get());
            if (grown == nullptr) {
                return KVUNDO_NOMEM;
            }
            // Adding may move the list, so the owner's pointer is updated before anything else can
            // fail.
            slot = list = grown;
            copy_words(Info_GetItem(list, i), item.header);
        }
    }
    return KVUNDO_OK;
}

} // namespace klv::undo
