/* Kalvora kernel: RIFF structure in a block of memory (the mriff_ family).
 *
 * The same header, data and search operations as the riff_ family (klv_riff.h), with the same
 * argument order and position rules, over a caller-owned cursor on a caller-owned block. Nothing
 * is ever read beyond the cursor's data end nor written beyond its buffer end. Differences from
 * the file family: the result codes (below), chunk sizes are not checked for sign (a size of
 * 0x80000000 or more is taken as the unsigned count it is, so a skip over it stops at the data
 * end), and there are no counterparts of riff_GetFileSize, riff_SetRIFFSize,
 * riff_ValidateChunkHeader, riff_FindChunkHeaderFromStart or riff_FindListChunkFromStart.
 * Positions reported to the caller are offsets from the block's base.
 */
#ifndef KLV_MRIFF_H
#define KLV_MRIFF_H

#include "klv_riff.h"

/* The cursor record, owned by the caller (the kernel never allocates it). Invariant:
 * base <= current <= dataEnd <= bufferEnd; a call given a cursor that breaks it returns
 * MRIFF_ERR_MISSING_ARG and touches nothing. */
typedef struct MRIFF {
    uint8_t* base;      /* first byte of the block */
    uint8_t* current;   /* the cursor */
    uint8_t* dataEnd;   /* one past the last valid data byte */
    uint8_t* bufferEnd; /* one past the last writable byte */
    uint32_t dataSize;  /* the data size given to mriff_Init (not updated afterwards) */
    uint32_t capacity;  /* the capacity given to mriff_Init */
} MRIFF;

/* Descriptor of mriff_ReadDataAlloc: a size, then the address of the block read. */
typedef struct MRIFFDATA {
    uint32_t size; /* bytes to read */
    void* data;    /* the block, or null */
} MRIFFDATA;

#if KLV_POINTERS_32
KLV_STATIC_ASSERT(sizeof(MRIFF) == 24, "MRIFF is six 32-bit fields");
KLV_STATIC_ASSERT(offsetof(MRIFF, dataSize) == 16, "MRIFF.dataSize at 16");
KLV_STATIC_ASSERT(sizeof(MRIFFDATA) == 8, "MRIFFDATA is a size and a pointer");
#endif

/* Result codes of the mriff_ family (they differ from the file family's RIFF_ERR_ codes). */
#define MRIFF_OK 0
#define MRIFF_ERR_MISSING_ARG (-2) /* a required argument was missing, or the cursor is broken */
#define MRIFF_ERR_WRITE (-3)       /* a write was short (the buffer end was reached) */
#define MRIFF_ERR_READ (-4)        /* a read was short (the data end was reached) */
#define MRIFF_ERR_NOT_FOUND (-5)   /* the remaining count fell below a header's size */
#define MRIFF_ERR_NOT_RIFF (-6)    /* the block does not begin with "RIFF" */
#define MRIFF_ERR_NOMEM (-8)       /* no memory was available for a data copy */
#define MRIFF_ERR_NOT_LIST (-10)   /* a LIST header was expected and another code was found */
#define MRIFF_ERR_CAPACITY (-11)   /* the capacity is smaller than the data size */

KLV_BEGIN_DECLS

/* ---- Cursor ---- */

/* Sets the cursor over a block of capacity bytes at base whose first dataSize bytes are valid:
 * current = base, data end = base + dataSize, buffer end = base + capacity. Returns 0,
 * MRIFF_ERR_MISSING_ARG (cursor or base null) or MRIFF_ERR_CAPACITY (capacity < dataSize); on an
 * error the cursor is untouched. */
KLVAPI int32_t mriff_Init(MRIFF* cursor, void* base, uint32_t dataSize,
                          uint32_t capacity) KLV_NOEXCEPT;

/* The cursor's current address (null for a null or broken cursor). */
KLVAPI void* mriff_GetCurrentPointer(const MRIFF* cursor) KLV_NOEXCEPT;

/* Moves the cursor: origin 0 counts offset from base, 1 from the cursor, 2 from the data end;
 * the target is clamped to [base, data end]. Any other origin ignores offset and only clamps.
 * Returns the new offset from base, or MRIFF_ERR_MISSING_ARG. */
