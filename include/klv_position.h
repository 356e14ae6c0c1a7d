/* Kalvora kernel: position strings and musical time.
 *
 * Position format codes: 0 samples (and any code outside 1..9), 1 time (h:mm:ss.mmm),
 * 2 seconds, 3 time and frames at the document's frame rate, 4 frames, 5 measures and beats,
 * 6 SMPTE 30 non-drop, 7 SMPTE 30 drop-frame, 8 SMPTE 25, 9 SMPTE 24.
 * A mode of 0 means an absolute position in the document (sample numbers shown from 1 when
 * "SamplesStartAt1" is on, measures and beats from 1); any other mode a length or offset. */
#ifndef KLV_POSITION_H
#define KLV_POSITION_H

#include "klv_records.h"
#include "klv_smpte.h"

/* Every position text fits in KV_POSITION_TEXT_MAX bytes (a sample-number pattern longer than
 * KV_POSITION_PATTERN_MAX characters is replaced by "%ld"). */
#define KV_POSITION_TEXT_MAX 64
#define KV_POSITION_PATTERN_MAX 32

/* A position format. */
typedef struct PosFmt {
    uint32_t code;          /* position format code */
    double tempo;           /* beats per minute */
    uint32_t timeSignature; /* high 16 bits: beats per measure */
    uint32_t sampleRate;    /* samples per second */
    double framesPerSecond; /* frame rate of codes 3 and 4 */
} PosFmt;

/* A musical position. */
typedef struct MeasuresTime {
    uint32_t timeSignature; /* high 16 bits: beats per measure */
    uint32_t measure;       /* whole measures from the start, 0-based */
    double tempo;           /* beats per minute */
    double beat;            /* beats into the measure, 0-based, with fraction */
} MeasuresTime;

#endif
