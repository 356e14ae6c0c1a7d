// The regions list and the playlist as the document record holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "klv_regions.h"

namespace klv::riff {

inline INFOITEM** as_list(void* slot) {
    return static_cast<INFOITEM**>(slot);
}

inline INFOITEM** edit_list(const PCM* pcm) {
    return pcm != nullptr ? as_list(pcm->editList) : nullptr;
}

inline INFOITEM** play_list(const PCM* pcm) {
    return pcm != nullptr ? as_list(pcm->playList) : nullptr;
}

inline std::string_view text_or_empty(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// Inserts a new item before index (at the end when index is at or past the count) into the list
// held in slot, creating a missing list, and stores the list back. 0, or KVERR_NOMEM with the
// slot unchanged.
int32_t insert_into_slot(void*& slot, size_t index, const INFOITEM& header, std::string_view text);

// Deletes every item, last first; the list stays, empty.
void empty_slot_list(void*& slot);

// Gives every playlist entry the start and end of the regions list entry it links to.
void refresh_playlist_links(PCM* pcm);

// Holds a position at the document's last frame (0 for an empty document); true when it moved.
template <typename Position> bool limit_to_last_frame(Position& position, uint32_t frames) {
    const uint32_t last = frames > 0 ? frames - 1 : 0;
    if (static_cast<uint32_t>(position) <= last) {
        return false;
    }
    position = static_cast<Position>(last);
    return true;
}

} // namespace klv::riff
