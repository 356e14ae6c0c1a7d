/* Kalvora kernel: locale settings, number readers and number text.
 *
 * Every number the kernel shows or reads follows the locale table loaded by LoadInternationals:
 * the decimal, thousands and list separators of the system's regional settings and the SMPTE
 * separators and display switches of the settings file. In the kernel's format strings "#"
 * stands for the decimal separator, "," for the thousands separator and "!" for the list
 * separator.
 *
 * Readers return the character at which they stopped, as an unsigned byte value (1..255), after
 * any blanks and tabs that follow it; 0 means the whole text was read. No reader detects
 * overflow: 32-bit values wrap.
 *
 * Writers write into a caller's buffer that must hold the longest text stated for each call
 * (the KV_*_TEXT_MAX sizes include the terminating zero). */
#ifndef KLV_LOCALE_H
#define KLV_LOCALE_H

#include "klv_base.h"

/* Buffer sizes (terminator included) for the longest texts of the integer writers. */
#define KV_LONG_TEXT_MAX 15  /* "-2,147,483,648" */
#define KV_DWORD_TEXT_MAX 14 /* "4,294,967,295" */
/* FormatFloatPretty and FormatFloat: sign, 13 grouped digits, separator, 9 decimals. */
#define KV_FLOAT_TEXT_MAX 25

KLV_BEGIN_DECLS

/* Reads the locale table: "sDecimal", "sThousand" and "sList" of the regional settings (section
 * "intl" of WIN.INI in the settings directory, else the process's locale; defaults ".", ",",
 * ","), and from section "Kalvora" of KALVO32D.INI "sSMPTEWhole" (":"), "sSMPTEFraction" ("."),
 * "SMPTENonDropIs30" (On), "SamplesStartAt1" (Off) and "MiddleC" (4, clamped to 2..8). The
 * first character of each value is used; an empty value keeps the default. A switch is off
 * when its second character is 'F' or 'f'. Then builds the SMPTE and time formats. Every call
 * re-reads all items. Call it before anything is formatted as SMPTE time or time. */
KLVAPI void LoadInternationals(void) KLV_NOEXCEPT;

/* One locale character by code: 0 list separator, 10 decimal separator, 11 thousands separator,
 * 20 ':', 30 '/', 31, 32, 33 and 41 ',', 40 '.', 42 '$', 100 SMPTE fraction separator, 101 SMPTE
 * whole separator; '#' for any other code. */
KLVAPI char KvGetInternatChar(int32_t code) KLV_NOEXCEPT;

/* Copies src to dst (they may be the same buffer), writing the decimal separator for every
 * decimalMark and the thousands separator for every thousandMark. dst receives strlen(src) + 1
 * bytes. A null src gives an empty dst. Returns dst (null when dst is null). */
KLVAPI char* InternationalizeFmt(char* dst, const char* src, char decimalMark,
                                 char thousandMark) KLV_NOEXCEPT;
/* As InternationalizeFmt, and the list separator for every listMark. A character equal to
 * several marks takes the first of decimal, thousand, list. */
KLVAPI char* InternationalizeFmtEx(char* dst, const char* src, char decimalMark, char thousandMark,
                                   char listMark) KLV_NOEXCEPT;

/* Integer readers: skip blanks and tabs, take an optional '-' (myatoi and myatol only), then
 * digits, skipping thousands separators anywhere; stop at any other character. The value (0
 * for a null text) is stored through value when it is not null. ' 1,234 ' gives 1234 and 0;
 * '12x' gives 12 and 'x'. */
KLVAPI int32_t myatoi(const char* text, int32_t* value) KLV_NOEXCEPT;
KLVAPI int32_t myatol(const char* text, int32_t* value) KLV_NOEXCEPT;
/* Unsigned readers: a '-' stops them at once. */
KLVAPI int32_t myatow(const char* text, uint32_t* value) KLV_NOEXCEPT;
KLVAPI int32_t myatodw(const char* text, uint32_t* value) KLV_NOEXCEPT;

/* Floating-point reader. Removes trailing blanks and tabs from text IN PLACE (the caller's text
 * is shortened), skips leading ones, takes an optional '-', then digits with thousands
 * separators skipped; the last decimal separator of the text is the decimal point, followed by
 * the fraction digits. A blank or tab also ends the integer part; as with the integer readers,
 * the character returned is the one after the blanks and tabs that follow the number ('3  5'
 * returns '5', '3.5 x' returns 'x'). An earlier decimal separator, or any other character in the
 * integer part, fails the read at once: that character is returned and value holds the digits
 * read so far, without sign. Otherwise value gets its sign and 5e-12 is added away from zero,
 * so that values such as 0.1 survive later truncation. A null or blank text gives 0. */
KLVAPI int32_t myatof(char* text, double* value) KLV_NOEXCEPT;

/* Reads hexadecimal digits after blanks and tabs (no prefix, no sign, wrapping); 0 for null. */
KLVAPI uint32_t xtodw(const char* text) KLV_NOEXCEPT;

/* Writes value in decimal, '-' first when negative; with pretty nonzero and a magnitude of
 * 1,000 or more the digits are grouped. Returns the number of characters after the sign.
 * Longest text: KV_LONG_TEXT_MAX bytes. */
KLVAPI int32_t KvLongToAscii(int32_t value, char* buffer, int32_t pretty) KLV_NOEXCEPT;
/* The same for an unsigned value; returns the length of the text. Longest: KV_DWORD_TEXT_MAX. */
KLVAPI int32_t KvDWordToAscii(uint32_t value, char* buffer, int32_t pretty) KLV_NOEXCEPT;

/* Fixed-point text of value with as many decimals as pattern has characters after its first
 * '.' (at most 9; "####.######" gives 6), rounded half up, the whole part grouped when pretty is
 * nonzero, the locale's decimal separator before the decimals. A '-' is written only when the
 * text is not all zeros. Magnitudes of 2^32 and above show as 4294967295 with all-nines
 * decimals, NaN as 0. Returns 0. Longest text: KV_FLOAT_TEXT_MAX bytes. */
KLVAPI int32_t FormatFloatPretty(char* buffer, double value, const char* pattern,
                                 int32_t pretty) KLV_NOEXCEPT;
/* FormatFloatPretty without grouping. */
KLVAPI int32_t FormatFloat(char* buffer, double value, const char* pattern) KLV_NOEXCEPT;

/* Groups the integer digits of a number text in place and returns the new length. Trailing
 * blanks and tabs are removed; an empty or blank text becomes "0"; leading blanks, tabs, zeros
 * and a '-' stay in front ungrouped; the digits up to the first decimal separator get a
 * thousands separator before every group of three from the right. The text grows by
 * (digits - 1) / 3 characters: '-1234.5678' gives '-1,234.5678'. Returns 0 for null. */
KLVAPI int32_t PrettyNumber(char* text) KLV_NOEXCEPT;

/* Cuts text at its first decimal separator (replaced by the terminator) and returns a pointer to
 * the cut, or to the terminator when there is none; null for null. */
KLVAPI char* TruncatePostDecimal(char* text) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
