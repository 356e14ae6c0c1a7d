/* Kalvora kernel: buffer primitives on sample data in memory.
 *
 * 16-bit samples are signed little-endian, 8-bit samples unsigned with 128 as silence; stereo data
 * are interleaved frames, first channel first. Buffers need no alignment. A count of 0 does
 * nothing. The routines allocate nothing and never fail. In-place reshaping runs in the direction
 * that keeps unread input intact, so the conversions with a destination accept dst == src. */
#ifndef KLV_BUFFERS_H
#define KLV_BUFFERS_H

#include "klv_base.h"

KLV_BEGIN_DECLS

/* Swaps the two bytes of each of count 16-bit words. */
KLVAPI void lSwap16_286(void* buffer, uint32_t count) KLV_NOEXCEPT;
/* Reverses the four bytes of each of count 32-bit words. */
KLVAPI void lSwap32_286(void* buffer, uint32_t count) KLV_NOEXCEPT;
/* Packs the low bytes of count words into the first count bytes of the buffer. */
KLVAPI void lWordtoByte(void* buffer, uint32_t count) KLV_NOEXCEPT;
/* Replaces each of count words by its low byte sign-extended to 16 bits. */
KLVAPI void lBytetoWord(void* buffer, uint32_t count) KLV_NOEXCEPT;
/* Shifts each of count words left by 8 bits. */
KLVAPI void lBytetoWordTimes256(void* buffer, uint32_t count) KLV_NOEXCEPT;

/* Widens *maxValue and *minValue (seeded by the caller) to the largest and smallest of count
 * signed 16-bit samples. */
KLVAPI void lFindMaxMinWord(const void* buffer, int16_t* maxValue, int16_t* minValue,
                            uint32_t count) KLV_NOEXCEPT;
/* As lFindMaxMinWord over count stereo frames, per channel (index 0 the first channel). */
KLVAPI void lFindMaxMinWord2(const void* buffer, int16_t maxValue[2], int16_t minValue[2],
                             uint32_t count) KLV_NOEXCEPT;
/* As lFindMaxMinWord for count unsigned 8-bit samples. */
KLVAPI void lFindMaxMinByte(const void* buffer, uint8_t* maxValue, uint8_t* minValue,
                            uint32_t count) KLV_NOEXCEPT;

/* Flips the top bit of each of count bytes (8-bit unsigned <-> signed). */
KLVAPI void lAdd128(void* buffer, uint32_t count) KLV_NOEXCEPT;
/* Flips the top bit of each of count 16-bit words (16-bit signed <-> unsigned). */
KLVAPI void lAdd32768(void* buffer, uint32_t count) KLV_NOEXCEPT;

/* Modes of the mono/stereo reshapers: 0 both channels (or their average), 1 the first channel
 * carries the data (the other silent), 2 the second. */
#define KV_RESHAPE_BOTH 0u
#define KV_RESHAPE_FIRST 1u
#define KV_RESHAPE_SECOND 2u

/* Expands count 8-bit mono samples to stereo frames in place (mode 0 both channels, 1 second
 * channel 128, 2 first channel 128, others as 0). Returns the bytes now used, count * 2. */
KLVAPI uint32_t MonoToStereo8Bit(void* buffer, uint32_t count, uint32_t mode) KLV_NOEXCEPT;
/* Reduces count bytes of 8-bit stereo data (count / 2 frames) to mono in place: mode 0 the
 * average (rounded towards zero around 128), 1 the first channel, 2 the second. Returns count / 2.
 */
KLVAPI uint32_t StereoToMono8Bit(void* buffer, uint32_t count, uint32_t mode) KLV_NOEXCEPT;
/* Expands count bytes of 16-bit mono data (count / 2 samples) to stereo frames in place (mode 0
 * both channels, 1 second channel 0, 2 first channel 0, others as 0). Returns the bytes now used,
 * 4 per sample (0 for fewer than 2 bytes). */
KLVAPI uint32_t MonoToStereo16Bit(void* buffer, uint32_t count, uint32_t mode) KLV_NOEXCEPT;
/* Reduces count bytes of 16-bit stereo data (count / 4 frames) to mono in place: mode 0 the
 * average (rounded towards minus infinity), 1 the first channel, 2 the second, others leave the
 * buffer unchanged. Returns the bytes of mono data, 2 per frame. */
KLVAPI uint32_t StereoToMono16Bit(void* buffer, uint32_t count, uint32_t mode) KLV_NOEXCEPT;

/* Sets one channel of each frame of count bytes of 8-bit stereo data to 128: which 1 silences
 * the first channel, any other value the second. Returns count. */
KLVAPI uint32_t SingleChannelBlank(void* buffer, uint32_t which, uint32_t count) KLV_NOEXCEPT;
/* Sets one channel of each of count / 2 16-bit stereo frames (count samples) to 0: which 1
 * silences the first channel, any other value the second. */
KLVAPI void SingleChannelBlank16(void* buffer, uint32_t which, uint32_t count) KLV_NOEXCEPT;

/* dst[i] = (high byte of 16-bit sample i of src) XOR 0x80 for the count / 2 samples of count
 * bytes. Returns count / 2. */
KLVAPI uint32_t l16to8(void* dst, const void* src, uint32_t count) KLV_NOEXCEPT;
/* The same as l16to8, without result. */
KLVAPI void h16to8C(void* dst, const void* src, uint32_t count) KLV_NOEXCEPT;
/* 16-bit sample i of dst = ((byte i of src) XOR 0x80) << 8 for count samples. */
KLVAPI void l8to16(void* dst, const void* src, uint32_t count) KLV_NOEXCEPT;
/* The same as l8to16. */
KLVAPI void h8to16C(void* dst, const void* src, uint32_t count) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
