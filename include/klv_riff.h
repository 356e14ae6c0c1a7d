/* Kalvora kernel: RIFF structure on open files (the riff_ family).
 *
 * Every call works on an open file handle (on this platform a file descriptor opened for reading,
 * or for reading and writing by the writers) at its current position, and leaves the position as
 * its description says. None of them buffers, opens or closes the file.
 *
 * Four-character codes are 32-bit values whose bytes, lowest first, are the code's characters in
 * file order: KLV_FOURCC('R','I','F','F') is stored as the bytes R, I, F, F. All sizes and offsets
 * in the file are 32-bit little-endian. A chunk is an 8-byte header (code, data size) followed by
 * its data and, when the size is odd, one pad byte that the size does not count. A LIST chunk's
 * data begin with a 4-byte list type. Offsets are 32-bit: files above 4 GiB are not supported.
 *
 * Remaining count: the searches take an optional in/out count of the bytes left in the enclosing
 * structure. They lower it by what they consume (8 per header, the padded data size per skipped
 * chunk) and stop with RIFF_ERR_NOT_FOUND, storing the count back, when fewer than 8 bytes remain
 * before a header. With a null count a search is bounded only by the end of the file.
 */
#ifndef KLV_RIFF_H
#define KLV_RIFF_H

#include "klv_base.h"

/* The four-character code of the characters a, b, c, d. */
#ifdef __cplusplus
#define KLV_FOURCC_BYTE(x) static_cast<uint32_t>(static_cast<uint8_t>(x))
#else
#define KLV_FOURCC_BYTE(x) ((uint32_t)(uint8_t)(x))
#endif
#define KLV_FOURCC(a, b, c, d)                                                                     \
    (KLV_FOURCC_BYTE(a) | (KLV_FOURCC_BYTE(b) << 8) | (KLV_FOURCC_BYTE(c) << 16) |                 \
     (KLV_FOURCC_BYTE(d) << 24))

#define RIFF_CODE_RIFF KLV_FOURCC('R', 'I', 'F', 'F')
#define RIFF_CODE_LIST KLV_FOURCC('L', 'I', 'S', 'T')
#define RIFF_CODE_INFO KLV_FOURCC('I', 'N', 'F', 'O')
#define RIFF_CODE_WAVE KLV_FOURCC('W', 'A', 'V', 'E')
#define RIFF_CODE_DISP KLV_FOURCC('D', 'I', 'S', 'P')
#define RIFF_CODE_ISFT KLV_FOURCC('I', 'S', 'F', 'T')

/* Result codes of the riff_ family (they differ from the memory family's MRIFF_ERR_ codes). */
#define RIFF_OK 0
#define RIFF_ERR_MISSING_ARG (-1)    /* a required argument was missing */
#define RIFF_ERR_NOT_FOUND (-3)      /* the remaining count fell below a header before the code */
#define RIFF_ERR_WRITE (-4)          /* a write was short */
#define RIFF_ERR_READ (-5)           /* a read was short (also: the end of the file was reached) */
#define RIFF_ERR_NOT_LIST (-6)       /* a LIST header was expected and another code was found */
#define RIFF_ERR_NOT_RIFF (-7)       /* the file does not begin with "RIFF" */
#define RIFF_ERR_SIZE_FIELD (-8)     /* a chunk size field is negative as a signed 32-bit number */
#define RIFF_ERR_BAD_CODE (-9)       /* a code byte is not a letter, digit, punctuation or blank */
#define RIFF_ERR_SIZE_NEGATIVE (-10) /* a size or count argument is negative */
#define RIFF_ERR_SIZE_ZERO (-11)     /* a chunk size is zero */

KLV_BEGIN_DECLS

/* ---- Reading and positioning ---- */

/* Stores the file's current offset in *offset (the low 32 bits; -1 when the handle is not open).
 * Returns 0, or RIFF_ERR_MISSING_ARG when offset is null. */
KLVAPI int32_t riff_SaveLocation(KLVHFILE file, int32_t* offset) KLV_NOEXCEPT;

/* Seeks to the absolute offset (taken as an unsigned 32-bit value, as riff_SaveLocation stored
 * it). Returns 0. */
KLVAPI int32_t riff_RestoreLocation(KLVHFILE file, int32_t offset) KLV_NOEXCEPT;

/* Seeks forward by size rounded up to even (over the pad byte) and returns the rounded size
 * (0x7FFFFFFF, whose rounded size does not fit, skips 0x80000000 bytes and returns 0x7FFFFFFF).
 * A negative size moves nothing and returns RIFF_ERR_SIZE_NEGATIVE. */
