// The old-style interface: 12-byte operations translated into records of the kernel-wide
// current old-style undo, the lent undo file, the undo switches, the check before an undo is
// built, the whole-document undo and the modification counter.
#include "klv_host.h"
#include "klv_messages.h"
#include "klv_paths.h"
#include "klv_regions.h"
#include "undo/undo_internal.h"

namespace klv::undo {

namespace {

// Lets hosts that know only small fixed operations build undo files of full records.
// AddUndoOperation opens an undo with code 1, translates each later operation and appends it;
// naming and KvUndoEndOldStyleUndo then finish and close it. Alternatively the host borrows the
// file through OpenUndoFile, finds a place with SeekUndoType and writes an operation there itself,
// which flush_pending later takes back and translates. All of this shares the single OldStyle
// object, so one such undo is current at a time, whatever the document. The undo switches are bits
// of undoFlags that mean "off" when set, and CheckUndoOK consults them before an edit.
constexpr uint32_t kDefaultKey = 1023;
constexpr uint32_t kSpaceUnit = 102400;

constexpr const char* kOverwriteWarning =
    "The Undo for this edit operation will overwrite an undo buffer in your undo history. If you "
    "choose to continue, you will lose the undo information for the first editing operation "
    "performed on this file. You can increase the number of buffers used by the undo history in "
    "the preferences section. If you continue this message will not be displayed again for this "
    "file.\n\nClick OK to continue and overwrite the oldest undo in the undo history list.";

// The second button is the default, so pressing Enter cancels instead of giving up undo history.
constexpr uint32_t kQuestionStyle = KLV_MB_OKCANCEL | KLV_MB_ICONINFORMATION | KLV_MB_DEFBUTTON2;

// Record type of an operation code; -1 for codes without one.
int32_t type_of_code(uint32_t code) {
    // Indexed by operation code. Codes 5 to 8 share UNDO_ATTRIBS and are told apart later by the
    // record's param. Code 1 has no record because it opens an undo, which AddUndoOperation
    // handles before translating.
    static constexpr int32_t kTypes[] = {
        UNDO_NONE,    -1,           UNDO_REPLACE,  UNDO_INSERT,  UNDO_DELETE,
        UNDO_ATTRIBS, UNDO_ATTRIBS, UNDO_ATTRIBS,  UNDO_ATTRIBS, UNDO_SPACE,
        UNDO_SAMPLER, UNDO_REGIONS, UNDO_PLAYLIST, -1,           UNDO_SAMPLERDATA,
        UNDO_GROUP,   UNDO_DETAILS, UNDO_DISPLAY,  UNDO_EXTRA};
    return code < std::size(kTypes) ? kTypes[code] : -1;
}

// The record an operation stands for, channels being the document's channel count.
bool translate_operation(const PCM& pcm, const UNDOOP& op, UNDOREC* record) {
    const int32_t type = type_of_code(op.code);
    if (type < 0) {
        return false;
    }
    // A channel count of 0 is taken as 1 to keep the divisions below defined.
    const uint32_t channels = pcm.channels != 0 ? pcm.channels : 1;
    *record = UNDOREC{};
    record->type = static_cast<uint32_t>(type);
    // This is a copy; the cases that change it must put it back with set_record_attribs.
    AUDIOATTRIBS attribs = record_attribs(*record);
    switch (op.code) {
    case 2:
    case 3:
    case 9:
        // These codes count samples over all channels, while records count frames: in stereo,
        // value 2000 and count 1000 become param 1000 and count 500.
        record->param = op.value / channels;
        record->count = op.count / channels;
        break;
    case 4:
        // Unlike the codes above, a deletion is stored without dividing by the channels.
        record->param = op.value;
        record->count = op.count;
        break;
    case 5:
        record->param = UNDO_ATTR_LENGTH;
        record->frames = op.count / channels;
        break;
    case 6:
        record->param = UNDO_ATTR_BITS;
        attribs.bits = op.count;
        set_record_attribs(*record, attribs);
        break;
    case 7:
        record->param = UNDO_ATTR_CHANNELS;
        attribs.channels = op.count;
        set_record_attribs(*record, attribs);
        break;
    case 8:
        record->param = UNDO_ATTR_RATE;
        attribs.rate = op.count;
        set_record_attribs(*record, attribs);
        break;
    case 11:
        // The count is taken from the document as it is now and the operation's own value is
        // ignored. restore_list reads param as the number of items stored.
        record->param = static_cast<uint32_t>(edlGetCount(&pcm));
        break;
    case 12:
        record->param = static_cast<uint32_t>(plGetCount(&pcm));
        break;
    case 15:
        // The low 15 bits are the number of recipe records and the top bit becomes count. So
        // 0x8000 gives param 0 and count 1, which add_recipe_records takes as the whole document,
        // while 3 gives param 3 and count 0.
        record->param = op.value & 0x7FFFu;
        record->count = (op.value & 0x8000u) != 0 ? 1 : 0;
        break;
    default:
        break;
    }
    return true;
}

// Reopens the undo file the host was lent, by the name it is built under.
bool take_back_file(UNDOHANDLE& handle) {
    const UNDOSTATE* state = state_of(handle.pcm);
    char path[UNDO_PATH_SIZE];
    handle.file = state != nullptr && building_path(*state, path)
                      ? platform::file_open(path, platform::kReadWrite)
                      : kNoFile;
    return handle.file != kNoFile;
}

// Turns the operation the host wrote at the remembered position into its full record.
void patch_remembered(UNDOHANDLE& handle, int64_t position) {
    std::byte bytes[sizeof(UNDOOP)];
    UNDOREC record{};
    if (!seek_to(handle.file, position) || !read_exact(handle.file, bytes)) {
        handle.state |= kHandleFailed;
        return;
    }
    // The three words are code, value and count, in that order.
    const UNDOOP op{load_u32(bytes), load_u32(bytes + 4), load_u32(bytes + 8)};
    // Reading moved the file on, so it goes back to the same position and the record overwrites
    // the operation in place.
    if (!translate_operation(*handle.pcm, op, &record) || !seek_to(handle.file, position) ||
        !write_record(handle.file, record)) {
        handle.state |= kHandleFailed;
    }
}

// Halves of the free space of the disk of the undo files against the need, in one unit.
bool fits_disk(const UNDOSTATE& state, uint32_t bytes) {
    const char* where = state.undoBase;
    const uint32_t units = KvGetDiskFreeSpace(where, kSpaceUnit);
    // From 50 units (5,120,000 bytes) up, whole units are compared: with 100 units free, a need of
    // up to 50 whole units passes. Below that the comparison is in bytes and at least 5120 must be
    // free, so 20000 free bytes allow 10000.
    if (units >= 50) {
        return bytes / kSpaceUnit <= units / 2;
    }
    const uint32_t free = KvGetDiskFreeSpace(where, 0);
    return free >= 5120 && bytes <= free / 2;
}

} // namespace

OldStyle& old_style() {
    static OldStyle state;
    return state;
}

// Brings the current undo back to a state in which records can be added or the undo closed.
// Returns 1 if the file had been lent, even when taking it back failed, and 0 otherwise. Failures
// are kept in the handle as kHandleFailed.
int32_t flush_pending() {
    OldStyle& old = old_style();
    UNDOHANDLE* handle = old.current;
    if (handle == nullptr) {
        return 0;
    }
    if (!old.lent) {
        // An operation was added after the naming, so the naming is run again. The flag is cleared
        // first so that this happens once.
        if ((handle->header.flags & UNDOF_RECLASSIFY) != 0) {
            handle->header.flags &= ~UNDOF_RECLASSIFY;
            undo_finish(handle->pcm);
        }
        return 0;
    }
    old.lent = false;
    if (!take_back_file(*handle)) {
        handle->state |= kHandleFailed;
        old.position = -1;
        return 1;
    }
    // A negative position means that SeekUndoType remembered no place, so there is nothing to
    // translate.
    if (old.position < 0) {
        return 1;
    }
    patch_remembered(*handle, old.position);
    old.position = -1;
    if ((handle->state & kHandleFailed) == 0) {
        handle->header.flags &= ~UNDOF_RECLASSIFY;
        // The recipe was made for the earlier contents. It has to go before undo_finish runs, and
        // kHandleRecipe is dropped only once it is really erased.
        if (erase_recipe(handle->file) != 0) {
            handle->state |= kHandleFailed;
        } else {
            handle->state &= ~kHandleRecipe;
            undo_finish(handle->pcm);
        }
    }
    return 1;
}

void commit_current(bool flush) {
    // Without the flush, a lent file is not taken back and a postponed naming is not run before
    // closing.
    if (flush) {
        flush_pending();
    }
    if (UNDOHANDLE* handle = old_style().current) {
        KvUndoClose(handle);
    }
}

} // namespace klv::undo

