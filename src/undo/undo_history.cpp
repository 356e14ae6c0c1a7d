// The host's view of the histories: counts, headers, keys, statistics and playable audio.
#include <algorithm>
#include <cstring>

#include "klv_host.h"
#include "klv_messages.h"
#include "platform/heap.h"
#include "undo/undo_internal.h"

using namespace klv::undo;

namespace {

// Index 0 is the newest entry. The header is copied out only after a complete read, so out is
// untouched on failure; it must have room for a whole UNDOHEADER, as no size is passed.
int32_t read_position_header(const UNDOSTATE& state, Ring ring, int32_t index, void* out) {
    if (out == nullptr || index < 0 || index >= ring_count(state, ring)) {
        return KVUNDO_FAILED;
    }
    klv::platform::File file(
        open_slot_file(state, ring, ring_slot(state, ring, index), klv::platform::kRead));
    UNDOHEADER header{};
    if (!file || !read_header(file.get(), &header)) {
        return KVUNDO_FAILED;
    }
    std::memcpy(out, &header, sizeof header);
    return KVUNDO_OK;
}

} // namespace

// Even values of what ask for a count and odd ones for a header: 0 and 1 for undo, 2 and 3 for
// redo. A document without undo state yields KVUNDO_OK with out unwritten, so callers should set
// it beforehand.
KLVAPI int32_t KvUndoEnum(PCM* pcm, uint32_t what, int32_t index, void* out) KLV_NOEXCEPT {
    UNDOSTATE* state = state_of(pcm);
    if (state == nullptr) {
        return KVUNDO_OK;
    }
    switch (what) {
    case 0:
    case 2:
        if (out == nullptr) {
            return KVUNDO_FAILED;
        }
        *static_cast<int32_t*>(out) = ring_count(*state, what == 0 ? Ring::undo : Ring::redo);
        return KVUNDO_OK;
    case 1:
    case 3:
        return read_position_header(*state, what == 1 ? Ring::undo : Ring::redo, index, out);
    default:
        return KVUNDO_FAILED;
    }
}

// A document without undo state counts as success with key 0, whereas KvUndo_GetCurrentKey also
// stores 0 but reports KVUNDO_FAILED.
KLVAPI int32_t KvUndoGetKey(PCM* pcm, uint32_t* key) KLV_NOEXCEPT {
    if (key == nullptr) {
        return KVUNDO_MISSING;
    }
    const UNDOSTATE* state = state_of(pcm);
    *key = state != nullptr ? state->currentKey : 0;
    return KVUNDO_OK;
}

KLVAPI int32_t KvUndo_GetCurrentKey(PCM* pcm, uint32_t* key) KLV_NOEXCEPT {
    if (key == nullptr) {
        return KVUNDO_FAILED;
    }
    *key = 0;
    const UNDOSTATE* state = state_of(pcm);
    if (state == nullptr) {
        return KVUNDO_FAILED;
    }
    *key = state->currentKey;
    return KVUNDO_OK;
}

// The size may exceed UNDOSTATS; the surplus is zeroed. When the state is missing or which is
// above 1, the call fails but still leaves a zeroed record carrying which.
KLVAPI int32_t KvUndo_GetStats(PCM* pcm, void* record, uint32_t size, uint32_t which) KLV_NOEXCEPT {
    if (record == nullptr || size < sizeof(UNDOSTATS)) {
        return KVUNDO_FAILED;
    }
    std::memset(record, 0, size);
    UNDOSTATS stats{};
    stats.which = which;
    UNDOSTATE* state = state_of(pcm);
    if (state == nullptr || which > 1) {
        std::memcpy(record, &stats, sizeof stats);
        return KVUNDO_FAILED;
    }
    const Ring ring = which == 0 ? Ring::undo : Ring::redo;
    const int32_t capacity = ring_capacity(*state, ring);
    // A capacity of 999 still counts as limited, 1000 does not.
    stats.limited = capacity <= 999 ? 1 : 0;
    stats.capacity = static_cast<uint32_t>(capacity);
    stats.count = static_cast<uint32_t>(ring_count(*state, ring));
    uint64_t bytes = 0;
    // Runs over slot numbers, not history positions, so the total follows the slots in use rather
    // than count. A file that cannot be opened adds nothing.
    for (int32_t slot = 0; slot < ring_used(*state, ring); ++slot) {
        klv::platform::File file(open_slot_file(*state, ring, slot, klv::platform::kRead));
        if (file) {
            // Without the floor of 0, a negative size would become a huge unsigned number.
            bytes +=
                static_cast<uint64_t>(std::max<int64_t>(0, klv::platform::file_size(file.get())));
        }
    }
    // The sum is kept in 64 bits and capped, so 5 GiB reports UINT32_MAX instead of wrapping to 1
    // GiB.
    stats.bytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
    std::memcpy(record, &stats, sizeof stats);
    return KVUNDO_OK;
}