KLVAPI int32_t riff_SkipChunk(KLVHFILE file, int32_t size) KLV_NOEXCEPT;

/* Reads an 8-byte chunk header into *code and *size; the position is left at the chunk's data.
 * Returns 0, RIFF_ERR_MISSING_ARG (code or size null), RIFF_ERR_READ (short read) or
 * RIFF_ERR_SIZE_FIELD (the size is 0x80000000 or more; *code and *size are still filled). */
KLVAPI int32_t riff_ReadChunkHeader(KLVHFILE file, uint32_t* code, int32_t* size) KLV_NOEXCEPT;

/* Reads a chunk header that must be "LIST", then its list type into *listType. *size receives
 * the LIST size minus 4, the bytes after the type (below zero for a LIST too small to hold a
 * type). The position is left after the type. Returns 0, RIFF_ERR_MISSING_ARG, RIFF_ERR_NOT_LIST
 * (another code; the position is left at that chunk's data), RIFF_ERR_READ, RIFF_ERR_SIZE_FIELD. */
KLVAPI int32_t riff_ReadListHeader(KLVHFILE file, uint32_t* listType, int32_t* size) KLV_NOEXCEPT;

/* Reads the 12-byte RIFF file header at the current position. size (optional) receives the RIFF
 * size minus 4, the bytes after the form type, also when the code is wrong; formType (optional)
 * receives the form type ("WAVE"). Returns 0, RIFF_ERR_NOT_RIFF (the code is not "RIFF"; the
 * position is left after the size field) or RIFF_ERR_READ (the header is short). */
KLVAPI int32_t riff_ReadFileID(KLVHFILE file, int32_t* size, uint32_t* formType) KLV_NOEXCEPT;

/* Seeks to offset 0, reads the file header and stores the RIFF size field plus 4 in *size (the
 * size of the form type and chunks; the file itself is 4 bytes longer). The position is left
 * after the form type. Returns 0, RIFF_ERR_MISSING_ARG or the codes of riff_ReadFileID (*size is
 * then unchanged). */
KLVAPI int32_t riff_GetFileSize(KLVHFILE file, int32_t* size) KLV_NOEXCEPT;

/* Reads count bytes into buffer, then skips the pad byte when count is odd. Returns 0,
 * RIFF_ERR_MISSING_ARG (buffer null with a nonzero count), RIFF_ERR_SIZE_NEGATIVE (count below
 * zero) or RIFF_ERR_READ (short; the position is then wherever the read stopped). */
KLVAPI int32_t riff_ReadData(KLVHFILE file, void* buffer, int32_t count) KLV_NOEXCEPT;

/* Reads min(bufferSize, chunkSize) bytes of a chunk's data into buffer, then skips the rest of
 * the chunk and its pad byte, so that the position is at the next chunk. Returns 0,
 * RIFF_ERR_MISSING_ARG, RIFF_ERR_SIZE_NEGATIVE (either size below zero) or RIFF_ERR_READ. */
KLVAPI int32_t riff_ReadDataBounded(KLVHFILE file, void* buffer, int32_t bufferSize,
                                    int32_t chunkSize) KLV_NOEXCEPT;

/* Checks a chunk header without touching any file: RIFF_ERR_SIZE_NEGATIVE when size is
 * negative, RIFF_ERR_SIZE_ZERO when it is zero, RIFF_ERR_BAD_CODE when any of the four code bytes
 * is not a letter, digit, punctuation character or blank in the current locale; else 0. */
KLVAPI int32_t riff_ValidateChunkHeader(uint32_t code, int32_t size) KLV_NOEXCEPT;

/* ---- Writing ---- */

/* Writes a chunk header (code, size). Returns 0 or RIFF_ERR_WRITE. */
KLVAPI int32_t riff_WriteChunkHeader(KLVHFILE file, uint32_t code, int32_t size) KLV_NOEXCEPT;

/* Writes a "LIST" header with size, then the list type. size must already count the 4 type
 * bytes. Returns 0 or RIFF_ERR_WRITE. */
KLVAPI int32_t riff_WriteListHeader(KLVHFILE file, uint32_t listType, int32_t size) KLV_NOEXCEPT;

/* Writes the 12-byte file header: "RIFF", size (the bytes after the size field, form type
 * included) and the form type. Returns 0 or RIFF_ERR_WRITE. */
KLVAPI int32_t riff_WriteFileID(KLVHFILE file, uint32_t formType, int32_t size) KLV_NOEXCEPT;