using namespace klv::undo;

KLVAPI int32_t pcmSetUndoState(PCM* pcm, int32_t on) KLV_NOEXCEPT {
    if (pcm == nullptr) {
        return 0;
    }
    // Read before the change, so the caller can hand the result back later to restore the switch.
    const int32_t wasOn = (pcm->undoFlags & KV_UNDO_SWITCHED_OFF) == 0 ? 1 : 0;
    if (on != 0) {
        pcm->undoFlags &= ~KV_UNDO_SWITCHED_OFF;
    } else {
        pcm->undoFlags |= KV_UNDO_SWITCHED_OFF;
    }
    return wasOn;
}

// Copies the switch into the operation bit, which is the one CheckUndoOK and BuildTotalUndo test.
// A change made by pcmSetUndoState therefore reaches them only after this call.
KLVAPI void pcmResetOpUndo(PCM* pcm) KLV_NOEXCEPT {
    if (pcm == nullptr) {
        return;
    }
    if ((pcm->undoFlags & KV_UNDO_SWITCHED_OFF) != 0) {
        pcm->undoFlags |= KV_UNDO_OPERATION_OFF;
    } else {
        pcm->undoFlags &= ~KV_UNDO_OPERATION_OFF;
    }
}

namespace {

// The order fixes the packed form: bit 0 is the switch, bit 1 the operation, bit 2 the document.
constexpr uint32_t kStateBits[3] = {KV_UNDO_SWITCHED_OFF, KV_UNDO_OPERATION_OFF,
                                    KV_UNDO_DOCUMENT_OFF};

} // namespace

