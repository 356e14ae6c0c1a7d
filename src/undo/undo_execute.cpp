// KvUndoExecute: takes the newest entry off a ring, saves a redo first when undoing, then
// carries out the file's records in order.
#include <algorithm>
#include <cstring>

#include "klv_details.h"
#include "klv_document.h"
#include "klv_edit.h"
#include "klv_peak.h"
#include "klv_regions.h"
#include "platform/heap.h"
#include "undo/undo_execute.h"

namespace klv::undo {

namespace {

// What one pass over the file shares between records. The flags gather what was restored, for the
// caller of KvUndoExecute, and adjustPeaks puts off the peak update until the last record is done.
struct Run {
    PCM* pcm;
    FileHandle file;
    uint32_t flags = 0;
    void* view;
    ProgressProc progress;
    bool adjustPeaks = false;
    int64_t failedAt = -1; // the record that failed, counted as MovingRecords counts
    bool touched = false;  // the failed record changed the document's frames
};

// Runs body on a stream opened for writing at frame first and closes the stream on return. A
// failed opening skips body, and either code is translated on the way out.
template <typename Body> int32_t with_write_stream(Run& run, uint32_t first, Body body) {
    edit::StreamPtr stream;
    const int32_t result = open_stream_at(run.pcm, KV_STREAM_READWRITE, first, stream);
    return translate_code(result == 0 ? body(stream.get()) : result);
}

// A record whose data has nowhere to go is passed over.
int32_t skip_data(const Run& run, const UNDOREC& record) {
    // The file is read straight through, so data that is not used must still be passed, or the
    // next record would be read from the middle of it.
    return skip_bytes(run.file, record.dataSize) ? KVUNDO_OK : KVUNDO_FAILED;
}

// Starts from the present format and replaces only the fields named in param, so a record can
// restore the rate and leave the rest alone.
int32_t do_attribs(Run& run, const UNDOREC& record) {
    PCM* pcm = run.pcm;
    AUDIOATTRIBS before{};
    KvAudio_GetAttribs(pcm, &before, sizeof before, 0);
    AUDIOATTRIBS after = before;
    const AUDIOATTRIBS stored = record_attribs(record);
    if ((record.param & UNDO_ATTR_RATE) != 0) {
        after.rate = stored.rate;
    }
    if ((record.param & UNDO_ATTR_CHANNELS) != 0) {
        after.channels = stored.channels;
    }
    if ((record.param & UNDO_ATTR_BITS) != 0) {
        after.bits = stored.bits;
    }
    if ((record.param & UNDO_ATTR_LENGTH) != 0) {
        KvAudio_SetChannelLength(pcm, record.frames);
        run.flags |= UNDO_DID_ATTRIBS;
    }
    KvAudio_SetAttribs(pcm, &after, 0);
    // The flag reports a real change of format, while a restored length sets it above without
    // comparing.
    if (after.rate != before.rate || after.channels != before.channels ||
        after.bits != before.bits) {
        run.flags |= UNDO_DID_ATTRIBS;
    }
    if ((record.param & (UNDO_ATTR_CHANNELS | UNDO_ATTR_LENGTH)) != 0) {
        run.adjustPeaks = true;
    }
    return KVUNDO_OK;
}

int32_t do_view(Run& run, const UNDOREC& record) {
    // The caller may pass no buffer for the view; the record is then skipped and UNDO_DID_VIEW
    // stays unset.
    if (run.view == nullptr) {
        return skip_data(run, record);
    }
    uint32_t values[UNDO_VIEW_WORDS];
    if (!read_words(run.file, values)) {
        return KVUNDO_FAILED;
    }
    std::memcpy(run.view, values, sizeof values);
    run.flags |= UNDO_DID_VIEW;
    return KVUNDO_OK;
}

int32_t do_sampler(Run& run, const UNDOREC& record) {
    run.flags |= UNDO_DID_SAMPLER;
    auto* sampler = static_cast<SAMPLER*>(run.pcm->sampler);
    // An empty record means there was no sampler when the undo was built. A sampler that exists
    // now is left as it is, though the flag is set all the same.
    if (sampler == nullptr || record.dataSize == 0) {
        return skip_data(run, record);
    }
    uint32_t words[UNDO_SAMPLER_SIZE / 4];
    if (!read_words(run.file, words)) {
        return KVUNDO_FAILED;
    }
    std::memcpy(sampler, words, sizeof words);
    return KVUNDO_OK;
}

int32_t do_sampler_data(Run& run, const UNDOREC& record) {
    // The block is brought to the stored size before the read. With no block afterwards the span
    // is empty, so nothing is read through a null pointer.
    if (SamplerSpecificReAlloc(run.pcm, record.dataSize) != 0) {
        return KVUNDO_FAILED;
    }
    run.flags |= UNDO_DID_SAMPLERDATA;
    return read_exact(run.file, std::span(static_cast<std::byte*>(run.pcm->samplerData),
                                          run.pcm->samplerData != nullptr ? record.dataSize : 0))
               ? KVUNDO_OK
               : KVUNDO_FAILED;
}

int32_t do_details(Run& run, const UNDOREC& record) {
    auto* details = static_cast<TEXTDETAILS*>(run.pcm->details);
    if (details == nullptr) {
        return skip_data(run, record);
    }
    // The file holds just the slots that had text, so all are emptied first. Otherwise a text
    // added since the undo was built would survive it.
    for (int32_t slot = 0; slot < KLV_DETAILS_SLOTS; ++slot) {
        details_SetTextIDX(details, slot, nullptr);
    }
    run.flags |= UNDO_DID_DETAILS;
    for (uint32_t i = 0; i < record.param; ++i) {
        uint32_t slot = 0;
        uint32_t length = 0;
        if (!read_u32(run.file, &slot) || !read_u32(run.file, &length)) {
            return KVUNDO_FAILED;
        }
        // One byte more than stored, for the terminator that write_details leaves out.
        auto text = platform::mem_make<char>(size_t{length} + 1);
        if (text == nullptr) {
            return KVUNDO_NOMEM;
        }
        if (!read_exact(run.file, std::as_writable_bytes(std::span(text.get(), length)))) {
            return KVUNDO_FAILED;
        }
        if (details_SetTextIDX(details, static_cast<int32_t>(slot), text.get()) != 0) {
            return KVUNDO_NOMEM;
        }
    }
    return KVUNDO_OK;
}

int32_t do_display(Run& run, const UNDOREC& record) {
    auto* list = static_cast<DISPLAYLIST*>(run.pcm->displayList);
    if (list == nullptr) {
        return skip_data(run, record);
    }
    run.flags |= UNDO_DID_DISPLAY;
    // No data means there was no KLV_CF_DIB item when the record was written, so the present one
    // is cleared.
    if (record.dataSize == 0) {
        displist_SetItem(list, KLV_CF_DIB, 0, nullptr);
        return KVUNDO_OK;
    }
    uint32_t format = 0;
    uint32_t size = 0;
    if (!read_u32(run.file, &format) || !read_u32(run.file, &size)) {
        return KVUNDO_FAILED;
    }
    // At least one byte is asked for, so an item of size 0 still has a block to point at. The
    // stored format is read only to get past it; the item is set as KLV_CF_DIB.
    auto data = platform::mem_make<std::byte>(std::max<size_t>(size, 1));
    if (data == nullptr) {
        return KVUNDO_NOMEM;
    }
    if (!read_exact(run.file, std::span(data.get(), size))) {
        return KVUNDO_FAILED;
    }
    return displist_SetItem(list, KLV_CF_DIB, size, data.get()) == -2 ? KVUNDO_NOMEM : KVUNDO_OK;
}

// An empty record sets the flag but leaves the present attachment alone.
int32_t do_extra(Run& run, const UNDOREC& record) {
    run.flags |= UNDO_DID_EXTRA;
    if (record.dataSize == 0) {
        return KVUNDO_OK;
    }
    uint32_t size = 0;
    if (!read_u32(run.file, &size)) {
        return KVUNDO_FAILED;
    }
    void* block = platform::global_alloc_locked(size);
    if (block == nullptr) {
        return KVUNDO_NOMEM;
    }
    // The new block is filled completely before the old one is touched, so a failed read costs the
    // document nothing.
    if (!read_exact(run.file, std::span(static_cast<std::byte*>(block), size))) {
        platform::global_free_locked(block);
        return KVUNDO_FAILED;
    }
    // The attachment takes over the new block and the old one is freed. Without an attachment
    // nobody would own the new block, so it is freed instead.
    if (auto* attachment = static_cast<UNDOATTACHMENT*>(run.pcm->attachment)) {
        platform::global_free_locked(attachment->block);
        attachment->block = block;
    } else {
        platform::global_free_locked(block);
    }
    return KVUNDO_OK;
}

// A space record stands for silence: the gap the space operation opens keeps the frames that
// were there, so those are silenced too (frames beyond the old end are silent already).
int32_t insert_silence(Run& run, const UNDOREC& record) {
    PCM* pcm = run.pcm;
    // The length is taken before the gap is opened, because the operation changes it and the old
    // end is needed below.
    const uint32_t length = pcm->frames;
    const int32_t result = translate_code(InsertSpaceInTmpFile(
        pcm, pcm->channels * record.param, pcm->channels * record.count, run.progress));
    if (result != KVUNDO_OK || record.param >= length) {
        return result;
    }
    // With 1000 frames, a gap of 300 at 900 still holds the 100 frames that stood there, so 100
    // are silenced. The test above has ruled out a gap at or past the old end, where the
    // subtraction would wrap.
    const uint32_t kept = std::min(record.count, length - record.param);
    return with_write_stream(run, record.param, [&](AUDIOSTREAM* stream) {
        return silence_samples(stream, kept, run.progress);
    });
}

// Carries out one record and leaves the file position at the next one. The early returns for a
// count of 0 read nothing, which is right because the check lets such records have no data.
int32_t do_record(Run& run, const UNDOREC& record) {
    PCM* pcm = run.pcm;
    switch (record.type) {
    case UNDO_NONE:
        return skip_data(run, record);
    case UNDO_REPLACE:
        if (record.count == 0) {
            return KVUNDO_OK;
        }
        run.flags |= UNDO_DID_SAMPLES;
        return with_write_stream(run, record.param, [&](AUDIOSTREAM* stream) {
            return overwrite_samples(stream, run.file, record.count, run.progress);
        });
    case UNDO_INSERT:
        if (record.count == 0) {
            return KVUNDO_OK;
        }
        run.flags |= UNDO_DID_SAMPLES;
        return with_write_stream(run, record.param, [&](AUDIOSTREAM* stream) {
            // insert_samples gets touched itself, so that a failure before it changes the
            // document's frames can be told from a later one.
            return insert_samples(stream, record.param, run.file, record.count, run.progress,
                                  &run.touched);
        });
    case UNDO_DELETE:
        if (record.count == 0) {
            return KVUNDO_OK;
        }
        run.flags |= UNDO_DID_SAMPLES;
        // Set before the call, so that a delete which fails counts as having moved frames, however
        // far it got. The same goes for the space record below.
        run.touched = true;
        // The last frame is inclusive: 50 frames at 100 are cut as 100 to 149. The count is not 0
        // here, so the end never lies before the start.
        return translate_code(CutFromTmpFile(pcm, record.param, record.param + record.count - 1,
                                             KV_CUT_DELETE, run.progress));
    case UNDO_SPACE:
        if (record.count == 0) {
            return KVUNDO_OK;
        }
        run.flags |= UNDO_DID_SAMPLES;
        run.touched = true;
        return insert_silence(run, record);
    case UNDO_ATTRIBS:
        return do_attribs(run, record);
    case UNDO_REGIONS:
    case UNDO_PLAYLIST: {
        void*& slot = record.type == UNDO_REGIONS ? pcm->editList : pcm->playList;
        const int32_t result = restore_list(run.file, record, slot);
        // The flag depends on there being a list after the restore, not on the record alone.
        if (result == 0 && slot != nullptr) {
            run.flags |= record.type == UNDO_REGIONS ? UNDO_DID_REGIONS : UNDO_DID_PLAYLIST;
        }
        return result;
    }
    case UNDO_VIEW:
        return do_view(run, record);
    case UNDO_SAMPLER:
        return do_sampler(run, record);
    case UNDO_SAMPLERDATA:
        return do_sampler_data(run, record);
    case UNDO_GROUP:
        // The recipes belong to the group and are passed over here, so run_records never sees them
        // as records of their own.
        for (uint32_t i = 0; i < record.param; ++i) {
            UNDOREC recipe{};
            if (!skip_record(run.file, &recipe)) {
                return KVUNDO_FAILED;
            }
        }
        return KVUNDO_OK;
    case UNDO_DETAILS:
        return do_details(run, record);
    case UNDO_DISPLAY:
        return do_display(run, record);
    case UNDO_EXTRA:
        return do_extra(run, record);
    default:
        return KVUNDO_FAILED;
    }
}

// Runs the records in file order until no further one can be read. A group counts as one in the
// ordinal, whatever number of recipes it has.
int32_t run_records(Run& run) {
    if (!seek_to(run.file, UNDO_HEADER_SIZE)) {
        return KVUNDO_FAILED;
    }
    int64_t ordinal = 0;
    for (UNDOREC record{}; read_record(run.file, &record); ++ordinal) {
        // Cleared for each record, since partial_outcome asks about the failed one and not about
        // those before it.
        run.touched = false;
        if (const int32_t result = do_record(run, record); result != 0) {
            run.failedAt = ordinal;
            return result;
        }
    }
    return KVUNDO_OK;
}

// What a step that failed part-way leaves.
enum class Partial {
    retry,    // no frames were moved yet: what was done is done again harmlessly
    finished, // every frame move was done: the step is as good as carried out
    unknown,  // frames were moved and some moves are missing
};

// Judges by where the failure fell among the records that move frames. With first 2 and last 5, a
// failure at 1, or at 2 before anything changed, gives retry; at 2 after a change, or at 3 to 5,
// unknown; at 6, finished. A first below 0 means that no record moves frames.
Partial partial_outcome(const MovingRecords& moving, const Run& run) {
    if (moving.first < 0 || run.failedAt < moving.first ||
        (run.failedAt == moving.first && !run.touched)) {
        return Partial::retry;
    }
    return run.failedAt > moving.last ? Partial::finished : Partial::unknown;
}

// One header serves both calls, because the undo name has been used before the second enumeration
// fills it again.
void refresh_items(PCM* pcm) {
    UNDOHEADER header{};
    set_undo_item(pcm, KvUndoEnum(pcm, 1, 0, &header) == 0 ? header.name : nullptr);
    set_redo_item(pcm, KvUndoEnum(pcm, 3, 0, &header) == 0 ? header.name : nullptr);
}

// Puts the rings where the failed step leaves the document (see Partial).
void settle_failure(PCM* pcm, UNDOSTATE& state, bool redo, bool redoBuilt, int32_t slot,
                    Partial outcome) {
    // The redo just built leads from the undone document back to the present one, so it is kept
    // only if the undo in effect took place.
    if (redoBuilt && outcome != Partial::finished) {
        ring_step_back(state, Ring::redo); // the redo written for this undo goes
        delete_slot_file(state, Ring::redo, state.redoHead);
    }
    switch (outcome) {
    case Partial::retry:
        // The caller has already moved the rings: a redo took its entry off one ring and put one
        // on the other, and both moves are reversed. An undo took off one entry, which is put
        // back.
        if (redo) {
            ring_commit(state, Ring::redo);
            ring_step_back(state, Ring::undo);
        } else {
            ring_commit(state, Ring::undo);
        }
        break;
    case Partial::finished:
        // The rings already stand as after a success, so only the file of the used redo entry
        // remains to be deleted.
        if (redo) {
            delete_slot_file(state, Ring::redo, slot);
        }
        break;
    case Partial::unknown:
        if (redo) {
            delete_slot_file(state, Ring::redo, slot);
        }
        // The saved positions of the other entries no longer fit a document whose frames are
        // partly moved, so both histories go.
        clear_histories(pcm);
        break;
    }
    refresh_items(pcm);
}

// Brings selection and cursor back inside a document that may have become shorter, and sets them
// only if something changed.
void clamp_selection(PCM* pcm) {
    AUDIOSELECTION selection{};
    KvAudio_GetSelection(pcm, &selection, sizeof selection, 0);
    const uint32_t length = pcm->frames;
    bool clamped = false;
    // The sum is 64-bit so that it cannot wrap. In a document of 1000 frames, 300 selected at 900
    // become 100, while a selection starting at 1200 is dropped.
    if (selection.length != 0 && uint64_t{selection.start} + selection.length > length) {
        if (selection.start >= length) {
            selection.start = 0;
            selection.length = 0;
        } else {
            selection.length = length - selection.start;
        }
        clamped = true;
    }
    // A cursor equal to the length is allowed; it stands behind the last frame.
    if (selection.cursor > length) {
        selection.cursor = length;
        clamped = true;
    }
    if (clamped) {
        KvAudio_SetSelection(pcm, &selection, 0);
    }
}

} // namespace

} // namespace klv::undo

