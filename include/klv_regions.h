/* Kalvora kernel: regions and markers, the playlist, sampler loops and Info lists.
 *
 * Info list: a block of the kernel's heap holding a zero-terminated array of item pointers; the
 * empty list is one null pointer. The count is the number of pointers before the null. Calls that
 * insert or delete may move the block and return its new address, which the caller stores in
 * place of the old one. When such a call fails (null or 0) the list is unchanged and still valid
 * at its old address. Lists and items must be made by the Info_ calls (or by the calls below that
 * use them); a block from anywhere else is treated as a missing list or item.
 *
 * Item: one heap block of a 60-byte header (INFOITEM, fifteen 32-bit words) followed by a
 * zero-terminated text at byte 60. Word 14 holds the text's length including its terminator;
 * words 0 to 13 are the caller's. An item whose text has no terminator within word 14 bytes (and
 * within its block) is damaged: its name matches no default name and it is not copied.
 *
 * Regions list (PCM.editList, the edl calls): markers and regions, each item an entry with the
 * words KV_INFO_TYPE (0 marker, 1 region, 2 treated as a region), KV_INFO_KEY, KV_INFO_START (a
 * marker's position, a region's first sample) and KV_INFO_END (a region's last sample, inclusive);
 * the text is the entry's name. Playlist (PCM.playList, the pl calls): an ordered list of entries,
 * each linked to a regions-list entry by its index in KV_PL_LINK, with a copy of that entry's start
 * and end. Positions are in frames.
 *
 * Sampler data (PCM.sampler): the fixed part of a RIFF WAVE sampler chunk followed by room for
 * KV_SAMPLER_MAX_LOOPS loop records; PCM.samplerData: the sampler-specific data block, made by
 * SamplerSpecificReAlloc. Loop counts above KV_SAMPLER_MAX_LOOPS are read as that many.
 */
#ifndef KLV_REGIONS_H
#define KLV_REGIONS_H

#include "klv_position.h"

/* Header words of an Info item. */
#define KV_INFO_WORDS 15
#define KV_INFO_TYPE 0         /* regions list: 0 marker, 1 region, 2 as a region */
#define KV_INFO_KEY 1          /* regions list: the key given by edlAddEntry */
#define KV_INFO_START 2        /* first sample, a marker's position */
#define KV_INFO_END 3          /* last sample of a region, inclusive */
#define KV_PL_FROM_EDL 4       /* playlist: 1 when made by edlCopyTopl */
#define KV_PL_LINK 5           /* playlist: index of the linked regions-list entry */
#define KV_INFO_KERNEL_WORD 6  /* zero in every new item */
#define KV_PL_WORD7 7          /* playlist: 0 when made by edlCopyTopl */
#define KV_INFO_TEXT_LENGTH 14 /* bytes of the text, terminator included */

/* Entry types of the regions list. */
#define KV_EDL_MARKER 0
#define KV_EDL_REGION 1
#define KV_EDL_REGION_HOST 2 /* the host's kind of region; moved and limited as a region */

/* The 60-byte header of an Info item; the item's text follows it. */
typedef struct INFOITEM {
    int32_t word[KV_INFO_WORDS];
} INFOITEM;

/* Byte offset of an item's text. */
#define KV_INFO_HEADER_SIZE 60

/* One loop of the sampler chunk: 24 bytes. */
typedef struct SAMPLERLOOP {
    uint32_t identifier;
    uint32_t type;
    uint32_t start; /* first frame of the loop */
    uint32_t end;   /* last frame of the loop */
    uint32_t fraction;
    uint32_t playCount;
} SAMPLERLOOP;

#define KV_SAMPLER_MAX_LOOPS 32

/* The sampler record: the sampler chunk's nine fixed fields (36 bytes) and its loops; 804 bytes. */
typedef struct SAMPLER {
    uint32_t manufacturer;
    uint32_t product;
    uint32_t samplePeriod;
    uint32_t midiUnityNote;
    uint32_t midiPitchFraction;
    uint32_t smpteFormat;
    uint32_t smpteOffset;
    uint32_t loopCount;       /* loops in use */
    uint32_t samplerDataSize; /* bytes of the sampler-specific data block */
    SAMPLERLOOP loop[KV_SAMPLER_MAX_LOOPS];
} SAMPLER;

