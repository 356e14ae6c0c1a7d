// The per-document undo state, its two rings of slot files and their names.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "klv_paths.h"
#include "klv_settings.h"
#include "platform/heap.h"
#include "undo/undo_internal.h"

namespace klv::undo {

namespace {

// Manages the numbered files that hold a document's undo and redo steps. Each ring has a head (the
// slot written next), a count of steps still available and a mark of how many slots were ever
// written. A writer creates the head file, fills it and only then calls ring_commit, so an
// abandoned file never counts as a step. Readers turn a step's age into a slot with ring_slot and
// open it by name. The state hangs on the PCM from KvUndoInit until KvUndoFreeMultiUndo.
constexpr int32_t kLetters = 26;

struct RingSettings {
    uint32_t limitedKey;
    uint32_t slotsKey;
};

// A slots setting of 0 gives capacity 0, which the callers treat as undo being off.
int32_t read_capacity(RingSettings keys) {
    const int32_t limited = KvGetMetricEx(keys.limitedKey, 0, 1, 1);
    const int32_t slots = KvGetMetricEx(keys.slotsKey, 0, 999, 100);
    return limited != 0 ? slots : UNDO_UNLIMITED_SLOTS;
}

void build_base(std::span<char, UNDO_PATH_SIZE> base, const char* directory, const char* format,
                uint32_t fileNumber) {
    char name[32];
    std::snprintf(name, sizeof name, format, static_cast<unsigned>(fileNumber));
    const size_t directoryLength = std::strlen(directory);
    const size_t nameLength = std::strlen(name);
    // The sum leaves out the terminator, hence >=. An empty base makes slot_path fail for every
    // slot. No separator is put in between, so the directory must end with its own.
    if (directoryLength + nameLength >= base.size()) {
        base[0] = '\0'; // no room: the ring's files cannot be named
        return;
    }
    std::memcpy(base.data(), directory, directoryLength);
    std::memcpy(base.data() + directoryLength, name, nameLength + 1);
}

} // namespace

UNDOSTATE* state_of(const PCM* pcm) {
    return pcm != nullptr ? static_cast<UNDOSTATE*>(pcm->undo) : nullptr;
}

namespace {

// The field of the ring's own: const for a const state.
template <typename State>
auto& ring_field(State& state, Ring ring, int32_t UNDOSTATE::*undo, int32_t UNDOSTATE::*redo) {
    return state.*(ring == Ring::undo ? undo : redo);
}

} // namespace

int32_t& ring_head(UNDOSTATE& state, Ring ring) {
    return ring_field(state, ring, &UNDOSTATE::undoHead, &UNDOSTATE::redoHead);
}
int32_t ring_head(const UNDOSTATE& state, Ring ring) {
    return ring_field(state, ring, &UNDOSTATE::undoHead, &UNDOSTATE::redoHead);
}
int32_t& ring_count(UNDOSTATE& state, Ring ring) {
    return ring_field(state, ring, &UNDOSTATE::undoCount, &UNDOSTATE::redoCount);
}
int32_t ring_count(const UNDOSTATE& state, Ring ring) {
    return ring_field(state, ring, &UNDOSTATE::undoCount, &UNDOSTATE::redoCount);
}
int32_t& ring_used(UNDOSTATE& state, Ring ring) {
    return ring_field(state, ring, &UNDOSTATE::undoSlotsUsed, &UNDOSTATE::redoSlotsUsed);
}
int32_t ring_capacity(const UNDOSTATE& state, Ring ring) {
    return ring_field(state, ring, &UNDOSTATE::undoCapacity, &UNDOSTATE::redoCapacity);
}

void ring_commit(UNDOSTATE& state, Ring ring) {
    const int32_t capacity = ring_capacity(state, ring);
    // Without slots there is nothing to commit, and the modulo below would divide by zero.
    if (capacity <= 0) {
        return;
    }
    int32_t& head = ring_head(state, ring);
    int32_t& used = ring_used(state, ring);
    int32_t& count = ring_count(state, ring);
    // Must precede the move of head. With capacity 3, head 2 and count 3, used becomes 3, head
    // wraps to 0 and count stays 3: the next step overwrites the oldest.
    used = std::max(used, head + 1);
    head = (head + 1) % capacity;
    count = std::min(count + 1, capacity);
}

// Takes back the newest step. The caller must make sure there is one, since count is lowered
// without a test.
void ring_step_back(UNDOSTATE& state, Ring ring) {
    int32_t& head = ring_head(state, ring);
    head = head == 0 ? ring_capacity(state, ring) - 1 : head - 1;
    --ring_count(state, ring);
}

// Position 0 is the newest step. With capacity 5, head 1 and position 2 the remainder is -2, which
// becomes slot 3. The capacity must not be 0.
int32_t ring_slot(const UNDOSTATE& state, Ring ring, int32_t position) {
    const int32_t capacity = ring_capacity(state, ring);
    const int32_t slot = (ring_head(state, ring) - position - 1) % capacity;
    return slot < 0 ? slot + capacity : slot;
}

bool slot_path(const UNDOSTATE& state, Ring ring, int32_t slot,
               std::span<char, UNDO_PATH_SIZE> out) {
    const char* base = ring == Ring::undo ? state.undoBase : state.redoBase;
    const size_t length = strnlen(base, UNDO_PATH_SIZE);
    // Three letters name 17576 slots; the 4 bytes are those letters and the terminator.
    if (slot < 0 || slot >= kLetters * kLetters * kLetters || length == 0 ||
        length + 4 > out.size()) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out.data(), base, length);
    // The slot in base 26, highest digit first: slot 28 ends in "ABC", slot 0 in "AAA".
    out[length] = static_cast<char>('A' + slot / (kLetters * kLetters));
    out[length + 1] = static_cast<char>('A' + slot % (kLetters * kLetters) / kLetters);
    out[length + 2] = static_cast<char>('A' + slot % kLetters);
    out[length + 3] = '\0';
    return true;
}

