// The regions list (markers and regions) of a document.
#include <algorithm>
#include <cstdint>

#include "riff/document_lists.h"
#include "riff/info_list.h"

namespace klv::riff {

// Keeps the regions list of a document and offers the matching basic calls for its playlist. Both
// lists hang on untyped slots in the PCM, and a change can yield another list pointer, so the
// result is stored back in the slot. Insertion goes through insert_into_slot, which creates the
// list on first use and leaves the slot alone on failure. Playlist entries refer to regions by
// index and copy their positions, so deleting a region also shifts links, and validation passes
// corrected positions on.
int32_t insert_into_slot(void*& slot, size_t index, const INFOITEM& header, std::string_view text) {
    INFOITEM** list = as_list(slot);
    const bool created = list == nullptr;
    if (created && (list = Info_CreateList()) == nullptr) {
        return KVERR_NOMEM;
    }
    // Cutting the index to the list's length lets a caller pass SIZE_MAX to append.
    INFOITEM** grown = insert_item(list, std::min(index, list_count(list)), header, text);
    if (grown == nullptr) {
        // A list created here is not in the slot yet, so nobody else could free it. A list that
        // was there before stays with the slot.
        if (created) {
            Info_DestroyList(list);
        }
        return KVERR_NOMEM;
    }
    slot = grown;
    return 0;
}

// Deleting from the last item down keeps the lower indexes valid, and each deletion works on the
// pointer the one before returned.
void empty_slot_list(void*& slot) {
    INFOITEM** list = as_list(slot);
    for (size_t count = list_count(list); count > 0; --count) {
        list = delete_item(list, count - 1);
    }
    slot = list;
}

} // namespace klv::riff

namespace {

namespace riff = klv::riff;

bool validate_entry(INFOITEM& entry, uint32_t frames) {
    bool changed = riff::limit_to_last_frame(entry.word[KV_INFO_START], frames);
    // A marker has only a start position here; its end is neither checked nor changed.
    if (entry.word[KV_INFO_TYPE] == KV_EDL_MARKER) {
        return changed;
    }
    // The call stands left of || so that it runs even when the start has already been changed.
    changed = riff::limit_to_last_frame(entry.word[KV_INFO_END], frames) || changed;
    // Positions compare as unsigned frame numbers, so one of 2^31 or more does not count as
    // negative. A region from 500 to 200 ends up with both ends at 500.
    if (static_cast<uint32_t>(entry.word[KV_INFO_END]) <
        static_cast<uint32_t>(entry.word[KV_INFO_START])) {
        entry.word[KV_INFO_END] = entry.word[KV_INFO_START];
        changed = true;
    }
    return changed;
}

} // namespace

extern "C" {

KLVAPI int32_t edlGetCount(const PCM* pcm) noexcept {
    return Info_GetCount(riff::edit_list(pcm));
}

KLVAPI int32_t plGetCount(const PCM* pcm) noexcept {
    return Info_GetCount(riff::play_list(pcm));
}

// The pointer leads to the list's own entry, so writing through it changes the document. Callers
// here take null to mean that no such entry exists.
KLVAPI INFOITEM* edlGetEntry(const PCM* pcm, int32_t index) noexcept {
    return riff::list_item(riff::edit_list(pcm), index);
}

KLVAPI INFOITEM* plGetEntry(const PCM* pcm, int32_t index) noexcept {
    return riff::list_item(riff::play_list(pcm), index);
}

KLVAPI int32_t edlGetEntryType(const PCM* pcm, int32_t index) noexcept {
    const INFOITEM* entry = edlGetEntry(pcm, index);
    return entry != nullptr ? entry->word[KV_INFO_TYPE] : -1;
}

KLVAPI char* edlGetEntryText(const PCM* pcm, int32_t index) noexcept {
    return Info_GetItemText(edlGetEntry(pcm, index));
}

// Appends a copy of header. The caller's header receives the key and text length only on success.
KLVAPI int32_t edlAddEntry(PCM* pcm, INFOITEM* header, const char* text) noexcept {
    if (pcm == nullptr || header == nullptr) {
        return -1;
    }
    INFOITEM entry = *header;
    // The key in the caller's header is ignored: with 3 regions in the list the new one gets key
    // 4.
    entry.word[KV_INFO_KEY] = edlGetCount(pcm) + 1;
    // Appending shifts no existing region, so the playlist links need no update.
    const int32_t result =
        riff::insert_into_slot(pcm->editList, SIZE_MAX, entry, riff::text_or_empty(text));
    if (result == 0) {
        header->word[KV_INFO_KEY] = entry.word[KV_INFO_KEY];
        // The new entry is the last one, so its text length is read back from index count - 1.
        header->word[KV_INFO_TEXT_LENGTH] =
            edlGetEntry(pcm, edlGetCount(pcm) - 1)->word[KV_INFO_TEXT_LENGTH];
    }
    return result;
}

KLVAPI int32_t edlDeleteEntry(PCM* pcm, int32_t index) noexcept {
    if (edlGetEntry(pcm, index) == nullptr) {
        return -1;
    }
    // The index has been checked by now, so a bad one cannot shift links.
    plUpdateLinks(pcm, index, 1);
    pcm->editList = Info_DeleteItem(riff::edit_list(pcm), index);
    return 0;
}

KLVAPI int32_t plDeleteEntry(PCM* pcm, int32_t index) noexcept {
    if (plGetEntry(pcm, index) == nullptr) {
        return -1;
    }
    pcm->playList = Info_DeleteItem(riff::play_list(pcm), index);
    return 0;
}

// The playlist is not touched: its entries keep their links and positions.
KLVAPI int32_t edlDeleteAll(PCM* pcm) noexcept {
    if (pcm != nullptr) {
        riff::empty_slot_list(pcm->editList);
    }
    return 0;
}

KLVAPI int32_t plDeleteAll(PCM* pcm) noexcept {
    if (pcm != nullptr) {
        riff::empty_slot_list(pcm->playList);
    }
    return 0;
}

// Returns the first entry with the key. The index pointer is optional and receives -1 when nothing
// matches.
KLVAPI INFOITEM* edlFindKey(const PCM* pcm, int32_t key, int32_t* index) noexcept {
    INFOITEM* const* list = riff::edit_list(pcm);
    const size_t count = riff::list_count(list);
    INFOITEM* const* found = std::find_if(list, list + count, [key](const INFOITEM* entry) {
        return entry->word[KV_INFO_KEY] == key;
    });
    const bool present = list != nullptr && found != list + count;
    if (index != nullptr) {
        *index = present ? static_cast<int32_t>(found - list) : -1;
    }
    return present ? *found : nullptr;
}

KLVAPI int32_t edlValidate(PCM* pcm) noexcept {
    INFOITEM* const* list = riff::edit_list(pcm);
    const size_t count = riff::list_count(list);
    bool changed = false;
    for (size_t index = 0; index < count; ++index) {
        changed = validate_entry(*list[index], pcm->frames) || changed;
    }
    // Playlist copies are refreshed only when a region was changed, after all regions have their
    // final positions.
    if (changed) {
        riff::refresh_playlist_links(pcm);
    }
    return changed ? 1 : 0;
}

} // extern "C"
