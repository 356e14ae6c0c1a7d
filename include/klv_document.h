/* Kalvora kernel: document attributes and selection. */
#ifndef KLV_DOCUMENT_H
#define KLV_DOCUMENT_H

#include "klv_records.h"

KLV_BEGIN_DECLS

/* Fills an attributes record: computes sampleBytes and frameBytes, copies min(size, 48) bytes
 * into record and stores that count in record->size. Returns 0 (-9 for a null record). */
KLVAPI int32_t KvAudio_InitAttribs(AUDIOATTRIBS* record, uint32_t size, uint32_t kind,
                                   uint32_t flags, uint32_t rate, uint32_t bits,
                                   uint32_t channels) KLV_NOEXCEPT;

/* The document's format: kind 1 gives the 16-bit working format of the temporary file, any other
 * kind the nominal format (pcm->bits). Flags are always 0. Returns 0 (-9 for null arguments). */
KLVAPI int32_t KvAudio_GetAttribs(const PCM* pcm, AUDIOATTRIBS* record, uint32_t size,
                                  uint32_t kind) KLV_NOEXCEPT;

/* Takes rate, channels and bits from record, sets samples = frames * channels and tells the peak
 * code (KvPeak_ChangeAttribs). The third argument is ignored. Returns 0 (-9 for null arguments). */
KLVAPI int32_t KvAudio_SetAttribs(PCM* pcm, const AUDIOATTRIBS* record,
                                  uint32_t ignored) KLV_NOEXCEPT;

/* 1 when the two formats hold the same sample data layout: equal channel counts and either the
 * same floating-point type, or equal bits and equal flags. The rate is not compared. */
KLVAPI int32_t KvAudio_IsDataFormatEqual(const AUDIOATTRIBS* a, const AUDIOATTRIBS* b) KLV_NOEXCEPT;

/* Bytes of one sample: float32 4, float64 8, other types 0; integers 8 -> 1, 16 -> 2,
 * 24 -> 3 packed else 4, 32 -> 4, others 0. */
KLVAPI uint32_t KvAudio_GetSingleSampleSize(uint32_t bits, uint32_t flags) KLV_NOEXCEPT;

/* Sets frames and samples = channels * frames; nothing else. Returns 0 (-9 for a null pcm). */
KLVAPI int32_t KvAudio_SetChannelLength(PCM* pcm, uint32_t frames) KLV_NOEXCEPT;

/* Fills a selection record; copies min(size, 44) bytes and stores that count in record->size.
 * Returns 0 (-9 for a null record). */
KLVAPI int32_t KvAudio_InitSelection(AUDIOSELECTION* record, uint32_t size, uint32_t kind,
                                     uint32_t reserved, uint32_t cursor, uint32_t start,
                                     uint32_t length, uint32_t channelMask) KLV_NOEXCEPT;

/* Reads selection kind 0 (main) or 1 (second) of the document into record (min(size, 44) bytes).
 * Without a selection, start is the cursor and length 0. Another kind zero-fills min(size, 44)
 * bytes and returns -9. */
KLVAPI int32_t KvAudio_GetSelection(const PCM* pcm, AUDIOSELECTION* record, uint32_t size,
                                    uint32_t kind) KLV_NOEXCEPT;

/* Stores selection kind 0 or 1 from record, clamped to the document. Returns 0, or -9 for another
 * kind (nothing stored) or null arguments. */
KLVAPI int32_t KvAudio_SetSelection(PCM* pcm, const AUDIOSELECTION* record,
                                    uint32_t kind) KLV_NOEXCEPT;

/* Channel selection (0 first, 1 second, 2 both) to mask (1, 2, 3): 1 -> 2, 2 -> 3, else 1. */
KLVAPI uint32_t KvChannelSelectToMask(uint32_t select) KLV_NOEXCEPT;
/* Channel mask to selection: 2 -> 1, 3 -> 2, else 0. */
KLVAPI uint32_t KvChannelMaskToSelect(uint32_t mask) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