/* Kinds of an edit descriptor. */
#define KV_EDIT_INSERT 0
#define KV_EDIT_DELETE 1
#define KV_EDIT_STRETCH 2

/* An edit, as FixListsAndLoops and FixRegion take it. */
typedef struct EDITFIX {
    uint32_t kind;   /* KV_EDIT_* */
    int32_t start;   /* first frame inserted, deleted or stretched */
    uint32_t length; /* frames inserted or deleted, or the stretched range's old length */
    double ratio;    /* stretch: new length / old length */
    int32_t delta;   /* stretch: change of length; set it negative, the kernel fills it */
} EDITFIX;

/* Change flags of FixListsAndLoops. */
#define KV_FIX_SELECTION 4
#define KV_FIX_LOOPS 32
#define KV_FIX_REGIONS 64

/* Relation codes of IntersectSampleRegion (low 32 bits of its result). */
#define KV_EDIT_COVERS 0
#define KV_EDIT_INSIDE 1
#define KV_EDIT_AFTER 2
#define KV_EDIT_BEFORE 3
#define KV_EDIT_OVER_START 4
#define KV_EDIT_OVER_END 5

/* Longest default name ("Region " start " to " end), terminator included. */
#define KV_REGMARK_NAME_MAX (7 + 4 + 2 * (KV_POSITION_TEXT_MAX - 1) + 1)

KLV_STATIC_ASSERT(sizeof(INFOITEM) == KV_INFO_HEADER_SIZE, "INFOITEM is fifteen 32-bit words");
KLV_STATIC_ASSERT(sizeof(SAMPLERLOOP) == 24, "SAMPLERLOOP is six 32-bit fields");
KLV_STATIC_ASSERT(offsetof(SAMPLER, loop) == 36, "loops follow the sampler chunk's fixed part");
KLV_STATIC_ASSERT(sizeof(SAMPLER) == 804, "SAMPLER has room for 32 loops");
KLV_STATIC_ASSERT(offsetof(EDITFIX, length) == 8, "EDITFIX.length at 8");

KLV_BEGIN_DECLS

/* ---- Info lists ---- */

/* A new empty list, or null when memory runs out. */
KLVAPI INFOITEM** Info_CreateList(void) KLV_NOEXCEPT;

/* Frees every item and the list; null is ignored. */
KLVAPI void Info_DestroyList(INFOITEM** list) KLV_NOEXCEPT;

/* Number of items (0 for a null list). */
KLVAPI int32_t Info_GetCount(INFOITEM* const* list) KLV_NOEXCEPT;

/* Bytes of the list: (count + 1) pointers, 4 x count + 4 on a 32-bit build. */
KLVAPI int32_t Info_GetSize(INFOITEM* const* list) KLV_NOEXCEPT;

/* Item index, or null when the list is null or empty or index is not in [0, count). */
KLVAPI INFOITEM* Info_GetItem(INFOITEM* const* list, int32_t index) KLV_NOEXCEPT;

/* Address of the item's text (byte 60 of the item); null for a null item. */
KLVAPI char* Info_GetItemText(INFOITEM* item) KLV_NOEXCEPT;

/* The list grown by one slot at index (0 to count), the items from index on moved up one place.
 * The new slot holds null until the caller stores an item there. Null when the list is null, the
 * index is outside 0..count or memory runs out (the list unchanged). */
KLVAPI INFOITEM** Info_InsertSpot(INFOITEM** list, int32_t index) KLV_NOEXCEPT;

/* The list with a new item at the end: header words 0-5 and 7-13 copied, word 6 zero, word 14
 * the length of text (a null text is taken as ""), which is also written into the header's word
 * 14. Null when list or header is null or memory runs out (the list and header unchanged). */
KLVAPI INFOITEM** Info_AddSectionItem(INFOITEM** list, INFOITEM* header,
                                      const char* text) KLV_NOEXCEPT;

/* As Info_AddSectionItem, with the new item placed before item index. On an empty list index is
 * taken as 0; on any other list an index outside [0, count) gives null. */
KLVAPI INFOITEM** Info_InsertSectionItem(INFOITEM** list, int32_t index, INFOITEM* header,
                                         const char* text) KLV_NOEXCEPT;

/* As Info_AddSectionItem, with the new item placed before the first item whose word 2 is greater
 * (signed) than the header's word 2; equal words keep their order of arrival. */
KLVAPI INFOITEM** Info_AddSectionItemSorted(INFOITEM** list, INFOITEM* header,
                                            const char* text) KLV_NOEXCEPT;

