/* Kalvora kernel: editing operations on a document's temporary sample file.
 *
 * Data move through one 16-bit stream over the document in blocks of 128 KiB (65,536 mono or
 * 32,768 stereo frames), with one seek before every read and write. The document's length follows
 * the data. Markers, regions, the selection and undo are the caller's. A failure leaves the file
 * partly moved (undo is the way back); the length always equals the frames the file holds. */
#ifndef KLV_EDIT_H
#define KLV_EDIT_H

#include "klv_progress.h"
#include "klv_records.h"

KLV_BEGIN_DECLS

/* Modes of CutFromTmpFile. */
#define KV_CUT_CUT 0u        /* copy the range to the cut file, then delete it */
#define KV_CUT_COPY 1u       /* copy the range to the cut file */
#define KV_CUT_DELETE 2u     /* delete the range */
#define KV_CUT_CROP 3u       /* keep only the range */
#define KV_CUT_COPY_LEFT 4u  /* copy the first channel of a stereo range as mono */
#define KV_CUT_COPY_RIGHT 5u /* copy the second channel of a stereo range as mono */

/* The message posted to the document's frameWindow (wParam 1, lParam 0) when the cut file holds
 * new data. */
#define KV_MSG_CUT_FILE_CHANGED 0x1601u

/* Appends sampleCount / channels frames of silence. Progress: (0, frames to add), then (1, frames
 * written) before each block. Returns 0 (at once for a count of 0), -1 a short write, -7 a
 * read-only document, -9 a document of other than 1 or 2 channels, -20 cancelled, or the stream's
 * failure. Shows no message. */
KLVAPI int32_t AddBlanksToTmpFile(PCM* pcm, uint32_t sampleCount,
                                  ProgressProc progress) KLV_NOEXCEPT;

/* Opens a gap of sampleCount / channels frames at frame samplePos / channels by moving the frames
 * behind it towards the end (a gap inside the data keeps the frames that were there; frames of
 * the gap past the old end are silence; a position past the end extends the document with
 * silence). Progress: (0, blocks to move), then (1, blocks moved) before each block. Returns 0 (at
 * once when no whole frame is asked for), -1 a short write, -2 a short read, -7 a read-only
 * document, -9 a document of other than 1 or 2 channels, -10 a position and count beyond 32 bits
 * of frames, -20 cancelled, or the stream's failure. Shows no message. */
KLVAPI int32_t InsertSpaceInTmpFile(PCM* pcm, uint32_t samplePos, uint32_t sampleCount,
                                    ProgressProc progress) KLV_NOEXCEPT;

/* Cut, copy, delete, crop or copy one channel (KV_CUT_*) of the frames firstFrame .. lastFrame
 * (inclusive; lastFrame = firstFrame - 1 is an empty range). Copies replace the cut file at the
 * document's cutPath and post KV_MSG_CUT_FILE_CHANGED to its frameWindow. A delete closes the gap
 * by moving the tail down front to back, then shortens the document; a range reaching the end
 * only shortens it. Progress: for a copy (0, frames) then (1, frames copied); for a delete (0,
 * tail frames) then (1, frames moved); a cut reports both runs, a crop only its second delete.
 * Returns 0 or: -1 mode above 5, short write to the document; -2 short read; -3 short write to
 * the cut file; -6 the cut file cannot be created; -7 the document is read-only (cut, delete,
 * crop); -9 a document of other than 1 or 2 channels, a one-channel copy of a document that is
 * not stereo; -10 a range that ends before it starts; -20 cancelled; or the stream's failure.
 * Every failure but -20 is shown in a message box.
 * A copy that fails leaves a cut file whose header claims only the frames it holds (the file is
 * removed when even that cannot be written). */
KLVAPI int32_t CutFromTmpFile(PCM* pcm, uint32_t firstFrame, uint32_t lastFrame, uint32_t mode,
                              ProgressProc progress) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