namespace {

void give_name(const char* path, char* nameOut) {
    if (nameOut != nullptr) {
        // A caller that asks for the name must supply UNDO_PATH_SIZE bytes.
        copy_text(std::span<char>(nameOut, UNDO_PATH_SIZE), path);
    }
}

} // namespace

// Does not advance the ring. The name is given even if the creation then fails, but not if the
// slot has no path.
FileHandle create_head_file(const UNDOSTATE& state, Ring ring, char* nameOut) {
    char path[UNDO_PATH_SIZE];
    if (!slot_path(state, ring, ring_head(state, ring), path)) {
        return kNoFile;
    }
    give_name(path, nameOut);
    return platform::file_create(path);
}

FileHandle open_slot_file(const UNDOSTATE& state, Ring ring, int32_t slot, uint32_t access,
                          char* nameOut) {
    char path[UNDO_PATH_SIZE];
    if (!slot_path(state, ring, slot, path)) {
        return kNoFile;
    }
    give_name(path, nameOut);
    return platform::file_open(path, access);
}

bool delete_slot_file(const UNDOSTATE& state, Ring ring, int32_t slot) {
    char path[UNDO_PATH_SIZE];
    return slot_path(state, ring, slot, path) && platform::file_delete(path);
}

// Only forgets the steps. The files and the used mark stay, so KvUndoDeleteFiles can still find
// them.
void clear_ring(UNDOSTATE& state, Ring ring) {
    ring_head(state, ring) = 0;
    ring_count(state, ring) = 0;
    if (ring == Ring::undo) {
        state.undoText[0] = '\0';
        state.currentKey = 0;
    } else {
        state.redoText[0] = '\0';
    }
}

