/* Kalvora kernel: paste, mix, replace and crossfade from the cut file, and level fades. */
#ifndef KLV_PASTE_H
#define KLV_PASTE_H

#include "klv_progress.h"
#include "klv_records.h"

KLV_BEGIN_DECLS

/* Modes of PASTEPARAMS.mode. */
#define KV_PASTE_INSERT 0u
#define KV_PASTE_MIX 1u
#define KV_PASTE_REPLACE 2u
#define KV_PASTE_CROSSFADE 3u

/* The paste descriptor, filled by the host. Levels are in hundredths of a percent (10,000 =
 * unity, valid 0 .. 25,600). Channel maps (channelMap), source -> target, and the target channels
 * that receive source audio:
 *   0 same layout (all)            1 mono -> both channels (all)
 *   2 mono -> first, second silent (first)   3 mono -> second, first silent (second)
 *   4 stereo -> mono average (all)  5 stereo -> mono first (all)   6 stereo -> mono second (all)
 *   7 second silenced (first)       8 first silenced (second)
 *   9 second = old first, first silent (second)   10 second = old first (all)
 *   11 first = old second, second silent (first)  12 first = old second (all)
 *   other: same layout (all). A mono target receives every sample. */
typedef struct PASTEPARAMS {
    uint32_t fromDocument;    /* nonzero: the source is the document source, not the cut file */
    PCM* source;              /* source document when fromDocument is nonzero */
    PCM* target;              /* receives the audio; its cutPath names the cut file */
    int32_t sourceOffset;     /* source frames skipped; negative counts as 0 */
    uint32_t position;        /* target frame at which the audio goes */
    uint32_t length;          /* source frames taken; 0 or the source's count or more: all */
    uint32_t mode;            /* KV_PASTE_* */
    uint32_t channelMap;      /* conversion of the source blocks (above) */
    ProgressProc progress;    /* may be null */
    uint32_t* sampleRate;     /* receives the source's sample rate (44,100 until it is known) */
    int32_t targetStartLevel; /* crossfade: target level at the start */
    int32_t targetEndLevel;   /* crossfade: target level at the end and after it */
    int32_t sourceStartLevel; /* crossfade: source level at the start */
    int32_t sourceEndLevel;   /* crossfade: source level at the end and after it */
    uint32_t crossfadeLength; /* crossfade frames; 0: the target's selection, else the paste */
    uint32_t holdLength;      /* mix with fadeTarget: frames mixed at mixTargetLevel */
    int32_t mixSourceLevel;   /* mix: source level */
    int32_t mixTargetLevel;   /* mix: target level inside the range (everywhere without fades) */
    uint32_t fadeTarget;      /* mix: nonzero ducks the target around the range with fades */
    int32_t fadeInLength;     /* mix: frames of the fade down before position */
    int32_t fadeOutLength;    /* mix: frames of the fade up from the end of the range */
} PASTEPARAMS;

#if KLV_POINTERS_32
KLV_STATIC_ASSERT(sizeof(PASTEPARAMS) == 84, "PASTEPARAMS is 84 bytes");
KLV_STATIC_ASSERT(offsetof(PASTEPARAMS, progress) == 32, "PASTEPARAMS.progress");
KLV_STATIC_ASSERT(offsetof(PASTEPARAMS, crossfadeLength) == 56, "PASTEPARAMS.crossfadeLength");
KLV_STATIC_ASSERT(offsetof(PASTEPARAMS, fadeOutLength) == 80, "PASTEPARAMS.fadeOutLength");
#endif

/* Puts audio from the cut file (or from a range of the document source) into the target: mode 0
 * inserts (the target grows), 1 mixes, 2 replaces, 3 crossfades. Stores 44,100 into *sampleRate,
 * then the source's rate once it is open. Returns 0, -1 (unknown mode, no message; short or
 * failed write), -2 short target read, -4 short source read or damaged cut file, -6 source
 * missing or not openable, -20 stopped by the progress callback, or a stream code. Failures other
 * than -20 and an unknown mode are shown in a message box. Nothing is rolled back. Mix, crossfade
 * and replace share their blocks with a helper thread for the length of the call; the progress
 * callback is only ever called on the caller's thread. */
KLVAPI int32_t WriteCutFileToTmpFile(PASTEPARAMS* params) KLV_NOEXCEPT;

/* Clears, in the descriptor, the mix's fade lengths that cannot apply: fadeInLength below 1 or at
 * position 0; fadeOutLength below 1 or when position + length reaches the target's end; both
 * when mixTargetLevel is 10,000 or fadeTarget is 0. */
KLVAPI void CheckMixFadeConditions(PASTEPARAMS* params) KLV_NOEXCEPT;

/* *first receives the first target frame the mix's fades touch (-1 without fade in), *last the
 * frame after the last one they touch (-1 without fade out); either may be null. */
KLVAPI void GetMixFadePoints(const PASTEPARAMS* params, int32_t* first, int32_t* last) KLV_NOEXCEPT;

/* Ramps the level of frames firstFrame .. firstFrame + frameCount - 1 linearly from startLevel
 * (first frame) towards endLevel (reached after the last frame) on the channels channelSelect
 * names (0 first, 1 second, 2 both; a mono document whole). reserved has no effect. Returns 0,
 * -2 when the range reaches past the end (nothing is changed) or a read comes back short, -1
 * short write, -20 stopped, or a stream code; failures other than -20 are shown in a message
 * box. Blocks are shared with a helper thread for the length of the call; the progress callback
 * is only ever called on the caller's thread. */
KLVAPI int32_t CoolFade(PCM* pcm, uint32_t firstFrame, uint32_t frameCount, int32_t startLevel,
                        int32_t endLevel, uint32_t channelSelect, uint32_t reserved,
                        ProgressProc progress) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
