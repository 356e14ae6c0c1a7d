// Carrying out undo and redo files.
#pragma once

#include "undo/undo_internal.h"

namespace klv::undo {

// Stored frames at the file's position written over the stream's frames from its position.
// Stream codes; -2 for a short read from the file.
int32_t overwrite_samples(AUDIOSTREAM* stream, FileHandle file, uint32_t frames,
                          ProgressProc progress);
// Stored frames at the file's position inserted before document frame first; the file is left
// just past them. Stream codes; -4 for a short read from the file. *touched (optional) is set
// before the first write to the document.
int32_t insert_samples(AUDIOSTREAM* stream, uint32_t first, FileHandle file, uint32_t frames,
                       ProgressProc progress, bool* touched = nullptr);
// Writes frames frames of silence over the stream's frames from its position. Stream codes.
int32_t silence_samples(AUDIOSTREAM* stream, uint32_t frames, ProgressProc progress);
// Writes a redo file from the recipe of the undo file and commits it into the redo ring.
int32_t build_redo(PCM* pcm, FileHandle undoFile, ProgressProc progress);
// Restores a stored list into the list held in slot (created when items are stored).
int32_t restore_list(FileHandle file, const UNDOREC& record, void*& slot);

} // namespace klv::undo
