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

KLV_BEGIN_DECLS

/* Fills posFmt from the document: positionFormat, tempo, timeSignature, rate and
 * framesPerSecond (widened to double). Nothing happens when either is null. */
KLVAPI void KvPcmFillPosFmt(const PCM* pcm, PosFmt* posFmt) KLV_NOEXCEPT;

/* Writes position in the format of posFmt:
 *  0  pattern (one integer conversion, e.g. "%ld"; null or unusable gives "%ld") filled with
 *     the position, plus 1 when absolute and "SamplesStartAt1" is on, grouped: '1,235';
 *  1  '00:01:02.345' (locale's time format); 3 hours:minutes:seconds and frames at
 *     framesPerSecond in the SMPTE format;
 *  2  seconds, 4 frames: fixed-point with the decimals of pattern ("####.######"), grouped;
 *  5  'measure:beat.q' with q the quarter beat 0..3, both 1-based when absolute, e.g. '1:2.0';
 *  6..9  SMPTE time code of SMPTE format code - 6, e.g. '00:00:01.00'.
 * Returns the length for codes 0, 1, 3 and 5..9, and 0 for codes 2 and 4.
 * Longest text: KV_POSITION_TEXT_MAX bytes. */
KLVAPI int32_t BuildPositionStringEx(char* text, const PosFmt* posFmt, uint32_t position,
                                     const char* pattern, int32_t mode) KLV_NOEXCEPT;
/* BuildPositionStringEx with mode 2 (a length). */
KLVAPI int32_t BuildPositionString(char* text, const PosFmt* posFmt, uint32_t position,
                                   const char* pattern) KLV_NOEXCEPT;

/* Reads a position typed in the format of posFmt (the first 79 characters): code 0 a sample
 * number (less 1 when absolute and "SamplesStartAt1" is on), 1 AsciiToTime, 2 seconds, 3
 * hours:minutes:seconds:frames at framesPerSecond, 4 frames, 5 AsciiToMeasures (1-based when
 * absolute), 6..9 SMPTE time code. Returns 0 on success, else the character that stopped the
 * read, or -1 for an absolute measures-and-beats text before the first beat of measure 1. On
 * failure *position is 0, except in code 0, where it holds the number read so far. */
KLVAPI int32_t ParsePositionStringEx(const char* text, const PosFmt* posFmt, uint32_t* position,
                                     int32_t mode) KLV_NOEXCEPT;
/* ParsePositionStringEx with mode 2 (a length). */
KLVAPI int32_t ParsePositionString(const char* text, const PosFmt* posFmt,
                                   uint32_t* position) KLV_NOEXCEPT;

/* Writes position in the document's position format, or in code when code is not -1, with the
 * status patterns ("%ld" for samples, "####.######" for seconds, "#####.###" for frames). The
 * fifth argument is not read. Returns 0. Longest text: KV_POSITION_TEXT_MAX bytes. */
KLVAPI int32_t KvFormatStatusStringEx(const PCM* pcm, char* text, uint32_t position, int32_t code,
                                      int32_t reserved, int32_t mode) KLV_NOEXCEPT;

/* Reads '[[hours:]minutes:]seconds[.fraction]' into hours, minutes and seconds (no carry: '90'
 * is 90 seconds) and the milliseconds into frames; format is not touched. More than two ':', a
 * ':' after the decimal separator or a second decimal separator fails with that character.
 * Returns 0 or the failing character. */
KLVAPI int32_t AsciiToTime(const char* text, SmpteTime* smpte) KLV_NOEXCEPT;

/* Reads 'measure[:beat[.q]]' into measure and beat (0-based values as typed); q, a single digit
 * 0..3, counts quarter beats, so '3:2.1' is beat 2.25. Returns 0 or the failing character: a
 * stop other than ':' after the measure, a failed beat, a '-' before the beat, a second
 * fraction digit or a fraction digit above 3. */
KLVAPI int32_t AsciiToMeasures(const char* text, MeasuresTime* measuresTime) KLV_NOEXCEPT;

/* Fills measure and beat from a sample position at the record's tempo and beats per measure
 * (high 16 bits of timeSignature). A zero rate, tempo or beat count gives measure 0, beat 0.
 * Returns 1 (0 for a null record). */
KLVAPI int32_t PositionToMeasures(uint32_t position, uint32_t sampleRate,
                                  MeasuresTime* measuresTime) KLV_NOEXCEPT;
/* Sample position of measure and beat: round((beats per measure * measure + beat) / tempo * 60 *
 * sampleRate), at most 4294967295; 0 for a tempo of 0 or less. */
KLVAPI uint32_t MeasuresToPosition(uint32_t sampleRate,
                                   const MeasuresTime* measuresTime) KLV_NOEXCEPT;
/* Tempo in beats per minute of a length: length samples for one beat, or for beats beats when
 * lengthIsBeats is nonzero. 120.0 when the length, the rate or the beat count is not positive. */
KLVAPI double LengthToTempo(uint32_t beats, uint32_t sampleRate, int32_t length,
                            int32_t lengthIsBeats) KLV_NOEXCEPT;

/* Snaps position to the unit of the format (a second for codes 1 and 2, a frame for 3, 4 and
 * 6..9, a beat for 5; samples are not changed): mode 0 the unit at or before, 1 at or after, 2
 * the nearest. A position is returned unchanged for a null record or a zero rate. */
KLVAPI int32_t KvRoundSampleValue(const PosFmt* posFmt, int32_t position,
                                  int32_t mode) KLV_NOEXCEPT;
/* KvRoundSampleValue in the document's format, mode 1 when up is nonzero, else 0. The fourth
 * argument is not read. */
KLVAPI int32_t KvNextTimeCross(const PCM* pcm, int32_t position, int32_t up,
                               int32_t reserved) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
