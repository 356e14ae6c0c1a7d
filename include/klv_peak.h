/* Kalvora kernel: peak files.
 *
 * A document's peak data summarises its samples in elements of framesPerElement frames: for each
 * channel the smallest and the largest 16-bit value. It lives in a peak file: a 64-byte header,
 * then the elements from dataOffset on (channels x 4 bytes each), all little-endian. Read-only and
 * in-place documents keep theirs beside the sound file (".kvk"); other documents use a temporary
 * "FPEAK%.03u.TMP" in the kernel's temporary directory. */
#ifndef KLV_PEAK_H
#define KLV_PEAK_H

#include "klv_progress.h"
#include "klv_records.h"

KLV_BEGIN_DECLS

#define KV_PEAK_HEADER_BYTES 64u
#define KV_PEAK_VERSION 1u
#define KV_PEAK_VALUE_BITS 16u
/* Bytes of the element cache window of a peak record. */
#define KV_PEAK_CACHE_BYTES 4096u
/* Most column records one KvPeak_GetDrawData call serves. */
#define KV_PEAK_MAX_COLUMNS 32768u

/* The peak file's header as the kernel holds it in memory. In the file it is 64 bytes, every
 * number little-endian: magic "KVPK", version, dataOffset, date, valueBits, channels,
 * framesPerElement, frames, then 32 zero bytes. */
typedef struct PEAKHEADER {
    char magic[4];             /* "KVPK" */
    uint32_t version;          /* 1 */
    uint32_t dataOffset;       /* byte offset of element 0, at least 64 */
    uint32_t date;             /* packed date (DosGetDateTime) of the sample file; 0 when new */
    uint32_t valueBits;        /* 16 */
    uint32_t channels;         /* the document's channel count */
    uint32_t framesPerElement; /* frames summarised by one element */
    uint32_t frames;           /* document length the peak data covers */
    uint8_t reserved[32];
} PEAKHEADER;

KLV_STATIC_ASSERT(sizeof(PEAKHEADER) == 64, "PEAKHEADER is 64 bytes");

/* ---- Peak record and file ---- */

/* Makes new, empty peak data for the document (any previous peak data is released first): a
 * kept ".kvk" file beside the sound file for a read-only or in-place document (an old one is
 * replaced), otherwise, or when that cannot be created, a new temporary file. Returns 0, -8 (no
 * memory for the record) or -1 (no peak file could be created; the document has no peak data). */
KLVAPI int32_t KvPeak_Create(PCM* pcm) KLV_NOEXCEPT;

/* Adopts the kept peak file of a read-only or in-place document when its header is sound and
 * still matches the document (sample file date, channel count, length) and the file holds every
 * element it announces. Returns 0, -1 (another kind of document, no such file, or a file that does
 * not match: it is left on disk and the document has no peak data) or -8 (no memory). */
KLVAPI int32_t KvPeak_OpenExisting(PCM* pcm) KLV_NOEXCEPT;

/* Releases the document's peak data. A kept file that still covers the whole document stays on
 * disk with its header brought up to date; any other peak file is deleted, and discard nonzero
 * deletes it whatever its kind. Returns 0. */
KLVAPI int32_t KvPeak_Free(PCM* pcm, int32_t discard) KLV_NOEXCEPT;

/* 1 when the document has a peak record, else 0. */
KLVAPI int32_t KvPeak_HasPeakData(const PCM* pcm) KLV_NOEXCEPT;

/* 1 when the document has a peak record covering exactly its length in frames, else 0. Peak data
 * that a failure left unreliable is never current until it is rebuilt. */
KLVAPI int32_t KvPeak_IsPeakDataCurrent(const PCM* pcm) KLV_NOEXCEPT;

/* Frames summarised by one peak element, or -1 without a peak record. */
KLVAPI int32_t KvPeak_GetCellsPerElement(const PCM* pcm) KLV_NOEXCEPT;

/* Sizes the peak file for frames frames and records that the peak data covers them; when that
 * cuts the last element short it is recomputed from the document's samples. Growing beyond the
 * frames covered leaves the new elements unknown, so the peak data is then no longer current.
 * Returns 0, or -1 without peak record or when the peak file cannot be written or sized. */
KLVAPI int32_t KvPeak_SetSize(PCM* pcm, uint32_t frames) KLV_NOEXCEPT;

/* Adjusts the document's peak record to its present channel count and length: a shorter
 * document has its last element recomputed; a changed channel count or a longer document leaves
 * the peak data not current until KvPeak_Rebuild. Returns 0, -1 when the document has no peak
 * record, or the failure of the cache write-back. */
KLVAPI int32_t KvPeak_ChangeAttribs(PCM* pcm) KLV_NOEXCEPT;

/* ---- Update and rebuild ---- */

/* Recomputes the peak elements touched by frames frames of 16-bit interleaved samples that now
 * stand at document frames firstFrame onward (the document's length already counts them).
 * Returns 0 (also for frames 0), or -1 when the document has no peak record or its peak file
 * cannot be opened or written. Any failure leaves the peak data not current. */
KLVAPI int32_t KvPeak_Update(PCM* pcm, const void* samples, uint32_t firstFrame,
                             uint32_t frames) KLV_NOEXCEPT;

/* Computes every element of the document's peak data afresh from its samples, with the present
 * framesPerElement setting (metric 2048). progress (may be null) gets stage 0 with the number of
 * reads and stage 1 before each read. Returns 0, -1 (no peak record, peak file cannot be opened
 * or written), -8 (no memory), -20 (cancelled), -2 (a read came short) or a stream failure; on
 * any failure the document's peak data is released and its file deleted. */
KLVAPI int32_t KvPeak_Rebuild(PCM* pcm, ProgressProc progress) KLV_NOEXCEPT;

/* ---- Draw data ---- */

/* One screen column: mono documents fill minimum[0] and maximum[0]; stereo documents both. */
typedef struct KVPEAKCOLUMN {
    int32_t minimum[2];
    int32_t maximum[2];
} KVPEAKCOLUMN;

/* Fills up to columnCount column records (at most 32768) from the peak elements, column 0
 * starting with the element that holds startFrame, each column taking framesPerColumn /
 * framesPerElement whole elements. Returns the number of columns filled; 0 when the document
 * has no current peak data, a column would span less than one element, columnCount is beyond
 * 32768, or the peak file cannot be read (which also marks the peak data not current). */
KLVAPI int32_t KvPeak_GetDrawData(PCM* pcm, uint32_t framesPerColumn, KVPEAKCOLUMN* columns,
                                  uint32_t startFrame, uint32_t columnCount) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