KLVAPI int32_t mriff_llseek(MRIFF* cursor, int32_t offset, int32_t origin) KLV_NOEXCEPT;

/* Copies min(count, data end - cursor) bytes to destination and advances. Returns the number
 * copied (0 for a negative count), or MRIFF_ERR_MISSING_ARG. */
KLVAPI int32_t mriff_lread(MRIFF* cursor, void* destination, int32_t count) KLV_NOEXCEPT;

/* Copies min(count, buffer end - cursor) bytes from source to the cursor, advances, and moves
 * the data end up to the cursor when it passed it. Returns the number copied (0 for a negative
 * count), or MRIFF_ERR_MISSING_ARG. */
KLVAPI int32_t mriff_lwrite(MRIFF* cursor, const void* source, int32_t count) KLV_NOEXCEPT;

/* Moves the data end forward by min(count, buffer end - data end) without writing (for data put
 * into the block directly). Returns the amount moved, or MRIFF_ERR_MISSING_ARG. */
KLVAPI int32_t mriff_UpdateDataSize(MRIFF* cursor, int32_t count) KLV_NOEXCEPT;

/* Stores the cursor's offset from base in *offset. Returns 0 or MRIFF_ERR_MISSING_ARG. */
KLVAPI int32_t mriff_SaveLocation(MRIFF* cursor, int32_t* offset) KLV_NOEXCEPT;

/* Moves the cursor to offset from base (clamped to the data). Returns 0 or
 * MRIFF_ERR_MISSING_ARG. */
KLVAPI int32_t mriff_RestoreLocation(MRIFF* cursor, int32_t offset) KLV_NOEXCEPT;

/* Moves the cursor forward by size (an unsigned 32-bit count) rounded up to even, stopping at
 * the data end. Returns size + (size AND 1) in 32-bit arithmetic, or MRIFF_ERR_MISSING_ARG. */
KLVAPI int32_t mriff_SkipChunk(MRIFF* cursor, int32_t size) KLV_NOEXCEPT;

/* ---- Data ---- */

/* Reads count bytes, then skips the pad byte when count is odd. Returns 0,
 * MRIFF_ERR_MISSING_ARG (buffer null with a nonzero count) or MRIFF_ERR_READ (short, or count
 * negative; a short read copies what there is). */
KLVAPI int32_t mriff_ReadData(MRIFF* cursor, void* buffer, int32_t count) KLV_NOEXCEPT;

/* Reads min(bufferSize, chunkSize) bytes (a negative bufferSize reads nothing; chunkSize is
 * unsigned), then skips the rest of the chunk and its pad byte. Returns 0,
 * MRIFF_ERR_MISSING_ARG or MRIFF_ERR_READ. */
KLVAPI int32_t mriff_ReadDataBounded(MRIFF* cursor, void* buffer, int32_t bufferSize,
                                     int32_t chunkSize) KLV_NOEXCEPT;

/* Clears descriptor->data; a size of 0 then returns 0. Otherwise allocates a zeroed block of
 * descriptor->size bytes, reads the data into it as mriff_ReadData (pad byte included) and stores
 * its address. Returns 0, MRIFF_ERR_MISSING_ARG, MRIFF_ERR_READ (fewer data bytes are left than
 * the size: nothing is allocated or read) or MRIFF_ERR_NOMEM. Free the block with
 * mriff_FreeData. */
KLVAPI int32_t mriff_ReadDataAlloc(MRIFF* cursor, MRIFFDATA* descriptor) KLV_NOEXCEPT;

/* Frees the block of a descriptor filled by mriff_ReadDataAlloc and clears its address (the size
 * is kept). A null descriptor or address is ignored. */
KLVAPI void mriff_FreeData(MRIFFDATA* descriptor) KLV_NOEXCEPT;

/* ---- Headers and sizes ---- */

/* Reads an 8-byte chunk header; the size is not checked. Returns 0, MRIFF_ERR_MISSING_ARG or
 * MRIFF_ERR_READ. */
KLVAPI int32_t mriff_ReadChunkHeader(MRIFF* cursor, uint32_t* code, int32_t* size) KLV_NOEXCEPT;

