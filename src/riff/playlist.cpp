// The playlist: entries linked by index to the regions list.
#include <cstdint>
#include <string_view>

#include "riff/document_lists.h"
#include "riff/info_list.h"

namespace {

namespace riff = klv::riff;

// Index where a copy goes: before `to`, or at the end for a negative `to` or one past the list.
size_t copy_position(const PCM* pcm, int32_t to) {
    // In a list of 3 entries, `to` = 1 gives 1, while -1, 3 and 9 all give 3, the place after the
    // last entry.
    const size_t count = riff::list_count(riff::play_list(pcm));
    return to < 0 || static_cast<size_t>(to) >= count ? count : static_cast<size_t>(to);
}

// 0 with the name of the entry to copy; -1 without entry, KVERR_FORMAT for a damaged name.
int32_t copy_source(const INFOITEM* entry, std::string_view& name) {
    if (entry == nullptr) {
        return -1;
    }
    const auto text = riff::item_name(entry);
    if (!text) {
        return KVERR_FORMAT;
    }
    // The name is set only on success, so callers test the result before they use the name or
    // dereference the entry.
    name = *text;
    return 0;
}

// The count is read once before the loop, so visit may change an entry's words but must not add or
// remove entries.
template <typename Visit> void for_each_link(const PCM* pcm, Visit visit) {
    INFOITEM* const* list = riff::play_list(pcm);
    const size_t count = riff::list_count(list);
    for (size_t index = 0; index < count; ++index) {
        visit(*list[index]);
    }
}

} // namespace

// Playlist entries hold their own copies of the start and end, so edlValidate runs this after it
// has changed a region.
void klv::riff::refresh_playlist_links(PCM* pcm) {
    INFOITEM* const* entries = edit_list(pcm);
    const size_t count = list_count(entries);
    for_each_link(pcm, [&](INFOITEM& link) {
        const int32_t index = link.word[KV_PL_LINK];
        // A link outside the regions list names no region, and its entry keeps the positions it
        // has.
        if (index >= 0 && static_cast<size_t>(index) < count) {
            link.word[KV_INFO_START] = entries[index]->word[KV_INFO_START];
            link.word[KV_INFO_END] = entries[index]->word[KV_INFO_END];
        }
    });
}

extern "C" {

KLVAPI int32_t edlCopyTopl(PCM* pcm, int32_t edlIndex, int32_t plIndex) noexcept {
    const INFOITEM* entry = edlGetEntry(pcm, edlIndex);
    std::string_view name;
    if (const int32_t result = copy_source(entry, name); result != 0) {
        return result;
    }
    INFOITEM header = *entry;
    header.word[KV_PL_FROM_EDL] = 1;
    // The link is an index, not a pointer, so plUpdateLinks has to shift it when regions change
    // places.
    header.word[KV_PL_LINK] = edlIndex;
    header.word[KV_PL_WORD7] = 0;
    return riff::insert_into_slot(pcm->playList, copy_position(pcm, plIndex), header, name);
}

// A move is a copy followed by deletion of the source, so a failed insertion leaves the source in
// place. `to` counts positions before that deletion: moving 0 to 2 in A B C gives A B A C, then B
// A C.
KLVAPI int32_t plCopyTopl(PCM* pcm, int32_t from, int32_t to, int32_t move) noexcept {
    const INFOITEM* source = plGetEntry(pcm, from);
    std::string_view name;
    if (const int32_t result = copy_source(source, name); result != 0) {
        return result;
    }
    const size_t at = copy_position(pcm, to);
    const int32_t result = riff::insert_into_slot(pcm->playList, at, *source, name);
    if (result != 0) {
        return result;
    }
    if (move != 0) {
        // A copy placed at or before the source pushes the source up by one: with from = 2 and at
        // = 0 it is now entry 3, with at = 3 it is still entry 2.
        plDeleteEntry(pcm, at <= static_cast<size_t>(from) ? from + 1 : from);
    }
    return 0;
}

// Does for one region what refresh_playlist_links does for the whole list. The result is 0 even
// when no entry links to the region.
KLVAPI int32_t plUpdateEntryChangeEDL(PCM* pcm, int32_t edlIndex) noexcept {
    const INFOITEM* entry = edlGetEntry(pcm, edlIndex);
    if (entry == nullptr) {
        return -1;
    }
    for_each_link(pcm, [&](INFOITEM& link) {
        if (link.word[KV_PL_LINK] == edlIndex) {
            link.word[KV_INFO_START] = entry->word[KV_INFO_START];
            link.word[KV_INFO_END] = entry->word[KV_INFO_END];
        }
    });
    return 0;
}

KLVAPI int32_t plIsEDLEntryPresent(const PCM* pcm, int32_t edlIndex) noexcept {
    bool present = false;
    for_each_link(
        pcm, [&](const INFOITEM& link) { present = present || link.word[KV_PL_LINK] == edlIndex; });
    return present ? 1 : 0;
}

KLVAPI int32_t plUpdateLinks(PCM* pcm, int32_t edlIndex, int32_t removed) noexcept {
    for_each_link(pcm, [&](INFOITEM& link) {
        int32_t& target = link.word[KV_PL_LINK];
        // After an insertion at edlIndex the region that stood there has moved up too, hence >=.
        // With edlIndex 2, links 1, 2, 3 become 1, 3, 4. The INT32_MAX test keeps the increment
        // from overflowing.
        if (removed == 0 && target >= edlIndex && target < INT32_MAX) {
            ++target;
        } else if (removed != 0 && target > edlIndex) {
            --target;
        }
    });
    return 0;
}

} // extern "C"
