/*
 * Builds the undo of an edit before the edit runs, and replays the history for undo and redo.
 * UndoStep::open adds its records to a kernel handle in a fixed order, and the destructor closes
 * that handle, so the object has to live until the edit is done. do_undo and do_redo both go
 * through execute, which keeps the session's count of sample changes in step.
 */
#include "edit_undo.h"

#include "edit_handlers.h"

namespace kalvora {
namespace {

UNDOREC record_of(uint32_t type, uint32_t param, uint32_t count) {
    UNDOREC record{};
    record.type = type;
    record.param = param;
    record.count = count;
    return record;
}

// The frames of samples the records save, in bytes.
uint32_t saved_bytes(const PCM* pcm, std::initializer_list<UndoRange> undo) {
    // Summed in 64 bits and capped, so a huge edit asks for the most room rather than for a small
    // wrapped number. A sample takes 2 bytes: 44100 stereo frames need 176400.
    uint64_t bytes = 0;
    for (const UndoRange& range : undo) {
        if (range.type == UNDO_REPLACE || range.type == UNDO_INSERT) {
            bytes += static_cast<uint64_t>(range.count) * pcm->channels * 2;
        }
    }
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

Status undo_failure(EditSession& session, const char* call, int32_t code) {
    // The undo calls have a cancel code of their own; it is turned into the general one so that
    // kernel_status reports an interrupt.
    if (code == KVUNDO_CANCELLED) {
        return kernel_status(session, call, KVERR_CANCELLED);
    }
    return failure(kExitFailure, {}, kernel_failure(call, code, *session.messages));
}

// Undo (redo false) or redo the newest entry of its history.
Status execute(EditSession& session, bool redo) {
    PCM* pcm = session.pcm;
    int32_t count = 0;
    // The two calls number the histories differently: redo is 2 here but 1 for KvUndoExecute.
    KvUndoEnum(pcm, redo ? 2 : 0, 0, &count);
    if (count <= 0) {
        return command_error(redo ? "there is nothing to redo" : "there is nothing to undo");
    }
    uint32_t flags = 0;
    const int32_t result =
        KvUndoExecute(pcm, redo ? 1 : 0, &flags, nullptr, KernelProgress::report);
    if (result != 0) {
        return undo_failure(session, "KvUndoExecute", result);
    }
    if ((flags & (UNDO_DID_SAMPLES | UNDO_DID_ATTRIBS)) != 0) {
        session.sampleChanges += redo ? 1 : -1;
    }
    // The document may be shorter now, so the cursor is brought back inside it.
    set_cursor(pcm, pcm->cursor);
    return {};
}

} // namespace

UndoStep::~UndoStep() {
    if (handle_ != nullptr) {
        KvUndoClose(handle_);
    }
}

Status UndoStep::open(EditSession& session, const char* name, std::initializer_list<UndoRange> undo,
                      std::initializer_list<UndoRange> recipe, bool wholeDocument) {
    PCM* pcm = session.pcm;
    const int32_t check = CheckUndoOK(pcm, saved_bytes(pcm, undo));
    if (check == 1) {
        return {}; // the edit goes on without an undo
    }
    if (check != 0) {
        return failure(kExitFailure, {},
                       "abandoned for lack of room for its undo: " + session.messages->take());
    }
    int32_t result = KvUndoOpen(&handle_, pcm, 0, name, nullptr, 0);
    // The first failure stays in result and makes the remaining steps do nothing, so one check at
    // the end covers them all.
    for (const UndoRange& range : undo) {
        if (result == 0) {
            const UNDOREC record = record_of(range.type, range.first, range.count);
            result = KvUndoAdd(handle_, KernelProgress::report, &record, nullptr);
        }
    }
    if (result == 0 && wholeDocument) {
        UNDOREC length = record_of(UNDO_ATTRIBS, UNDO_ATTR_LENGTH, 0);
        // The attributes are written over the record from its count field on, so the layout there
        // has to match AUDIOATTRIBS.
        KvAudio_GetAttribs(pcm, reinterpret_cast<AUDIOATTRIBS*>(&length.count),
                           sizeof(AUDIOATTRIBS), 0);
        length.frames = pcm->frames;
        result = KvUndoAdd(handle_, nullptr, &length, nullptr);
    }
    if (result == 0) {
        // Announces the recipe and so stands between the undo records and the recipe's own: two
        // recipe records give param 2 and count 0, the whole document gives 0 and 1.
        UNDOREC group =
            record_of(UNDO_GROUP, wholeDocument ? 0 : static_cast<uint32_t>(recipe.size()),
                      wholeDocument ? 1 : 0);
        result = KvUndoAdd(handle_, nullptr, &group, nullptr);
    }
    for (const UndoRange& range : recipe) {
        if (result == 0 && !wholeDocument) {
            const UNDOREC record = record_of(range.type, range.first, range.count);
            result = KvUndoAdd(handle_, nullptr, &record, nullptr);
        }
    }
    if (result != 0) {
        if (handle_ != nullptr) {
            KvUndoClose(handle_); // marked failed: its file is deleted
            // Cleared so that the destructor does not close it again.
            handle_ = nullptr;
        }
        return undo_failure(session, "KvUndoAdd", result);
    }
    return {};
}

Status do_undo(EditSession& session, CommandArgs) {
    return execute(session, false);
}

Status do_redo(EditSession& session, CommandArgs) {
    return execute(session, true);
}

} // namespace kalvora