using namespace klv::undo;

// Bit 0 of mode chooses redo. The order matters: the file is checked whole before anything
// changes, then the redo is built while the document still has what the undo will replace, and
// only then are the records carried out.
KLVAPI int32_t KvUndoExecute(PCM* pcm, uint32_t mode, uint32_t* resultFlags, void* viewBuffer,
                             ProgressProc progress) KLV_NOEXCEPT {
    commit_current(false);
    UNDOSTATE* state = state_of(pcm);
    const bool redo = (mode & 1u) != 0;
    const Ring ring = redo ? Ring::redo : Ring::undo;
    if (state == nullptr || ring_count(*state, ring) <= 0) {
        return KVUNDO_FAILED;
    }
    // Stepping back makes the newest entry the head, which gives its slot. The refusals below
    // commit again, which puts the head back where it was.
    ring_step_back(*state, ring);
    const int32_t slot = ring_head(*state, ring);
    klv::platform::File file(open_slot_file(*state, ring, slot, klv::platform::kRead));
    if (!file) {
        ring_commit(*state, ring); // the entry stays, to be tried again
        return KVUNDO_FAILED;
    }
    MovingRecords moving;
    if (validate_file(file.get(), *pcm, &moving) != KVUNDO_OK) {
        ring_commit(*state, ring); // refused: the entry stays where it was
        return KVUNDO_DAMAGED;
    }
    bool redoBuilt = false;
    // A redo writes no new undo file. The undo left its own file in that slot, so moving the ring
    // forward again is enough to make it an entry.
    if (redo) {
        ring_commit(*state, Ring::undo);
    } else if (state->redoCapacity != 0) {
        // Failing to build the redo does not stop the undo. Older redo entries are dropped then,
        // because they follow on from a state that can no longer be reached by redoing.
        redoBuilt = build_redo(pcm, file.get(), progress) == KVUNDO_OK;
        if (!redoBuilt) {
            clear_ring(*state, Ring::redo);
        }
    }
    if (resultFlags != nullptr) {
        *resultFlags = 0;
    }
    UNDOHEADER header{};
    Run run{pcm, file.get(), 0, viewBuffer, progress};
    // The position may be anywhere after the earlier reads, so it is set to the start before the
    // header is read.
    const int32_t result = seek_to(file.get(), 0) && read_header(file.get(), &header)
                               ? run_records(run)
                               : KVUNDO_FAILED;
    if (resultFlags != nullptr) {
        *resultFlags = run.flags;
    }
    // Closed here because both the failure path and the end of this function may delete the slot's
    // file.
    file.reset();
    state->currentKey = 0;
    if (result != KVUNDO_OK) {
        // The flags handed to the caller above include what was restored before the failure.
        settle_failure(pcm, *state, redo, redoBuilt, slot, partial_outcome(moving, run));
        return result;
    }
    // Done once after the last record, when channels and length have their final values.
    if (run.adjustPeaks) {
        KvPeak_ChangeAttribs(pcm);
    }
    clamp_selection(pcm);
    refresh_items(pcm);
    if (redo) {
        // A used redo file has no further purpose. An undone file is kept for a later redo to put
        // back on the ring, unless redo is off, when nothing would return to that slot.
        delete_slot_file(*state, Ring::redo, slot);
    } else if (state->redoCapacity == 0) {
        delete_slot_file(*state, Ring::undo, slot);
    }
    return KVUNDO_OK;
}