// The class decides which record holds the audio: the insert for class 4, otherwise a replace. On
// success the file stands just past that record, where its data begins.
KLVAPI int32_t KvUndoGetPlayInfo(KLVHFILE file, AUDIOATTRIBS* attributes,
                                 uint32_t* frames) KLV_NOEXCEPT {
    if (attributes == nullptr || frames == nullptr) {
        return KVUNDO_FAILED;
    }
    UNDOREC records[2]{};
    bool hasGroup = false;
    const int type = classify_file(file, records, &hasGroup);
    UNDOHEADER header{};
    UNDOREC first{};
    // classify_file has moved the position, so reading restarts at 0. Peeking leaves the file at
    // the first record, from where the search below sets out.
    if (!seek_to(file, 0) || !read_header(file, &header) || !peek_record(file, &first)) {
        return KVUNDO_FAILED;
    }
    *attributes = record_attribs(first);
    UNDOREC audio{};
    if (KvUndoSeekType(file, type == 4 ? UNDO_INSERT : UNDO_REPLACE) != 0 ||
        !read_record(file, &audio)) {
        return KVUNDO_FAILED;
    }
    *frames = audio.count;
    return KVUNDO_OK;
}

KLVAPI int32_t KvUndoTestBuild(PCM* pcm) KLV_NOEXCEPT {
    if (pcm != nullptr) {
        [[maybe_unused]] const uint32_t bits = get_three_bits(*pcm);
    }
    return 0;
}

// Returns 2 when the caller should stop and 0 when it may go on without undo. Cancellation stops
// at once and keeps the histories; with no state or a capacity of 0 there is nothing to clear or
// ask.
KLVAPI int32_t KvUndoErrorHandler(PCM* pcm, int32_t code) KLV_NOEXCEPT {
    if (code == KVUNDO_CANCELLED) {
        return 2;
    }
    const UNDOSTATE* state = state_of(pcm);
    if (state == nullptr || state->undoCapacity == 0) {
        return 0;
    }
    // Clearing comes before the question, so choosing Cancel stops the operation but does not
    // bring the histories back.
    clear_histories(pcm);
    const int32_t answer = KvMsgBoxId(0, 0, KLV_MB_OKCANCEL | KLV_MB_ICONINFORMATION, 5022);
    return answer == KLV_IDCANCEL ? 2 : 0;
}

// Records a named undo step without storing samples. A negative start means there is no range to
// describe. A nonzero answer from CheckUndoOK goes back unchanged.
KLVAPI int32_t KvUndo_BuildUndoNoDataChange(PCM* pcm, const char* name, int32_t start,
                                            int32_t length) KLV_NOEXCEPT {
    const int32_t check = CheckUndoOK(pcm, 0);
    if (check != 0) {
        return check;
    }
    const UNDOOP begin{1, 0, 0};
    const UNDOOP group{15, 0, 0};
    // Each step runs only if the one before it returned 0, so the first failure's code reaches the
    // error handler.
    int32_t result = AddUndoOperation(pcm, &begin, 0, nullptr);
    if (result == 0) {
        result = AddUndoOperation(pcm, &group, 0, nullptr);
    }
    if (result == 0) {
        char description[kDescriptionRoom];
        if (start >= 0) {
            KvUndoMakeDescription(pcm, description, name, start, length);
        }
        // For a negative start, description was never filled, so null is passed in its place.
        result = KvSetUndoTextExt(pcm, name, start >= 0 ? description : nullptr);
    }
    if (result != 0) {
        // Only 2 reaches the caller as a refusal; a failure the user accepts comes back as 0, just
        // like success.
        return KvUndoErrorHandler(pcm, result) == 2 ? 2 : 0;
    }
    return 0;
}
