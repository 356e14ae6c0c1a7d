// Selection records: the main and the second selection of a document.
#include <algorithm>
#include <cstring>

#include "document/filled_record.h"
#include "klv_document.h"

namespace {

// Reads and sets a document's two selections with one body of code: the kind picks a set of
// pointers into the document, and the getter and setter work only through those. Both kinds point
// at the same cursor, so setting either selection moves it for both. The document keeps a
// selection as its first and last frame, with a negative value for none, while the record carries
// a start and a length, so each direction converts. The channel choice is converted as well,
// between the document's select number and the record's mask.
struct SelectionFields {
    uint32_t* cursor;
    int32_t* start;
    int32_t* end;
    uint32_t* channels;
};

// The document fields behind selection kind 0 or 1; all null for any other kind.
SelectionFields selection_fields(PCM& pcm, uint32_t kind) {
    switch (kind) {
    case 0:
        return {&pcm.cursor, &pcm.selStart, &pcm.selEnd, &pcm.selectChannels};
    case 1:
        return {&pcm.cursor, &pcm.sel2Start, &pcm.sel2End, &pcm.selectChannels2};
    default:
        return {};
    }
}

} // namespace

extern "C" {

KLVAPI uint32_t KvChannelSelectToMask(uint32_t select) noexcept {
    switch (select) {
    case 1:
        return 2;
    case 2:
        return 3;
    default:
        return 1;
    }
}

// Undoes KvChannelSelectToMask for selects 0 to 2. A mask other than 2 or 3 gives 0, so a mask of
// 0 reads back as 1 after a set and a get.
KLVAPI uint32_t KvChannelMaskToSelect(uint32_t mask) noexcept {
    switch (mask) {
    case 2:
        return 1;
    case 3:
        return 2;
    default:
        return 0;
    }
}

KLVAPI int32_t KvAudio_InitSelection(AUDIOSELECTION* record, uint32_t size, uint32_t kind,
                                     uint32_t reserved, uint32_t cursor, uint32_t start,
                                     uint32_t length, uint32_t channelMask) noexcept {
    if (record == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    // Built in full first, so that size alone decides how much of it reaches the caller's record.
    AUDIOSELECTION local{};
    local.kind = kind;
    local.reserved1 = reserved;
    local.cursor = cursor;
    local.start = start;
    local.length = length;
    local.channelMask = channelMask;
    klv::document::copy_filled(record, local, size);
    return 0;
}

KLVAPI int32_t KvAudio_GetSelection(const PCM* pcm, AUDIOSELECTION* record, uint32_t size,
                                    uint32_t kind) noexcept {
    if (pcm == nullptr || record == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    const SelectionFields fields = selection_fields(const_cast<PCM&>(*pcm), kind);
    // The shared cursor pointer is null only for an unknown kind. The record is then zeroed, up to
    // the smaller of size and its own length, so the caller does not read old contents.
    if (fields.cursor == nullptr) {
        std::memset(record, 0, std::min<uint32_t>(size, sizeof(AUDIOSELECTION)));
        return KVERR_UNSUPPORTED;
    }
    // Without a selection the record gives an empty range at the cursor.
    uint32_t start = *fields.cursor;
    uint32_t length = 0;
    if (*fields.start >= 0 && *fields.end >= 0) {
        start = static_cast<uint32_t>(*fields.start);
        // The stored end is the last selected frame, not the one after it: start 100 and end 149
        // give a length of 50.
        length = static_cast<uint32_t>(*fields.end) - start + 1;
    }
    return KvAudio_InitSelection(record, size, kind, 0, *fields.cursor, start, length,
                                 KvChannelSelectToMask(*fields.channels));
}

KLVAPI int32_t KvAudio_SetSelection(PCM* pcm, const AUDIOSELECTION* record,
                                    uint32_t kind) noexcept {
    if (pcm == nullptr || record == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    const SelectionFields fields = selection_fields(*pcm, kind);
    if (fields.cursor == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    const uint32_t frames = pcm->frames;
    // A cursor equal to the frame count is allowed and stands just after the last frame.
    uint32_t newCursor = std::min(record->cursor, frames);
    int32_t newStart = -1;
    int32_t newEnd = -1;
    uint32_t length = record->length;
    if (length != 0) {
        // Written so that start + length cannot wrap around.
        if (record->start <= frames && length <= frames - record->start) {
            // With 1000 frames, start 100 and length 50 are stored as 100 and 149.
            newStart = static_cast<int32_t>(record->start);
            newEnd = static_cast<int32_t>(record->start + length - 1);
        } else if (frames > record->start) {
            length = frames - record->start;
        } else {
            length = 0;
        }
    }
    if (length != 0) {
        // The cursor stays at the start if the record has it there, else it goes just behind the
        // range: for start 100 and length 50 that is 100 or 150.
        newCursor = record->cursor == record->start ? record->cursor : record->start + length;
    }
    *fields.cursor = newCursor;
    *fields.start = newStart;
    *fields.end = newEnd;
    *fields.channels = KvChannelMaskToSelect(record->channelMask);
    return 0;
}

} // extern "C"