void clear_histories(PCM* pcm) {
    if (UNDOSTATE* state = state_of(pcm)) {
        clear_ring(*state, Ring::undo);
        clear_ring(*state, Ring::redo);
    }
    // Also runs without a state; Undo and Redo are then shown as not available.
    KvUndoUpdateMenuText(pcm);
}

// The overwrite-warning switch of setting "1209", kept for all documents.
bool g_warnOverwrite = true;

} // namespace klv::undo

using namespace klv::undo;

KLVAPI int32_t KvUndoInit(PCM* pcm, uint32_t fileNumber) KLV_NOEXCEPT {
    if (pcm == nullptr) {
        return KVUNDO_MISSING;
    }
    // Allocated before the old state is freed, so running out of memory leaves the document with
    // the state it had.
    auto* state = static_cast<UNDOSTATE*>(klv::platform::global_alloc_locked(sizeof(UNDOSTATE)));
    if (state == nullptr) {
        return KVUNDO_NOMEM;
    }
    char directory[UNDO_PATH_SIZE];
    KvGetPathNameFromFilePath(pcm->tempPath, directory, sizeof directory);
    // File number 7 gives "FUNDO007.", and slot_path adds the slot letters as the extension.
    build_base(state->undoBase, directory, "FUNDO%03d.", fileNumber);
    build_base(state->redoBase, directory, "FREDO%03d.", fileNumber);
    state->undoCapacity = read_capacity({1205, 1206});
    state->redoCapacity = read_capacity({1207, 1208});
    // One switch serves all documents, so the latest initialisation decides for those already open
    // too.
    g_warnOverwrite = KvGetMetricEx(1209, 0, 1, 1) != 0;
    KvUndoFreeMultiUndo(pcm);
    pcm->undo = state;
    return KVUNDO_OK;
}

KLVAPI int32_t KvUndoFreeMultiUndo(PCM* pcm) KLV_NOEXCEPT {
    if (pcm != nullptr && pcm->undo != nullptr) {
        OldStyle& old = old_style();
        // An old-style undo of this document has to be closed while its state still exists; one of
        // another document is left open. The slot files are not deleted here.
        if (old.current != nullptr && old.current->pcm == pcm) {
            commit_current(true);
        }
        klv::platform::global_free_locked(pcm->undo);
        pcm->undo = nullptr;
    }
    return KVUNDO_OK;
}

KLVAPI int32_t KvUndoDeleteFiles(PCM* pcm, uint32_t which) KLV_NOEXCEPT {
    // Closes the open undo before its file may be deleted and before the rings are reset.
    commit_current(false);
    UNDOSTATE* state = state_of(pcm);
    if (state == nullptr) {
        return KVUNDO_OK;
    }
    for (Ring ring : {Ring::undo, Ring::redo}) {
        if ((which & (ring == Ring::undo ? 1u : 2u)) == 0) {
            continue;
        }
        // Goes by the used mark rather than the count, because steps taken back or cleared may
        // still have files.
        for (int32_t slot = 0; slot < ring_used(*state, ring); ++slot) {
            delete_slot_file(*state, ring, slot);
        }
        ring_used(*state, ring) = 0;
        clear_ring(*state, ring);
    }
    return KVUNDO_OK;
}

// slot is a slot number, not an age; ring_slot converts one to the other. Failures come back as
// KVUNDO codes in place of a handle, so callers must test for those and not for kNoFile.
KLVAPI KLVHFILE KvUndoOpenForRead(PCM* pcm, int32_t slot, int32_t redo,
                                  char* nameOut) KLV_NOEXCEPT {
    const UNDOSTATE* state = state_of(pcm);
    if (state == nullptr) {
        return KVUNDO_MISSING;
    }
    const FileHandle file = open_slot_file(*state, redo != 0 ? Ring::redo : Ring::undo, slot,
                                           klv::platform::kRead, nameOut);
    return file == kNoFile ? KVUNDO_FAILED : file;
}