/* Gives item index the text (null taken as ""), keeping its header words 0-13 and setting word
 * 14; the item moves and its new address is stored in the list and returned. The text may lie
 * inside the item. Returns fallback when the list is null or empty or index is not in [0, count);
 * null when memory runs out (the item unchanged). */
KLVAPI INFOITEM* Info_ModifySectionText(INFOITEM** list, int32_t index, INFOITEM* fallback,
                                        const char* text) KLV_NOEXCEPT;

/* The list without item index (the item freed, later items moved down); the list unchanged when
 * index is not in [0, count). Never fails. */
KLVAPI INFOITEM** Info_DeleteItem(INFOITEM** list, int32_t index) KLV_NOEXCEPT;

/* ---- Regions list and playlist ---- */

/* Entry counts (0 for a null document or list). */
KLVAPI int32_t edlGetCount(const PCM* pcm) KLV_NOEXCEPT;
KLVAPI int32_t plGetCount(const PCM* pcm) KLV_NOEXCEPT;

/* Entry index, or null when there is none. */
KLVAPI INFOITEM* edlGetEntry(const PCM* pcm, int32_t index) KLV_NOEXCEPT;
KLVAPI INFOITEM* plGetEntry(const PCM* pcm, int32_t index) KLV_NOEXCEPT;
/* Type word of entry index, or -1 when there is none. */
KLVAPI int32_t edlGetEntryType(const PCM* pcm, int32_t index) KLV_NOEXCEPT;
/* Name of entry index, or null when there is none. */
KLVAPI char* edlGetEntryText(const PCM* pcm, int32_t index) KLV_NOEXCEPT;

/* Sets the header's key word to count + 1 and appends an entry made from it and text (as
 * Info_AddSectionItem; a missing list is created). Returns 0; -1 for a null document or header,
 * -8 (KVERR_NOMEM) when memory runs out (the list unchanged). */
KLVAPI int32_t edlAddEntry(PCM* pcm, INFOITEM* header, const char* text) KLV_NOEXCEPT;

/* Lowers every playlist link above index by one (plUpdateLinks(pcm, index, 1)), then deletes
 * entry index. Returns 0, or -1 when there is no entry index (nothing changes). */
KLVAPI int32_t edlDeleteEntry(PCM* pcm, int32_t index) KLV_NOEXCEPT;
/* Deletes playlist entry index. Returns 0, or -1 when there is none. */
KLVAPI int32_t plDeleteEntry(PCM* pcm, int32_t index) KLV_NOEXCEPT;

/* Delete every entry, last first; the list stays, empty. Return 0. */
KLVAPI int32_t edlDeleteAll(PCM* pcm) KLV_NOEXCEPT;
KLVAPI int32_t plDeleteAll(PCM* pcm) KLV_NOEXCEPT;

/* The first entry whose key word equals key, its index stored in *index when index is not null;
 * null (and *index = -1) when there is none. */
KLVAPI INFOITEM* edlFindKey(const PCM* pcm, int32_t key, int32_t* index) KLV_NOEXCEPT;

/* Makes a playlist entry from regions-list entry edlIndex (its header with word 4 = 1, word 5 =
 * edlIndex, word 7 = 0, and its name) and appends it when plIndex is negative or not below the
 * playlist's count, else inserts it before plIndex; a missing playlist is created. Returns 0; -1
 * when there is no entry edlIndex, -4 (KVERR_FORMAT) when its name is damaged, -8 when memory
 * runs out (the playlist unchanged). */
KLVAPI int32_t edlCopyTopl(PCM* pcm, int32_t edlIndex, int32_t plIndex) KLV_NOEXCEPT;

/* Copies playlist entry from (header and name) to the end (to negative or not below the count)
 * or before entry to; when move is nonzero the source is then deleted (at from + 1 when the copy
 * went in at or before from). Returns 0; -1 when there is no entry from, -4 when its name is
 * damaged, -8 when memory runs out (the playlist unchanged). */
KLVAPI int32_t plCopyTopl(PCM* pcm, int32_t from, int32_t to, int32_t move) KLV_NOEXCEPT;

/* Copies start and end of regions-list entry edlIndex into every playlist entry linked to it.
 * Returns 0, or -1 when there is no entry edlIndex. */