uint32_t klv::undo::get_three_bits(const PCM& pcm) {
    uint32_t bits = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        bits |= (pcm.undoFlags & kStateBits[i]) != 0 ? 1u << i : 0u;
    }
    return bits;
}

namespace {

// Other flags in undoFlags, such as KV_UNDO_HOST_OFF, keep their value.
void put_three_bits(PCM& pcm, uint32_t bits) {
    for (uint32_t i = 0; i < 3; ++i) {
        pcm.undoFlags = (bits & (1u << i)) != 0 ? pcm.undoFlags | kStateBits[i]
                                                : pcm.undoFlags & ~kStateBits[i];
    }
}

} // namespace

KLVAPI int32_t XXXPcmSetUndoState(PCM* pcm, int32_t on) KLV_NOEXCEPT {
    if (pcm == nullptr) {
        return 0;
    }
    uint32_t bits = get_three_bits(*pcm);
    const int32_t wasOn = (bits & 1u) == 0 ? 1 : 0;
    bits = on != 0 ? bits & ~1u : bits | 1u;
    put_three_bits(*pcm, bits);
    return wasOn;
}

KLVAPI void XXXPcmResetOpUndo(PCM* pcm) KLV_NOEXCEPT {
    if (pcm == nullptr) {
        return;
    }
    uint32_t bits = get_three_bits(*pcm);
    // Bit 0 is copied into bit 1 and bit 2 stays: 5 becomes 7, and 6 becomes 4.
    bits = (bits & 1u) != 0 ? bits | 2u : bits & ~2u;
    put_three_bits(*pcm, bits);
}

