/* Kalvora kernel: settings file, metrics and checksummed byte blocks. */
#ifndef KLV_SETTINGS_H
#define KLV_SETTINGS_H

#include "klv_base.h"
#include "klv_smpte.h"

KLV_BEGIN_DECLS

/* The value of metric index from section "Metrics" of KALVO32D.INI, read from the file on every
 * call. Indexes 0..13 are the named metrics (key and default from the kernel's table), 14..99
 * always give 0, 100 and above use the decimal index as key and default to 0. A value that does
 * not parse gives the digits read before the first other character. */
KLVAPI int32_t KvGetMetric(uint32_t index) KLV_NOEXCEPT;

/* As KvGetMetric, but with the caller's default for every index (named ones included), and the
 * result clamped to minimum..maximum (minimum wins when minimum > maximum). Indexes 14..99
 * give 0 unclamped. */
KLVAPI int32_t KvGetMetricEx(uint32_t index, int32_t minimum, int32_t maximum,
                             int32_t defaultValue) KLV_NOEXCEPT;

/* Writes value in decimal as metric index to section "Metrics". Returns 1 when written, 0 for
 * indexes 14..99 (nothing written) or when the settings file cannot be written. */
KLVAPI int32_t KvSetMetric(uint32_t index, int32_t value) KLV_NOEXCEPT;

/* Stores a time code as metric index: the frame count of its hours, minutes, seconds and frames
 * read as 30-frame non-drop code (format 0), whatever time->format says. Returns what
 * KvSetMetric returns; 0 for a null time. */
KLVAPI int32_t KvSetMetricSmpteTime(uint32_t index, const SmpteTime* time) KLV_NOEXCEPT;

/* Fills all six fields of time from metric index: the stored frame count as format-0 time code,
 * normalised for the format already in time->format (frames beyond that format's rate carry into
 * the seconds; drop-frame labels that do not exist move to the next one). reserved becomes 0.
 * Nothing happens for a null time. */
KLVAPI void KvGetMetricSmpteTime(uint32_t index, SmpteTime* time) KLV_NOEXCEPT;

/* Stores count bytes of data under section/key of the settings file `file` as upper-case hex
 * digits followed by a two-digit checksum (the sum of the bytes modulo 256). A null data removes
 * the key. Returns nonzero on success, 0 when the file cannot be written, memory for the text
 * cannot be had, or section or key is null. */
KLVAPI int32_t KvProfileWriteBytes(const char* section, const char* key, const void* data,
                                   uint32_t count, const char* file) KLV_NOEXCEPT;

/* Reads a block written by KvProfileWriteBytes into data (count bytes). Returns 1 when the value
 * holds exactly count bytes and its checksum matches, else 0. Hex digits may be of either case.
 * data is untouched when the length does not match and overwritten otherwise, even when the
 * checksum fails. A null section or key, or a null data with a nonzero count, returns 0. */
KLVAPI int32_t KvProfileReadBytes(const char* section, const char* key, void* data, uint32_t count,
                                  const char* file) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
