/* Kalvora kernel: sample operations, channel conversions and mixes, zero-crossing search. */
#ifndef KLV_SAMPLEOPS_H
#define KLV_SAMPLEOPS_H

#include "klv_progress.h"
#include "klv_records.h"

KLV_BEGIN_DECLS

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

/* ---- Sample operations ---- */

/* Applies operation (KV_SAMPLEOP_*; other codes rewrite the range unchanged) to frameCount frames
 * from firstFrame of the channels chosen by channelSelect (0 first, 1 second, 2 both; other values
 * the first; a mono document has only the first). param1 holds the address of a SAMPLEDYNAMICS
 * record for KV_SAMPLEOP_DYNAMICS, otherwise a 32-bit value. Results are clipped to 16 bits.
 * Progress: stage 0 with the number of blocks, stage 1 with the block index. Returns 0; -7 (a
 * read-only document); -9 (null document, a channel count other than 1 or 2, a null dynamics
 * record); -10 (the range reaches
 * past the document's end: nothing is changed); -20 (stopped); a stream's open, seek, read or
 * write failure (-2 short read, -1 short write). */
KLVAPI int32_t SampleModify(PCM* pcm, int32_t operation, uint32_t firstFrame, uint32_t frameCount,
                            uint32_t channelSelect, intptr_t param1, int32_t param2,
                            ProgressProc progress) KLV_NOEXCEPT;

/* ---- Channel conversions of a whole document, in place ---- */

/* Turns a stereo document into a mono one of the same frame count: mode 0 the average of the two
 * channels (rounded towards minus infinity), 1 the first channel, 2 the second. The stream must be
 * the document's only one. Progress: stage 0 with the number of blocks, stage 1 with the block
 * index. Returns 0; -7 (a read-only document); -9 (not a stereo document, another mode, another
 * stream open on the document); -20 (stopped); a stream failure (-2 short read, -1 short
 * write). After a failure or a stop the document is stereo again with its old length and its peak
 * data rebuilt, but samples already rewritten are not restored. */
KLVAPI int32_t StereoToMonoConvert(PCM* pcm, uint32_t mode, ProgressProc progress) KLV_NOEXCEPT;
/* As StereoToMonoConvert, each mono sample = clip(MulDiv(first, leftLevel, 10000) +
 * MulDiv(second, rightLevel, 10000)); levels in hundredths of a percent, rounded half away from
 * zero. */
KLVAPI int32_t KvStereoToMonoMix(PCM* pcm, int32_t leftLevel, int32_t rightLevel,
                                 ProgressProc progress) KLV_NOEXCEPT;
/* Turns a mono document into a stereo one of the same frame count: mode 1 the sample in the first
 * channel and silence in the second, 2 the reverse, any other value both channels. Results and
 * failures as StereoToMonoConvert (-9 for a document that is not mono); after a failure the
 * document is mono again. */
KLVAPI int32_t MonoToStereoConvert(PCM* pcm, uint32_t mode, ProgressProc progress) KLV_NOEXCEPT;
/* As MonoToStereoConvert, each frame = (clip(MulDiv(s, leftLevel, 10000)),
 * clip(MulDiv(s, rightLevel, 10000))). */
KLVAPI int32_t KvMonoToStereoMix(PCM* pcm, int32_t leftLevel, int32_t rightLevel,
                                 ProgressProc progress) KLV_NOEXCEPT;

/* ---- Mixes over the second selection (sel2Start .. sel2End inclusive) ---- */

/* Scales the second selection of a mono document by level (hundredths of a percent; as
 * SampleModify's scale with divisor 10000). No second selection (both -1): nothing changes, 0.
 * Returns as SampleModify: -9 for a document that is not mono, -10 for a second selection that
 * is not a range inside the document. */
KLVAPI int32_t KvMonoToMonoMix(PCM* pcm, int32_t level, ProgressProc progress) KLV_NOEXCEPT;
/* Over the second selection of a stereo document each frame (L, R) becomes
 * (clip(MulDiv(L, leftToLeft, 10000) + MulDiv(R, rightToLeft, 10000)),
 *  clip(MulDiv(L, leftToRight, 10000) + MulDiv(R, rightToRight, 10000))). Results as
 * KvMonoToMonoMix (-9 for a document that is not stereo). */
KLVAPI int32_t KvStereoToStereoMix(PCM* pcm, int32_t leftToLeft, int32_t rightToLeft,
                                   int32_t leftToRight, int32_t rightToRight,
                                   ProgressProc progress) KLV_NOEXCEPT;

/* ---- Zero-crossing search ---- */

/* The frame nearest startFrame, walking forwards (forward nonzero) or backwards through channel
 * (1: the second channel of a stereo document, otherwise the first), at which the signal crosses
 * zero. reference 0 takes the first sign change from the start sample; otherwise the search first
 * passes the samples up to a half-wave of reference's sign and lands on a crossing into it
 * (backwards: the frame before the crossing; forwards: the frame after it). Samples of magnitude
 * up to quietLevel count as 0; the quietCount-th quiet sample ends the search there (0: never).
 * maxMilliseconds * rate / 1000 bounds the samples examined (0 or below: no bound); when it runs
 * out startFrame comes back. A forward start at the last frame gives the frame count; other
 * results lie in 0 .. frames - 1. Reads through the document's sample cache forwards and the
 * kernel quick cache backwards; changes nothing. A null document gives startFrame. */
KLVAPI int32_t KvNextZeroCrossing(PCM* pcm, int32_t startFrame, int32_t quietCount,
                                  int32_t quietLevel, int32_t maxMilliseconds, int32_t reference,
                                  uint32_t forward, uint32_t channel) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
