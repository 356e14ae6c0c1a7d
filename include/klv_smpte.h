/* Kalvora kernel: SMPTE time code.
 *
 * Format codes: 0 30 frames/s non-drop (30.0 or 29.97 frames/s for sample positions, by the
 * "SMPTENonDropIs30" setting), 1 30 frames/s drop-frame (29.97), 2 25 frames/s, 3 24 frames/s.
 * Drop-frame code leaves out the labels 00 and 01 at the start of every minute except minutes
 * 00, 10, 20, 30, 40 and 50. A frame count is the number of frames from 00:00:00:00 in a
 * record's format; counts wrap at one day (2,592,000, 2,589,408, 2,160,000, 2,073,600 frames). */
#ifndef KLV_SMPTE_H
#define KLV_SMPTE_H

#include "klv_base.h"

/* SMPTEToAscii and PositionToSmpteLikeAscii: four fields of up to 10 digits and 3 separators.
 * Times of less than 100 hours need 12 bytes. */
#define KV_SMPTE_TEXT_MAX 44

/* A time code: format code and fields; the sixth word is carried along unread. */
typedef struct SmpteTime {
    uint32_t format;
    uint32_t hours;
    uint32_t minutes;
    uint32_t seconds;
    uint32_t frames;
    uint32_t reserved;
} SmpteTime;

KLV_STATIC_ASSERT(sizeof(SmpteTime) == 24, "SmpteTime is six 32-bit words");

struct PosFmt;

KLV_BEGIN_DECLS

/* Frame count of a time code (32-bit wrapping arithmetic). In drop-frame code a label that does
 * not exist (frames 00 or 01 at second 00 of a minute not divisible by 10) counts as frame 02.
 * 0 for a null record or a format above 3. */
KLVAPI uint32_t SMPTEToFrameCount(const SmpteTime* smpte) KLV_NOEXCEPT;

/* Fills hours, minutes, seconds and frames from count (wrapped at one day) in the record's
 * format. Nothing is changed for a null record or a format above 3. */
KLVAPI void FrameCountToSMPTE(SmpteTime* smpte, uint32_t count) KLV_NOEXCEPT;

/* a = a + b, each counted in its own format, wrapped at one day of a's format. */
KLVAPI void AddSMPTE(SmpteTime* a, const SmpteTime* b) KLV_NOEXCEPT;
/* a = a - b, wrapped into one day of a's format (a negative difference counts back from
 * midnight). */
KLVAPI void SubtractSMPTE(SmpteTime* a, const SmpteTime* b) KLV_NOEXCEPT;

/* Time code (in the format the caller set) of a sample position: floor(position * fps /
 * sampleRate) frames, wrapped at one day. A sample rate of 0 gives 00:00:00:00. */
KLVAPI void PositionToSMPTE(uint32_t position, uint32_t sampleRate, SmpteTime* smpte) KLV_NOEXCEPT;
/* Sample position of a time code: floor(count * sampleRate / fps + 0.999), at most 4294967295;
 * 0 for a null record or a format above 3. */
KLVAPI uint32_t SMPTEToPosition(uint32_t sampleRate, const SmpteTime* smpte) KLV_NOEXCEPT;
/* Sample position of hours, minutes, seconds and frames at any frame rate, without drop-frame
 * rules; the format is not read. A frame rate of 0 or less ignores the frames. */
KLVAPI uint32_t SmpteLikeToPosition(uint32_t sampleRate, double framesPerSecond,
                                    const SmpteTime* smpte) KLV_NOEXCEPT;

/* Writes the time code with the locale's SMPTE separators, each field two or more digits:
 * '01:02:03.04'. Returns the length. Longest text: KV_SMPTE_TEXT_MAX bytes. */
KLVAPI int32_t SMPTEToAscii(const SmpteTime* smpte, char* text) KLV_NOEXCEPT;

/* Reads a typed time code into hours..frames; the caller sets the format, which carries frames
 * into seconds (a format above 3 reads frames without carry). Numbers fill the fields from the
 * right ('10:05' is 10 seconds 5 frames); they are separated by ':', '.' or the locale's SMPTE
 * separators, or, in a text without any separator, by any non-digit ('1 2 3 4'). Seconds and
 * minutes carry by 60, hours wrap at 24. Returns 0 when the whole text was read, else the
 * character that stopped it (the fields then hold what was read, normalised). Only the first
 * 79 characters are read. A null text reads as empty. */
KLVAPI int32_t AsciiToSMPTE(const char* text, SmpteTime* smpte) KLV_NOEXCEPT;

/* Writes a sample position as hours:minutes:seconds and frames at the frame rate of the
 * position format (milliseconds in the locale's time format for position code 1, else the
 * SMPTE format). Hours do not wrap. Returns the length. Longest: KV_SMPTE_TEXT_MAX bytes. */
KLVAPI int32_t PositionToSmpteLikeAscii(char* text, const struct PosFmt* posFmt,
                                        uint32_t position) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