/* Reads a "LIST" header and its type; *size receives the LIST size minus 4. Returns 0,
 * MRIFF_ERR_MISSING_ARG, MRIFF_ERR_NOT_LIST or MRIFF_ERR_READ. */
KLVAPI int32_t mriff_ReadListHeader(MRIFF* cursor, uint32_t* listType, int32_t* size) KLV_NOEXCEPT;

/* Reads the 12-byte RIFF header; size and formType optional, as riff_ReadFileID. Returns 0,
 * MRIFF_ERR_NOT_RIFF or MRIFF_ERR_READ. */
KLVAPI int32_t mriff_ReadFileID(MRIFF* cursor, int32_t* size, uint32_t* formType) KLV_NOEXCEPT;

/* Writers as in the file family. Return 0, MRIFF_ERR_MISSING_ARG or MRIFF_ERR_WRITE (the buffer
 * end was reached; what fitted is written). */
KLVAPI int32_t mriff_WriteChunkHeader(MRIFF* cursor, uint32_t code, int32_t size) KLV_NOEXCEPT;
KLVAPI int32_t mriff_WriteListHeader(MRIFF* cursor, uint32_t listType, int32_t size) KLV_NOEXCEPT;
KLVAPI int32_t mriff_WriteFileID(MRIFF* cursor, uint32_t formType, int32_t size) KLV_NOEXCEPT;

/* Adds delta to the RIFF size field at offset 4; the cursor is restored on every path. Returns
 * 0, MRIFF_ERR_MISSING_ARG or MRIFF_ERR_WRITE (the field lies beyond the data). */
KLVAPI int32_t mriff_UpdateRIFFSize(MRIFF* cursor, int32_t delta) KLV_NOEXCEPT;

/* ---- Searches: as in the file family, with MRIFF_ERR_NOT_FOUND where it has RIFF_ERR_NOT_FOUND
 * and MRIFF_ERR_READ where it has RIFF_ERR_READ (the data end was reached). remaining is an
 * optional in/out count of the bytes left in the enclosing structure. ---- */

/* Finds the next chunk of that code; on a match the cursor is at its data, size (optional)
 * receives its size and remaining the count after its header. Returns 0, MRIFF_ERR_NOT_FOUND,
 * MRIFF_ERR_READ or MRIFF_ERR_MISSING_ARG. */
KLVAPI int32_t mriff_FindChunkHeader(MRIFF* cursor, uint32_t code, int32_t* size,
                                     int32_t* remaining) KLV_NOEXCEPT;

/* Reads the RIFF header at the cursor (MRIFF_ERR_NOT_FOUND at once when remaining is below 12;
 * MRIFF_ERR_NOT_RIFF, MRIFF_ERR_READ), lowers remaining by 12 and searches as
 * mriff_FindChunkHeader. */
KLVAPI int32_t mriff_FindChunkHeaderInRIFF(MRIFF* cursor, uint32_t code, int32_t* size,
                                           int32_t* remaining) KLV_NOEXCEPT;

/* Finds the next "LIST" of type listType; on a match the cursor is after the type and size
 * (optional) receives the LIST size minus 4. Each skipped list costs remaining its header and
 * padded size once; a LIST smaller than 4 bytes never matches. */
KLVAPI int32_t mriff_FindListChunk(MRIFF* cursor, uint32_t listType, int32_t* size,
                                   int32_t* remaining) KLV_NOEXCEPT;

/* Copies the text of the "INFO" item infoCode found from the cursor (at most bufferSize - 1
 * bytes, always zero-terminated) and restores the cursor. Returns 0, MRIFF_ERR_MISSING_ARG
 * (also for buffer null or bufferSize below 1) or the first search or read error. */
KLVAPI int32_t mriff_GetInfoString(MRIFF* cursor, uint32_t infoCode, char* buffer,
                                   int32_t bufferSize, int32_t* remaining) KLV_NOEXCEPT;

/* Counts the chunks from the cursor until fewer than 8 bytes of *remaining are left (only read),
 * or with a null remaining until the data end; the cursor is restored. Returns the count,
 * MRIFF_ERR_READ (a bounded count met the data end) or MRIFF_ERR_MISSING_ARG. */
KLVAPI int32_t mriff_GetNumListEntries(MRIFF* cursor, int32_t* remaining) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