// Returns 0 when an undo can be built, 1 when the edit goes on without one and 2 when the user
// cancelled.
KLVAPI int32_t CheckUndoOK(PCM* pcm, uint32_t bytes) KLV_NOEXCEPT {
    if (pcm == nullptr || (pcm->undoFlags & (KV_UNDO_DOCUMENT_OFF | KV_UNDO_HOST_OFF)) != 0) {
        return 1;
    }
    // An edit without an undo leaves the older undo files describing a different document, so both
    // histories are emptied.
    if ((pcm->undoFlags & KV_UNDO_OPERATION_OFF) != 0) {
        clear_histories(pcm);
        return 1;
    }
    UNDOSTATE* state = state_of(pcm);
    if (state == nullptr || state->undoCapacity == 0) {
        return 1;
    }
    if (!fits_disk(*state, bytes)) {
        if (KvMsgBoxId(0, 0, kQuestionStyle, 5021) == KLV_IDCANCEL) {
            return 2;
        }
        clear_histories(pcm);
        return 1;
    }
    // Asked only when the ring is full and the next undo replaces the oldest. With a single slot
    // that is the normal course, so no question is asked. The flag is set after OK only; a
    // cancelled edit brings the question again.
    if (g_warnOverwrite && (state->flags & 0x2u) == 0 && state->undoCapacity != 1 &&
        state->undoCount == state->undoCapacity) {
        if (KvMsgBox(0, kQuestionStyle, "%s", kOverwriteWarning) == KLV_IDCANCEL) {
            return 2;
        }
        state->flags |= 0x2u;
    }
    return 0;
}

KLVAPI int32_t AddUndoOperation(PCM* pcm, const UNDOOP* operation, uint32_t,
                                ProgressProc progress) KLV_NOEXCEPT {
    if (operation == nullptr) {
        return KVUNDO_MISSING;
    }
    flush_pending();
    OldStyle& old = old_style();
    if (operation->code == 1) {
        // The undo still open is closed first, since there is room for just one; flush_pending has
        // already run above.
        commit_current(false);
        const UNDOSTATE* state = state_of(pcm);
        if (state == nullptr || state->undoCapacity == 0) {
            return KVUNDO_OFF;
        }
        UNDOHANDLE* handle = nullptr;
        const uint32_t key = operation->value != 0 ? operation->value : kDefaultKey;
        const int32_t result =
            KvUndoOpen(&handle, pcm, key, kUnknownFunction, kUnknownFunction, UNDOF_OLDSTYLE);
        old.current = result == 0 ? handle : nullptr;
        return result;
    }
    UNDOHANDLE* handle = old.current;
    // With no undo open, for instance after a failed opening, operations are dropped and reported
    // as done.
    if (handle == nullptr) {
        return KVUNDO_OK;
    }
    if ((handle->header.flags & (UNDOF_SINGLE_RANGE | UNDOF_PLAYABLE)) != 0 &&
        (handle->header.flags & UNDOF_RECLASSIFY) == 0) {
        // Named already: the recipe the naming appended goes now, so that what follows is
        // written with its data; the naming runs again before the undo is committed.
        handle->header.flags |= UNDOF_RECLASSIFY;
        if (erase_recipe(handle->file) != 0) {
            handle->state |= kHandleFailed;
        }
        handle->state &= ~kHandleRecipe;
    }
    UNDOREC record{};
    // The channels come from the document the undo was opened for, not from pcm, which matters
    // only to code 1.
    if (!translate_operation(*handle->pcm, *operation, &record)) {
        return KVUNDO_FAILED;
    }
    if ((handle->state & kHandleFailed) != 0) {
        return KVUNDO_FAILED;
    }
    return KvUndoAdd(handle, progress, &record, nullptr);
}

