/* Kalvora kernel: text details (INFO texts) and the display list (DISP chunks).
 *
 * Text details hold a sound file's information texts in 24 numbered slots; slot 18 is the
 * software slot, the text of the INFO list's "ISFT" item, into which the kernel stamps its name.
 * Which INFO code belongs to the other slots is the host's business. The display list holds the
 * data of a file's "DISP" chunks, clipboard-format renderings (text, bitmap) for other programs.
 *
 * DISP chunk: code "DISP", size = data size + 4; the 32-bit clipboard format; the data; one zero
 * pad byte when the data size is odd.
 *
 * Records must be made with details_Allocate and displist_Create and freed only with
 * details_Destroy and displist_Destroy; texts and data are the kernel's blocks, not to be freed
 * by the host.
 */
#ifndef KLV_DETAILS_H
#define KLV_DETAILS_H

#include "klv_riff.h"

#define KLV_DETAILS_SLOTS 24
#define KLV_DETAILS_SOFTWARE_SLOT 18

/* The text details: a slot count (always 24), then one text per slot, null when empty. */
typedef struct TEXTDETAILS {
    uint32_t count;
    char* text[KLV_DETAILS_SLOTS];
} TEXTDETAILS;

/* Clipboard formats held by the display list. */
#define KLV_CF_TEXT 1u
#define KLV_CF_DIB 8u

/* One rendering of the display list. */
typedef struct DISPLAYITEM {
    uint32_t type; /* clipboard format */
    uint32_t size; /* bytes of data */
    void* data;    /* the data; null when empty */
} DISPLAYITEM;

/* The display list: an entry count and the entries. */
typedef struct DISPLAYLIST {
    uint32_t count;
    DISPLAYITEM* items;
} DISPLAYLIST;

#if KLV_POINTERS_32
KLV_STATIC_ASSERT(sizeof(TEXTDETAILS) == 100, "TEXTDETAILS is a count and 24 pointers");
KLV_STATIC_ASSERT(sizeof(DISPLAYITEM) == 12, "DISPLAYITEM is type, size, data");
KLV_STATIC_ASSERT(offsetof(DISPLAYITEM, data) == 8, "DISPLAYITEM.data at 8");
KLV_STATIC_ASSERT(sizeof(DISPLAYLIST) == 8, "DISPLAYLIST is a count and a pointer");
#endif

KLV_BEGIN_DECLS

/* ---- Text details ---- */

/* A new record with 24 empty slots, or null when memory runs out. */
KLVAPI TEXTDETAILS* details_Allocate(void) KLV_NOEXCEPT;

/* Frees every text and the record; null is ignored. */
KLVAPI void details_Destroy(TEXTDETAILS* details) KLV_NOEXCEPT;

/* The slot's text, or null when details is null, the slot is empty or outside 0-23. The text
 * stays valid until the slot is changed or the record destroyed. */
KLVAPI const char* details_GetText(const TEXTDETAILS* details, int32_t slot) KLV_NOEXCEPT;

/* Copies a text of one character or more into the slot; a null or empty text empties the slot.
 * Returns 0, or -1 when details is null, the slot is outside 0-23 or memory runs out (the slot
 * then keeps its text). */
KLVAPI int32_t details_SetTextIDX(TEXTDETAILS* details, int32_t slot,
                                  const char* text) KLV_NOEXCEPT;

/* Copies every slot of source into destination; with skipEmpty nonzero a slot empty in source
 * leaves the destination's slot as it is. Returns 0 (also when either record is null: nothing
 * happens). */
KLVAPI int32_t details_CopyAll(TEXTDETAILS* destination, const TEXTDETAILS* source,
                               int32_t skipEmpty) KLV_NOEXCEPT;

/* The number of slots holding a text of at least one character (0 for null). */
KLVAPI int32_t details_GetNumInUse(const TEXTDETAILS* details) KLV_NOEXCEPT;

/* 1 when both records are null or every slot is equal (both empty, or equal texts, case
 * sensitive); 0 when only one is null or a slot differs. */
KLVAPI int32_t details_CompareAll(const TEXTDETAILS* first, const TEXTDETAILS* second) KLV_NOEXCEPT;

/* Stamps the kernel's name, "Kalvora 4.0", into the software slot (18). An empty slot gets the
 * name only when force is nonzero. Otherwise the slot's text is cut at its first ';': when the
 * cut text is the name it stays alone, else the name is appended after a ';' ("Editor 2.1;Other"
 * becomes "Editor 2.1;Kalvora 4.0"). The result is at most 1023 characters: a longer first part
 * is shortened to make room for the name. Returns 0. */
KLVAPI int32_t details_UpdateISFT(TEXTDETAILS* details, int32_t force) KLV_NOEXCEPT;

/* ---- Display list ---- */

/* A list of two empty entries, of types KLV_CF_TEXT and KLV_CF_DIB, or null. */
KLVAPI DISPLAYLIST* displist_Create(void) KLV_NOEXCEPT;

/* Frees all data, the entries and the list; null is ignored. */
KLVAPI void displist_Destroy(DISPLAYLIST* list) KLV_NOEXCEPT;

/* Frees every entry's data and clears the data pointers (the sizes keep their values). Returns 0,
 * or -1 when list is null. */
KLVAPI int32_t displist_Free(DISPLAYLIST* list) KLV_NOEXCEPT;

/* The index of the entry of that type; -3 when there is none; -1 when list is null. */
KLVAPI int32_t displist_GetItem(const DISPLAYLIST* list, uint32_t type) KLV_NOEXCEPT;

/* With data and a nonzero size, copies size bytes into the entry of that type; otherwise empties
 * the entry (data freed, size 0). Returns 0, -1 (list null), -3 (no entry of that type) or -2
 * (memory ran out; the entry keeps its data). */
KLVAPI int32_t displist_SetItem(DISPLAYLIST* list, uint32_t type, uint32_t size,
                                const void* data) KLV_NOEXCEPT;

/* Reads the "DISP" chunks among the chunks at the file's current position, bounded by
 * *remaining (lowered by what is consumed), into the entries of their types; chunks of other
 * codes or types are skipped, and a later chunk of a type replaces an earlier one's data. When
 * fewer than 8 bytes remain the position is restored and 0 returned. Returns -1 (list, its
 * entries or remaining null), 0 at once for a list without entries, or a chunk header error
 * (RIFF_ERR_READ, RIFF_ERR_SIZE_FIELD; position and list as they are then). When a DISP chunk's
 * format or data cannot be read (RIFF_ERR_READ; also when the chunk claims more data than the
 * file holds) or memory runs out (-2), every entry's data is freed, the position restored and
 * the code returned. */
KLVAPI int32_t riff_ReadDispList(KLVHFILE file, DISPLAYLIST* list, int32_t* remaining) KLV_NOEXCEPT;

/* Writes one "DISP" chunk per entry with data and a nonzero size, in order, at the file's
 * position; written (optional) receives the bytes written (12 + padded size per chunk). Returns
 * 0, -1 (list or its entries null; 0 at once for a list of no entries) or RIFF_ERR_WRITE. */
KLVAPI int32_t riff_WriteDispList(KLVHFILE file, const DISPLAYLIST* list,
                                  int32_t* written) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
