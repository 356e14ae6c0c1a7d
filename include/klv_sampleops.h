/* Kalvora kernel: sample operations, channel conversions and mixes, zero-crossing search. */
#ifndef KLV_SAMPLEOPS_H
#define KLV_SAMPLEOPS_H

#include "klv_records.h"

KLV_BEGIN_DECLS

/* Progress callback of the editing operations: stage 0 once with the total, stage 1 before each
 * block with the progress so far. Returning 0 stops the operation (-20, KVERR_CANCELLED). A null
 * callback reports nothing and never stops. */
typedef uint32_t (*ProgressProc)(uint32_t stage, uint32_t value);

/* Operation codes of SampleModify. */
#define KV_SAMPLEOP_XOR 1     /* s ^= low 16 bits of param1 */
#define KV_SAMPLEOP_REWRITE 2 /* the range is read and written back unchanged */
#define KV_SAMPLEOP_SCALE 3   /* s = clip(MulDiv(s, param1, param2 ? param2 : 10000)) */
#define KV_SAMPLEOP_SIGN 4    /* s ^= 0x8000 (signed <-> unsigned) */
#define KV_SAMPLEOP_OFFSET                                                                         \
    5 /* s = clip(s + p): param1 on the first channel, param2 on the second */
#define KV_SAMPLEOP_SILENCE 6  /* s = 0 */
#define KV_SAMPLEOP_REWRITE2 7 /* as KV_SAMPLEOP_REWRITE */
#define KV_SAMPLEOP_INVERT 8   /* s = -s, -32768 becoming 32767 */
#define KV_SAMPLEOP_DYNAMICS 9 /* clip or compress with the SAMPLEDYNAMICS record at param1 */

/* Parameters of the dynamics operation; fractions in thousandths. */
typedef struct SAMPLEDYNAMICS {
    int32_t threshold; /* T = 32767 * threshold / 1000 (0 .. 1000) */
    int32_t amount;    /* clip mode: output level P = 32767 * amount / 1000; compression: knee
                          width in thousandths of T (0 .. 1000) */
    int32_t dryLevel;  /* gain of the unprocessed sample */
    int32_t wetLevel;  /* gain of the processed sample */
    int32_t hardClip;  /* nonzero: clip mode; 0: soft-knee compression */
} SAMPLEDYNAMICS;

KLV_STATIC_ASSERT(sizeof(SAMPLEDYNAMICS) == 20, "SAMPLEDYNAMICS is 20 bytes");

/* Applies operation (KV_SAMPLEOP_*; other codes rewrite the range unchanged) to frameCount frames
 * from firstFrame of the channels chosen by channelSelect (0 first, 1 second, 2 both; other values
 * the first; a mono document has only the first). param1 holds the address of a SAMPLEDYNAMICS
 * record for KV_SAMPLEOP_DYNAMICS, otherwise a 32-bit value. Results are clipped to 16 bits.
 * Progress: stage 0 with the number of blocks, stage 1 with the block index. Returns 0; -9 (null
 * document, a channel count other than 1 or 2, a null dynamics record); -10 (the range reaches
 * past the document's end: nothing is changed); -20 (stopped); a stream's open, seek, read or
 * write failure (-2 short read, -1 short write). */
KLVAPI int32_t SampleModify(PCM* pcm, int32_t operation, uint32_t firstFrame, uint32_t frameCount,
                            uint32_t channelSelect, intptr_t param1, int32_t param2,
                            ProgressProc progress) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
