/* Kalvora kernel: sample format conversion. */
#ifndef KLV_CONVERT_H
#define KLV_CONVERT_H

#include "klv_records.h"

KLV_BEGIN_DECLS

/* A conversion kernel: converts count samples (frames * channels) from source to destination,
 * which must not overlap; no alignment is needed. scale is null or the address of a factor,
 * applied where either side is floating point: integer to float after the conversion, float to
 * integer before clamping, float to float to the value. Integer pairs ignore it. Narrowing
 * integers drops low bits, widening fills them with zeros; float to integer truncates towards
 * zero and clamps to the destination's range, and NaN becomes 0. */
typedef void (*KvAudioCopyFunction)(void* destination, const void* source, uint32_t count,
                                    const double* scale);

/* The kernel converting from the source format to the destination format, or null when either
 * is not one of the eight sample formats (S8, U8, I16, L24, P24, I32, F32, F64) or a record is
 * null. A floating-point type accepts any bit count. */
KLVAPI KvAudioCopyFunction KvAudio_GetCopyFunction(const AUDIOATTRIBS* destinationAttribs,
                                                   const AUDIOATTRIBS* sourceAttribs) KLV_NOEXCEPT;

/* Converts frames frames (destination channels per frame) from source into destination. When
 * the bit counts differ, a side is floating point and a side has KV_FLAG_SCALEDFLOAT, values
 * are scaled by KvAudio_GetNormalizeFactor(destination bits) / (source bits). Returns 0 (also
 * for 0 frames), or -9 when no kernel exists or a pointer is null. */
KLVAPI int32_t KvAudio_CopyData(void* destination, const AUDIOATTRIBS* destinationAttribs,
                                const void* source, const AUDIOATTRIBS* sourceAttribs,
                                uint32_t frames) KLV_NOEXCEPT;

/* Full-scale value of an integer bit count: 8 -> 128, 16 -> 32768, 24 -> 8388608,
 * 32 -> 2147483648, anything else 1.0. */
KLVAPI double KvAudio_GetNormalizeFactor(uint32_t bits) KLV_NOEXCEPT;

/* Writes frames * attribs->frameBytes bytes of silence: 0x80 for unsigned 8-bit integer data,
 * else 0 (0.0 for floating point). Returns 0, or -9 for a null record or buffer when frames is
 * not 0. */
KLVAPI int32_t KvAudio_FillSilence(const AUDIOATTRIBS* attribs, void* buffer,
                                   uint32_t frames) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