/* Writes count bytes of chunk data from data and a zero pad byte when count is odd. Returns 0,
 * RIFF_ERR_MISSING_ARG (data null with a nonzero count), RIFF_ERR_SIZE_NEGATIVE or
 * RIFF_ERR_WRITE. */
KLVAPI int32_t riff_WriteData(KLVHFILE file, const void* data, int32_t count) KLV_NOEXCEPT;

/* Adds delta to the RIFF size field at offset 4 (read, add, write back). The position is
 * restored on every path. Returns 0 or RIFF_ERR_WRITE (the read or the write failed). */
KLVAPI int32_t riff_UpdateRIFFSize(KLVHFILE file, int32_t delta) KLV_NOEXCEPT;

/* Writes size into the RIFF size field at offset 4; the position is restored on every path.
 * Returns 0 or RIFF_ERR_WRITE. */
KLVAPI int32_t riff_SetRIFFSize(KLVHFILE file, int32_t size) KLV_NOEXCEPT;

/* ---- Searching ---- */

/* Reads chunk headers from the current position, skipping every chunk (header plus padded data)
 * whose code differs, until code matches. On a match the position is at the chunk's data (the
 * caller consumes data and pad, for example with riff_SkipChunk), size (optional) receives the
 * data size and remaining (optional) the count after the matched header. Returns 0,
 * RIFF_ERR_NOT_FOUND (fewer than 8 bytes remained before a header), or a header read error
 * (RIFF_ERR_READ, RIFF_ERR_SIZE_FIELD) unchanged. */
KLVAPI int32_t riff_FindChunkHeader(KLVHFILE file, uint32_t code, int32_t* size,
                                    int32_t* remaining) KLV_NOEXCEPT;

/* Expects the position at a RIFF file header: returns RIFF_ERR_NOT_FOUND at once when remaining
 * is below 12, reads the file header (codes of riff_ReadFileID), lowers remaining by 12 and
 * searches the chunks that follow as riff_FindChunkHeader. */
KLVAPI int32_t riff_FindChunkHeaderInRIFF(KLVHFILE file, uint32_t code, int32_t* size,
                                          int32_t* remaining) KLV_NOEXCEPT;

/* Seeks to offset 0, reads the file header and searches the whole form (bounded by the RIFF
 * size, an unsigned count) for code, as riff_FindChunkHeader. */
KLVAPI int32_t riff_FindChunkHeaderFromStart(KLVHFILE file, uint32_t code,
                                             int32_t* size) KLV_NOEXCEPT;

/* Finds the next "LIST" chunk of type listType from the current position. On a match the
 * position is after the type and size (optional) receives the LIST size minus 4. Each skipped
 * chunk or list costs remaining its header and padded size; a LIST smaller than 4 bytes (no room
 * for a type) never matches. Returns 0, RIFF_ERR_NOT_FOUND (also when fewer than 4 bytes remain
 * for a list type), RIFF_ERR_READ (also when the type is short) or RIFF_ERR_SIZE_FIELD. */
KLVAPI int32_t riff_FindListChunk(KLVHFILE file, uint32_t listType, int32_t* size,
                                  int32_t* remaining) KLV_NOEXCEPT;

/* Seeks to offset 0, reads the file header and searches the whole form for the list, as
 * riff_FindListChunk. */
KLVAPI int32_t riff_FindListChunkFromStart(KLVHFILE file, uint32_t listType,
                                           int32_t* size) KLV_NOEXCEPT;

/* Finds the "INFO" list from the current position (bounded by remaining, optional, which is
 * lowered as by riff_FindListChunk), then the item infoCode inside that list (bounded by the
 * list's size), and copies at most bufferSize - 1 bytes of its text into buffer, which is always
 * zero-terminated (also on failure, then empty). The position is restored on every path. Returns
 * 0, RIFF_ERR_MISSING_ARG (buffer null or bufferSize below 1), or the first search or read
 * error (RIFF_ERR_NOT_FOUND when the list or the item is absent). */
KLVAPI int32_t riff_GetInfoString(KLVHFILE file, uint32_t infoCode, char* buffer,
                                  int32_t bufferSize, int32_t* remaining) KLV_NOEXCEPT;

/* Counts the chunks from the current position until fewer than 8 bytes of *remaining are left
 * (remaining is only read). With a null remaining it counts until the end of the file. The
 * position is restored. Returns the count, or a header read error (RIFF_ERR_READ when a bounded
 * count meets the end of the file, RIFF_ERR_SIZE_FIELD). */
KLVAPI int32_t riff_GetNumListEntries(KLVHFILE file, int32_t* remaining) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
