/* Kalvora kernel: the preview document, a second document holding a copy of a range of frames of
 * a source document, to be played like any document (for instance an effect's result before it is
 * applied). Its sample file is "KALVOPRV.TMP" in the temporary directory, headerless 16-bit
 * interleaved frames from byte 0; there is one such name per directory, so one preview at a
 * time. */
#ifndef KLV_PREVIEW_H
#define KLV_PREVIEW_H

#include "klv_progress.h"
#include "klv_records.h"

KLV_BEGIN_DECLS

/* Name of the preview's sample file and the size of its sample cache. */
#define KV_PREVIEW_FILE_NAME "KALVOPRV.TMP"
#define KV_PREVIEW_CACHE_BYTES 131072u

/* Makes a preview document from source: a copy of the record with no peak data, a sample cache of
 * its own (CreateFileCache with 131,072 bytes), no frames, no selection (-1, -1), no details,
 * regions, playlist or sampler data, data offset 0, no undo (undoFlags 0x80), no streams, and
 * three host words cleared (the last of hostArea4, hostArea5, the first of hostArea8). Its tempPath
 * is "KALVOPRV.TMP" in the directory "TmpDir" of section "Kalvora" names when a file can be created
 * there, else in the directory of source's host module (instance), else in $TMPDIR; the file is
 * created empty, replacing one of that name (a failure shows later, in previewCopyData). Returns
 * the preview, to be released with previewDestroyPCM, or null when source is null or memory for the
 * record or its cache cannot be had. */
KLVAPI PCM* previewCreatePCM(const PCM* source) KLV_NOEXCEPT;

/* Gives the preview source's rate, channels and bits and a length of frameCount frames, drops its
 * unwritten cache contents, and copies frames startFrame .. startFrame + frameCount - 1 of source's
 * sample file (from source's dataOffset) to the start of the preview's file with KvFileCopy,
 * passing progress through; then reloads the preview's cache. Returns 0 (at once for frameCount 0,
 * copying nothing), KVERR_RANGE when the range's byte offsets pass 2 GiB, or KvFileCopy's result;
 * frames and samples keep the new length whatever the result. -1 for a null record. */
KLVAPI int32_t previewCopyData(const PCM* source, PCM* preview, uint32_t startFrame,
                               uint32_t frameCount, ProgressProc progress) KLV_NOEXCEPT;

/* Deletes the preview's sample file and releases its cache and the record. Nothing happens for a
 * null preview. */
KLVAPI void previewDestroyPCM(PCM* preview) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
