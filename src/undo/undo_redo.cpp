// Writing the redo file of an undo from the recipe its group record starts.
#include "undo/undo_execute.h"

namespace klv::undo {

namespace {

// Builds the file that can repeat an edit after it is undone. build_redo creates the file at the
// head of the redo ring, takes over the undo's header and writes the start records; the recipe
// then says which parts of the present document to save. It must run before the undo changes the
// document. The slot is committed only after the file is complete.
int32_t add_recipe_records(UNDOHANDLE& redo, FileHandle undoFile, ProgressProc progress) {
    if (!seek_to(undoFile, UNDO_HEADER_SIZE) || KvUndoSeekType(undoFile, UNDO_GROUP) != 0) {
        return KVUNDO_NORECIPE;
    }
    UNDOREC group{};
    if (!read_record(undoFile, &group)) {
        return KVUNDO_FAILED;
    }
    PCM* pcm = redo.pcm;
    // For a whole-document undo, everything the document holds now is saved, along with its
    // present length.
    if (group.count == 1) {
        UNDOREC length = make_record(UNDO_ATTRIBS, UNDO_ATTR_LENGTH, 0);
        length.frames = pcm->frames;
        const UNDOREC records[] = {make_record(UNDO_REPLACE, 0, pcm->frames), length};
        return add_records(&redo, progress, records);
    }
    for (uint32_t i = 0; i < group.param; ++i) {
        UNDOREC record{};
        if (!read_record(undoFile, &record)) {
            return KVUNDO_FAILED;
        }
        if (const int32_t result = KvUndoAdd(&redo, progress, &record, nullptr); result != 0) {
            return result;
        }
    }
    return KVUNDO_OK;
}

} // namespace

int32_t build_redo(PCM* pcm, FileHandle undoFile, ProgressProc progress) {
    // The document must have an undo state; it is not tested here.
    UNDOSTATE& state = *state_of(pcm);
    char path[UNDO_PATH_SIZE];
    UNDOHANDLE redo{};
    redo.pcm = pcm;
    redo.file = create_head_file(state, Ring::redo, path);
    if (redo.file == kNoFile) {
        set_redo_item(pcm, nullptr);
        return KVUNDO_FAILED;
    }
    int32_t result =
        seek_to(undoFile, 0) && read_header(undoFile, &redo.header) ? KVUNDO_OK : KVUNDO_FAILED;
    // Playable is a property of each direction, so the undo's own flag is replaced by the one
    // recorded for redo.
    redo.header.flags &= ~UNDOF_PLAYABLE;
    if ((redo.header.flags & UNDOF_REDO_PLAYABLE) != 0) {
        redo.header.flags |= UNDOF_PLAYABLE;
    }
    if (result == 0) {
        result = write_start_records(&redo);
    }
    if (result == 0) {
        result = add_recipe_records(redo, undoFile, progress);
    }
    if (result == 0 && (redo.state & kHandleFailed) != 0) {
        result = KVUNDO_FAILED;
    }
    platform::file_close(redo.file);
    if (result != 0) {
        set_redo_item(pcm, nullptr);
        // The ring head has not moved, so the next redo uses this slot again.
        platform::file_delete(path);
        return result;
    }
    set_redo_item(pcm, redo.header.name);
    ring_commit(state, Ring::redo);
    return KVUNDO_OK;
}

} // namespace klv::undo
