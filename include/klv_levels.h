/* Kalvora kernel: levels, gains, note names, file dates and data descriptions.
 *
 * Levels are 16-bit sample magnitudes (full scale 32,767; a squared level has full scale
 * 1,073,676,289). Texts follow the locale (decimal, thousands and list separators). No buffer
 * length is passed: the buffer must hold the longest text stated for each call (the
 * KV_*_TEXT_MAX sizes include the terminating zero). */
#ifndef KLV_LEVELS_H
#define KLV_LEVELS_H

#include "klv_base.h"

#define KV_LEVEL_TEXT_MAX 16      /* BuildLevelString: '-2,147,483,648' */
#define KV_DBPERCENT_TEXT_MAX 48  /* KvFormatdBPercentEx */
#define KV_NOTE_TEXT_MAX 5        /* MidiNoteToAscii: 'C#13' */
#define KV_DOSDATE_TEXT_MAX 20    /* KvFormatDosDateTime: '07/04/96  13:05:08' */
#define KV_ATTRIBUTES_TEXT_MAX 40 /* KvFormatDataAttributes */
#define KV_DATALENGTH_TEXT_MAX 16 /* KvFormatDataLength: '71582788:15.999' */

/* Flags of KvFormatdBPercentEx. */
#define KV_DBPCT_GAIN_ONLY 0x1u /* no percentage */
#define KV_DBPCT_SAME_LINE 0x2u /* percentage in parentheses after a blank, not on a new line */
#define KV_DBPCT_NO_UNITS 0x4u  /* leave out " dB" and " %" */

KLV_BEGIN_DECLS

/* Writes a level by format: 1 percent of full scale ('50.00 %'); 2 and 3 level in dB
 * ('-6.020 dB', '0.000 dB', "-Inf. dB" for 0); 4 power (a squared level) in dB; any other
 * format the sample value, divided by 256 toward zero when bitsPerSample is 8, else grouped.
 * Magnitudes above full scale count as full scale; NaN counts as 0. Returns the characters
 * printed before any grouping ('12,345' gives 5), not counting the '-' in front of a dB value.
 * Longest: KV_LEVEL_TEXT_MAX bytes. */
KLVAPI int32_t BuildLevelString(char* text, int32_t format, double value,
                                int32_t bitsPerSample) KLV_NOEXCEPT;

/* Writes a gain, given in units of 10^-gainDecimals dB, with its percentage in units of
 * 10^-percentDecimals percent (decimal counts above 9 are taken as 9, below 1 as none):
 * '-6.0 dB\n(50 %)', or with KV_DBPCT_SAME_LINE '-6.0 dB (50 %)'. A negative minusInfAt
 * makes gains at or below it "-Inf. dB\n(0 %)". Percentages beyond 4294967295 units are shown
 * as that. Returns the length. Longest: KV_DBPERCENT_TEXT_MAX bytes. */
KLVAPI int32_t KvFormatdBPercentEx(char* text, int32_t gain, int32_t percentDecimals,
                                   int32_t gainDecimals, int32_t minusInfAt,
                                   uint32_t flags) KLV_NOEXCEPT;
/* KvFormatdBPercentEx with flags 0. */
KLVAPI int32_t KvFormatdBPercent(char* text, int32_t gain, int32_t percentDecimals,
                                 int32_t gainDecimals, int32_t minusInfAt) KLV_NOEXCEPT;
/* The percentage of a gain in units of 10^-percentDecimals percent, rounded: 0 at or below a
 * negative minusInfAt, 100 * 10^percentDecimals for gain 0; at most 2147483647. */
KLVAPI int32_t KvGetPercentFromdB(int32_t gain, int32_t percentDecimals, int32_t gainDecimals,
                                  int32_t minusInfAt) KLV_NOEXCEPT;

/* Writes the name of a MIDI note with sharps ('C#4') or, when flats is nonzero, flats ('Db4');
 * note 60 is middle C in the octave of the "MiddleC" setting (default 4). Returns 1, or 0 for a
 * note above 127 (the text is then "Err"). Longest: KV_NOTE_TEXT_MAX bytes. */
KLVAPI int32_t MidiNoteToAscii(uint32_t note, char* text, int32_t flats) KLV_NOEXCEPT;

/* Reads a note: a decimal number ('60'), 'x' and hexadecimal digits ('x3C'), or a name of a
 * letter A-G, an optional '#' or 'b' and an optional octave ('-1', '0'..'9', '10'..'13'; 5 when
 * left out), in any order with blanks between ('C4', 'c#4', 'Bb3', '4 C'). Returns the note 0
 * to 127, or -1 for anything else (a null or empty text included). */
KLVAPI int32_t AsciiToNote(const char* text) KLV_NOEXCEPT;

/* Writes a packed file date and time as 'MM/DD/YY  hh:mm:ss' (two blanks). Returns 1.
 * Longest: KV_DOSDATE_TEXT_MAX bytes. */
KLVAPI int32_t KvFormatDosDateTime(char* text, uint16_t dosDate, uint16_t dosTime) KLV_NOEXCEPT;

/* Writes a sound format: '44,100 Hz, 16-bit, Stereo' ("Stereo" for 2 channels, else "Mono").
 * The fifth argument is not read. Returns the length. Longest: KV_ATTRIBUTES_TEXT_MAX bytes. */
KLVAPI int32_t KvFormatDataAttributes(uint32_t sampleRate, uint32_t bitsPerSample,
                                      uint32_t channels, char* text, int32_t reserved) KLV_NOEXCEPT;

/* Writes the duration of length bytes of sample data as 'MM:SS.mmm' (minutes not wrapped);
 * a sound without whole bytes per frame counts one byte per sample frame, a rate of 0 gives
 * '00:00.000'. The sixth argument is not read. Returns the length. Longest:
 * KV_DATALENGTH_TEXT_MAX bytes. */
KLVAPI int32_t KvFormatDataLength(uint32_t length, uint32_t sampleRate, uint32_t bitsPerSample,
                                  uint32_t channels, char* text, int32_t reserved) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