KLVAPI int32_t plUpdateEntryChangeEDL(PCM* pcm, int32_t edlIndex) KLV_NOEXCEPT;

/* 1 when some playlist entry links to edlIndex, else 0. */
KLVAPI int32_t plIsEDLEntryPresent(const PCM* pcm, int32_t edlIndex) KLV_NOEXCEPT;

/* Renumbers the playlist's links after a change of the regions list at edlIndex: removed 0 (an
 * entry was inserted there) raises every link >= edlIndex by one; removed nonzero lowers every
 * link > edlIndex by one, leaving links equal to edlIndex for the host to resolve. Returns 0. */
KLVAPI int32_t plUpdateLinks(PCM* pcm, int32_t edlIndex, int32_t removed) KLV_NOEXCEPT;

/* Limits the regions list to the document's frames (positions taken unsigned): a marker at or
 * beyond the length moves to length - 1, a region's start and end likewise, and an end before
 * the start becomes the start; with a length of 0 the limit is 0. After a correction every
 * playlist entry is refreshed from its link. Returns 1 when something was corrected, else 0. */
KLVAPI int32_t edlValidate(PCM* pcm) KLV_NOEXCEPT;

/* ---- Sampler loops ---- */

/* The first loop record of the document's sampler data, or null when it has none. */
KLVAPI SAMPLERLOOP* GetPcmRiffLoop(PCM* pcm) KLV_NOEXCEPT;

/* Limits every loop's start and end to length - 1 (0 for an empty document) and a loop count
 * above KV_SAMPLER_MAX_LOOPS to that number. Returns 1 when something was corrected; 0 when not,
 * or when there is no sampler data or no loop. */
KLVAPI int32_t samplerValidate(PCM* pcm) KLV_NOEXCEPT;

/* Makes the sampler-specific data block size bytes (0 frees it and clears PCM.samplerData),
 * keeping its contents up to the smaller size and zeroing new bytes, and sets the sampler
 * record's samplerDataSize to size. Returns 0; -1 for a null document, a block not made by this
 * call, or when memory runs out (the block unchanged). */
KLVAPI int32_t SamplerSpecificReAlloc(PCM* pcm, uint32_t size) KLV_NOEXCEPT;

/* ---- Default names ---- */

/* Writes the entry's default name into destination (KV_REGMARK_NAME_MAX bytes): "Marker" for
 * type 0, else "Region", a blank and the start in the document's position format
 * (KvFormatStatusStringEx), for regions then " to " and the end. Returns destination (an empty
 * text when pcm or entry is null); null when destination is null. */
KLVAPI char* KvCreateRegMarkName(const PCM* pcm, char* destination,
                                 const INFOITEM* entry) KLV_NOEXCEPT;

/* 1 when the entry's name equals its default name in any of the position formats 0 to 9, else 0
 * (also for a damaged name or a null argument). */
KLVAPI int32_t KvIsRegMarkDefName(const PCM* pcm, const INFOITEM* entry) KLV_NOEXCEPT;

/* ---- Positions after an edit ---- */

/* Relation of an edit of editLength frames at editStart to the range start..end: KV_EDIT_* in
 * the low 32 bits, the edit's last frame (editStart + editLength - 1) in the high 32 bits. */
KLVAPI int64_t IntersectSampleRegion(int32_t start, int32_t end, int32_t editStart,
                                     uint32_t editLength) KLV_NOEXCEPT;

/* Moves a marker (type 0) at *start or a range (any other type) *start..*end after the edit, and
 * limits it to a document of length frames. end is not read for a marker and may be null then.
 * Fills edit->delta of a stretch when it is negative. Returns 1 when start or end changed. */
KLVAPI int32_t FixRegion(uint32_t length, int32_t type, int32_t* start, int32_t* end,
                         EDITFIX* edit) KLV_NOEXCEPT;

/* Moves every regions-list entry (giving a moved entry that had its default name the default name
 * of its new place), the playlist's copies when updatePlaylist is nonzero, the sampler loops and
 * the main selection (unless bit 0x100 of hostFlags is set) after an edit, to the document's
 * present length. An empty document loses its regions list, playlist and loops. Returns the
 * KV_FIX_* flags of what changed (0 also for a null argument). A new default name that cannot be
 * had for lack of memory leaves the entry its old name. */
KLVAPI int32_t FixListsAndLoops(PCM* pcm, EDITFIX* edit, int32_t updatePlaylist) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
