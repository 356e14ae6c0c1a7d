/* Kalvora kernel: peak files. */
#ifndef KLV_PEAK_H
#define KLV_PEAK_H

#include "klv_records.h"

KLV_BEGIN_DECLS

/* Adjusts the document's peak record to its present channel count and length. Returns 0, -1 when
 * the document has no peak record, or the failure of the cache flush. */
KLVAPI int32_t KvPeak_ChangeAttribs(PCM* pcm) KLV_NOEXCEPT;

/* Recomputes the peak elements touched by frames frames of 16-bit interleaved samples that now
 * stand at document frames firstFrame onward. Returns 0 (also for frames 0), or -1 when the
 * document has no peak record or its peak file cannot be opened. */
KLVAPI int32_t KvPeak_Update(PCM* pcm, const void* samples, uint32_t firstFrame,
                             uint32_t frames) KLV_NOEXCEPT;

/* Sizes the peak file for frames frames and records that the peak data covers them. Returns 0,
 * or -1 without peak record or when the peak file cannot be sized. */
KLVAPI int32_t KvPeak_SetSize(PCM* pcm, uint32_t frames) KLV_NOEXCEPT;

/* 1 when the document has a peak record covering exactly its length in frames, else 0. */
KLVAPI int32_t KvPeak_IsPeakDataCurrent(const PCM* pcm) KLV_NOEXCEPT;

/* Frames summarised by one peak element, or -1 without a peak record. */
KLVAPI int32_t KvPeak_GetCellsPerElement(const PCM* pcm) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