KLVAPI KLVHFILE OpenUndoFile(PCM*) KLV_NOEXCEPT {
    OldStyle& old = old_style();
    // An undo already lent is taken back first, so what the host wrote is translated before the
    // file is lent again.
    if (old.current == nullptr || old.lent) {
        flush_pending();
        if (old.current == nullptr) {
            return KLV_HFILE_ERROR;
        }
    }
    if (!seek_to(old.current->file, UNDO_HEADER_SIZE)) {
        return KLV_HFILE_ERROR;
    }
    // flush_pending does not go on with this handle: it opens the file again by its path and
    // replaces handle->file.
    old.lent = true;
    return old.current->file;
}

KLVAPI int32_t SeekUndoType(KLVHFILE file, uint32_t code) KLV_NOEXCEPT {
    const int32_t type = type_of_code(code);
    // The group record starts the recipe, which is not for the host to rewrite, so code 15 is
    // refused here.
    if (type < 0 || code == 15) {
        return KVUNDO_FAILED;
    }
    const int32_t result = KvUndoSeekType(file, static_cast<uint32_t>(type));
    // The host writes its 12-byte operation at this place; patch_remembered later turns it into a
    // record.
    old_style().position = file_position(file);
    return result;
}

KLVAPI int32_t KvUndoEndOldStyleUndo(PCM*) KLV_NOEXCEPT {
    commit_current(true);
    return KVUNDO_OK;
}

KLVAPI int32_t ClearUndoBuffer(PCM* pcm) KLV_NOEXCEPT {
    // 3 selects both rings: bit 1 is undo and bit 2 is redo.
    return KvUndoDeleteFiles(pcm, 3);
}

KLVAPI int32_t HandleUndoError(PCM* pcm, int32_t code) KLV_NOEXCEPT {
    return KvUndoErrorHandler(pcm, code);
}

// Saves the whole contents as one undo. Returns -1 only if the error handler answered 2; other
// failures give 0, so the caller's edit goes on without this undo.
KLVAPI int32_t BuildTotalUndo(PCM* pcm, const char* name, ProgressProc progress) KLV_NOEXCEPT {
    if (pcm == nullptr || (pcm->undoFlags & KV_UNDO_OPERATION_OFF) != 0) {
        return 0;
    }
    const auto step = [&](UNDOOP op, ProgressProc p) {
        const int32_t result = AddUndoOperation(pcm, &op, 0, p);
        return result == 0 ? 0 : HandleUndoError(pcm, result) == 2 ? -1 : 1;
    };
    const uint32_t samples = pcm->samples;
    // The value 0 makes AddUndoOperation use kDefaultKey.
    int32_t outcome = step(UNDOOP{1, 0, 0}, nullptr);
    if (outcome == 0 && samples != 0) {
        outcome = step(UNDOOP{2, 0, samples}, progress);
    }
    if (outcome != 0) {
        return outcome < 0 ? -1 : 0;
    }
    const UNDOOP length{5, 0, samples};
    // The top bit marks a whole-document undo, so its redo is made from the document's contents at
    // that time and needs no recipe records.
    const UNDOOP group{15, 0x8000u, 0};
    AddUndoOperation(pcm, &length, 0, nullptr);
    AddUndoOperation(pcm, &group, 0, nullptr);
    KvSetUndoTextExt(pcm, name, nullptr);
    KvUndoEndOldStyleUndo(pcm);
    return 0;
}

KLVAPI uint32_t AdjustModifyCount(PCM* pcm, int32_t delta) KLV_NOEXCEPT {
    if (pcm == nullptr) {
        return 0;
    }
    // Unsigned wrap-around makes negative steps work: a count of 3 with delta -1 gives 2.
    pcm->modifyCount += static_cast<uint32_t>(delta);
    return pcm->modifyCount;
}
