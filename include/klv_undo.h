/* Kalvora kernel: undo and redo.
 *
 * Every document keeps an undo history and a redo history on disk, as two rings of numbered slot
 * files in the directory of its temporary sample file ("FUNDO%03d." / "FREDO%03d." followed by
 * three capital letters for the slot: slot 0 AAA, 1 AAB, 27 ABB). One undo file holds the
 * UNDOHEADER and a sequence of UNDOREC records, each followed by its data; carried out in order
 * they bring the document back. All numbers in the files are 32-bit little-endian.
 *
 * Result codes of the undo calls (KVUNDO_*): 0 success, -1 failure (file, record not found,
 * undo marked failed), -2 missing argument, -3 no memory, -4 no redo recipe, -5 cancelled by the
 * progress callback, -6 undo is off, -7 the undo or redo file is damaged or does not fit the
 * document (refused before anything is changed).
 */
#ifndef KLV_UNDO_H
#define KLV_UNDO_H

#include "klv_progress.h"
#include "klv_records.h"

#define KVUNDO_OK 0
#define KVUNDO_FAILED (-1)
#define KVUNDO_MISSING (-2)
#define KVUNDO_NOMEM (-3)
#define KVUNDO_NORECIPE (-4)
#define KVUNDO_CANCELLED (-5)
#define KVUNDO_OFF (-6)
#define KVUNDO_DAMAGED (-7)

/* Record types (UNDOREC.type). */
#define UNDO_NONE 0
#define UNDO_REPLACE 1      /* param first frame, count frames; 16-bit samples follow */
#define UNDO_INSERT 2       /* param first frame, count frames; 16-bit samples follow */
#define UNDO_DELETE 3       /* param first frame, count frames to remove */
#define UNDO_ATTRIBS 4      /* param mask (0x2 rate, 0x4 channels, 0x8 bits, 0x10 length) */
#define UNDO_SPACE 5        /* param first frame, count frames of silence to insert */
#define UNDO_REGIONS 6      /* param items; the regions list as stored items */
#define UNDO_PLAYLIST 7     /* param items; the playlist as stored items */
#define UNDO_VIEW 8         /* 36 bytes of view values */
#define UNDO_SAMPLER 9      /* 804 bytes of sampler record (none without one) */
#define UNDO_SAMPLERDATA 10 /* the sampler-specific data block */
#define UNDO_GROUP 11       /* param recipe records follow; count 1 = the whole document */
#define UNDO_DETAILS 12     /* param entries; the text details */
#define UNDO_DISPLAY 13     /* the display list's bitmap entry */
#define UNDO_EXTRA 14       /* the attachment block */
#define UNDO_CALLER 15      /* the caller's data; cannot be carried out */

/* Attribute mask bits of an UNDO_ATTRIBS record. */
#define UNDO_ATTR_RATE 0x2u
#define UNDO_ATTR_CHANNELS 0x4u
#define UNDO_ATTR_BITS 0x8u
#define UNDO_ATTR_LENGTH 0x10u

/* Undo flags (UNDOHEADER.flags); other bits are the caller's. */
#define UNDOF_SINGLE_RANGE 0x04u
#define UNDOF_PLAYABLE 0x10u
#define UNDOF_OLDSTYLE 0x20u
#define UNDOF_RECLASSIFY 0x40u
#define UNDOF_REDO_PLAYABLE 0x80u

/* Result flags of KvUndoExecute. */
#define UNDO_DID_SAMPLER 0x001u
#define UNDO_DID_REGIONS 0x002u
#define UNDO_DID_PLAYLIST 0x004u
#define UNDO_DID_VIEW 0x008u
#define UNDO_DID_SAMPLES 0x010u
#define UNDO_DID_ATTRIBS 0x020u
#define UNDO_DID_SAMPLERDATA 0x040u
#define UNDO_DID_DETAILS 0x080u
#define UNDO_DID_DISPLAY 0x100u
#define UNDO_DID_EXTRA 0x200u

#define UNDO_NAME_SIZE 64
#define UNDO_DESCRIPTION_SIZE 128
#define UNDO_HEADER_SIZE 204
#define UNDO_RECORD_SIZE 76
#define UNDO_VIEW_WORDS 9
#define UNDO_SAMPLER_SIZE 804
#define UNDO_PATH_SIZE 260
/* Slots of a ring without limit (setting "1205" = 0). */
#define UNDO_UNLIMITED_SLOTS 17476

/* Edit-menu commands kept by the kernel. */
#define UNDO_MENU_UNDO 151
#define UNDO_MENU_REPEAT 152
#define UNDO_MENU_REDO 180

/* The head of an undo file: 204 bytes in the file. */
typedef struct UNDOHEADER {
    uint32_t reserved;
    uint32_t flags; /* UNDOF_* */
    uint32_t key;   /* the caller's identification of the operation */
    char name[UNDO_NAME_SIZE];
    char description[UNDO_DESCRIPTION_SIZE];
} UNDOHEADER;

/* One record: 76 bytes in the file. For UNDO_ATTRIBS the 48-byte AUDIOATTRIBS record occupies
 * count and attribs (bytes 24..71) and frames holds the document length. */
typedef struct UNDOREC {
    uint32_t reserved0;
    uint32_t type;
    uint32_t reserved8;
    uint32_t reserved12;
    uint32_t dataSize; /* bytes of data after the record; set by KvUndoAdd */
    uint32_t param;
    uint32_t count;
    uint32_t attribs[11];
    uint32_t frames;
} UNDOREC;

/* The per-document undo state, hung on PCM.undo by KvUndoInit. */
typedef struct UNDOSTATE {
    char undoText[UNDO_NAME_SIZE];
    char redoText[UNDO_NAME_SIZE];
    char undoBase[UNDO_PATH_SIZE];
    char redoBase[UNDO_PATH_SIZE];
    uint32_t flags; /* 0x2: the overwrite warning has been shown */
    uint32_t currentKey;
    int32_t undoCapacity;
    int32_t redoCapacity;
    int32_t undoSlotsUsed;
    int32_t redoSlotsUsed;
    int32_t undoHead;
    int32_t undoCount;
    int32_t redoHead;
    int32_t redoCount;
} UNDOSTATE;

/* An undo being built (KvUndoOpen .. KvUndoClose). */
typedef struct UNDOHANDLE {
    PCM* pcm;
    KLVHFILE file;
    uint32_t state; /* 0x2 failed, 0x8 recipe mode */
    UNDOHEADER header;
} UNDOHANDLE;

/* An operation of the old-style interface: 12 bytes. */
typedef struct UNDOOP {
    uint32_t code;
    uint32_t value;
    uint32_t count;
} UNDOOP;

/* History statistics of KvUndo_GetStats. */
typedef struct UNDOSTATS {
    uint32_t which; /* 0 undo, 1 redo */
    uint32_t limited;
    uint32_t capacity;
    uint32_t count;
    uint32_t bytes;
} UNDOSTATS;

/* The attachment record of PCM.attachment: its second field is the block undo keeps. */
typedef struct UNDOATTACHMENT {
    uint32_t hostWord;
    void* block; /* a block of the kernel's global heap, or null */
} UNDOATTACHMENT;

KLV_STATIC_ASSERT(sizeof(UNDOHEADER) == UNDO_HEADER_SIZE, "UNDOHEADER is 204 bytes");
KLV_STATIC_ASSERT(sizeof(UNDOREC) == UNDO_RECORD_SIZE, "UNDOREC is 76 bytes");
KLV_STATIC_ASSERT(offsetof(UNDOREC, count) == 24, "UNDOREC.count at 24");
KLV_STATIC_ASSERT(offsetof(UNDOREC, frames) == 72, "UNDOREC.frames at 72");
KLV_STATIC_ASSERT(sizeof(UNDOSTATE) == 688, "UNDOSTATE is 688 bytes");
KLV_STATIC_ASSERT(sizeof(UNDOOP) == 12, "UNDOOP is 12 bytes");
#if KLV_POINTERS_32
KLV_STATIC_ASSERT(sizeof(UNDOHANDLE) == 216, "UNDOHANDLE is 216 bytes");
KLV_STATIC_ASSERT(sizeof(UNDOATTACHMENT) == 8, "UNDOATTACHMENT is 8 bytes");
#endif

KLV_BEGIN_DECLS

/* ---- Undo files and building ---- */

/* Makes the document's undo state: names from the temporary file's directory and fileNumber,
 * capacities from settings "1205".."1209". Returns 0, -3 no memory. */
KLVAPI int32_t KvUndoInit(PCM* pcm, uint32_t fileNumber) KLV_NOEXCEPT;
/* Frees the undo state (files stay on disk). Returns 0. */
KLVAPI int32_t KvUndoFreeMultiUndo(PCM* pcm) KLV_NOEXCEPT;
/* Starts an undo in the undo head slot and writes the start records (format, view, sampler,
 * regions, playlist). *handle receives it or null. name is required, description optional.
 * Returns 0, -1 file failure, -2 missing handle or name, -3 no memory, -5 cancelled. */
KLVAPI int32_t KvUndoOpen(UNDOHANDLE** handle, PCM* pcm, uint32_t key, const char* name,
                          const char* description, uint32_t flags) KLV_NOEXCEPT;
/* Appends a copy of record with the data of its type (samples through a document stream, lists,
 * details ...); after an UNDO_GROUP record only headers are written. callerData is the data of
 * UNDO_CALLER. Returns 0, -1 (write failure or handle marked failed), -2, -3, -5. Any failure
 * marks the handle failed. */
KLVAPI int32_t KvUndoAdd(UNDOHANDLE* handle, ProgressProc progress, const UNDOREC* record,
                         const void* callerData) KLV_NOEXCEPT;
/* Commits the undo into the history (clearing the redo history, setting the menus) or, when it
 * is marked failed, deletes its file. Frees the handle. Returns 0, or -1 for a failed handle. */
KLVAPI int32_t KvUndoClose(UNDOHANDLE* handle) KLV_NOEXCEPT;
/* Deletes the files of the undo history (which & 1) and the redo history (which & 2) and empties
 * them. Returns 0. */
KLVAPI int32_t KvUndoDeleteFiles(PCM* pcm, uint32_t which) KLV_NOEXCEPT;
/* Opens the file of a slot of the undo (redo 0) or redo ring for reading; nameOut (260 bytes,
 * optional) receives its path. Returns the file handle at offset 0, or a negative value. */
KLVAPI KLVHFILE KvUndoOpenForRead(PCM* pcm, int32_t slot, int32_t redo, char* nameOut) KLV_NOEXCEPT;
/* Positions file at the next record of type, starting with the record at the position.
 * Returns 0, or -1 when none is found. */
KLVAPI int32_t KvUndoSeekType(KLVHFILE file, uint32_t type) KLV_NOEXCEPT;
/* Fills the nine words of an UNDO_VIEW record: 1, then the eight view values the host's view
 * handler (KlvHost_SetViewHandler) gives for window (zeros without handler). */
KLVAPI void SaveView(KLVHWND window, uint32_t values[UNDO_VIEW_WORDS]) KLV_NOEXCEPT;
/* Hands the eight view values of a view record (values[0] = 1) back to the host's view handler
 * for window. Returns 1 when the handler took them, else 0. */
KLVAPI int32_t RestoreView(KLVHWND window, const uint32_t values[UNDO_VIEW_WORDS]) KLV_NOEXCEPT;

/* ---- History and execution ---- */

/* Undo (mode bit 0x1 clear) or redo (set) the newest entry. resultFlags receives UNDO_DID_*;
 * viewBuffer (36 bytes, optional) the view values. The file is checked whole before anything
 * changes (-7 when it is damaged or does not fit the document). Returns 0 or a code. */
KLVAPI int32_t KvUndoExecute(PCM* pcm, uint32_t mode, uint32_t* resultFlags, void* viewBuffer,
                             ProgressProc progress) KLV_NOEXCEPT;
/* what 0: out[0] = undo count; 1: out = the UNDOHEADER of undo position index (0 newest);
 * 2: redo count; 3: header of redo position index. Returns 0 or -1. */
KLVAPI int32_t KvUndoEnum(PCM* pcm, uint32_t what, int32_t index, void* out) KLV_NOEXCEPT;
/* The key of the newest committed undo (0 after an undo or redo). 0, -2 missing key. */
KLVAPI int32_t KvUndoGetKey(PCM* pcm, uint32_t* key) KLV_NOEXCEPT;
/* As KvUndoGetKey; -1 without key or undo state (key set to 0 first). */
KLVAPI int32_t KvUndo_GetCurrentKey(PCM* pcm, uint32_t* key) KLV_NOEXCEPT;
/* Clears size bytes of record and fills an UNDOSTATS for which (0 undo, 1 redo). 0 or -1. */
KLVAPI int32_t KvUndo_GetStats(PCM* pcm, void* record, uint32_t size, uint32_t which) KLV_NOEXCEPT;
/* For an undo file of KvUndoOpenForRead: the format of its audio (48-byte record) and its frame
 * count; the file is left at the samples. Returns 0 or -1. */
KLVAPI int32_t KvUndoGetPlayInfo(KLVHFILE file, AUDIOATTRIBS* attributes,
                                 uint32_t* frames) KLV_NOEXCEPT;
/* Reads the three undo state bits; returns 0. */
KLVAPI int32_t KvUndoTestBuild(PCM* pcm) KLV_NOEXCEPT;
/* Reports a failed undo build (message 5022, histories cleared). Returns 0 go on without undo,
 * 2 abandon the operation. */
KLVAPI int32_t KvUndoErrorHandler(PCM* pcm, int32_t code) KLV_NOEXCEPT;
/* An undo without sample data (start records and an empty recipe), named name; start < 0 gives
 * no range description. Returns 0 built, 1 no undo wanted, 2 abandon. */
KLVAPI int32_t KvUndo_BuildUndoNoDataChange(PCM* pcm, const char* name, int32_t start,
                                            int32_t length) KLV_NOEXCEPT;

/* ---- Menu texts and descriptions ---- */

/* Rewrites the Undo, Redo and Repeat items of the frame window's "&Edit" menu. */
KLVAPI void KvUndoUpdateMenuText(PCM* pcm) KLV_NOEXCEPT;
/* Sets the Repeat item ("&Repeat %s\bCtrl+Y"; null name: not available). Returns 0, -1 for a
 * name of 32 characters or more or without Edit menu. */
KLVAPI int32_t KvUndoSetRepeatMenuText(PCM* pcm, const char* name, uint32_t value1,
                                       uint32_t value2) KLV_NOEXCEPT;
/* Names the current old-style undo and runs its finishing step (classification, range
 * description, redo recipe); a null name clears both histories. Returns 0 or a code. */
KLVAPI int32_t KvSetUndoTextExt(PCM* pcm, const char* name, const char* description) KLV_NOEXCEPT;
KLVAPI int32_t KvSetUndoText(PCM* pcm, const char* name) KLV_NOEXCEPT;
/* Writes "name start - end" (length >= 0) or "name start" into text in the document's status
 * format; text needs room for the name, two positions and 4 characters. Returns its length. */
KLVAPI int32_t KvUndoMakeDescription(PCM* pcm, char* text, const char* name, int32_t start,
                                     int32_t length) KLV_NOEXCEPT;

/* ---- Old-style interface and switches ---- */

/* Undo on (on != 0) or off for the document; returns 1 when it was on before. */
KLVAPI int32_t pcmSetUndoState(PCM* pcm, int32_t on) KLV_NOEXCEPT;
/* Marks the operation about to run as running without undo when undo is off. */
KLVAPI void pcmResetOpUndo(PCM* pcm) KLV_NOEXCEPT;
KLVAPI int32_t XXXPcmSetUndoState(PCM* pcm, int32_t on) KLV_NOEXCEPT;
KLVAPI void XXXPcmResetOpUndo(PCM* pcm) KLV_NOEXCEPT;
/* Judges an undo of bytes bytes against half the free space of the disk of the undo files and
 * warns before the oldest undo is overwritten. Returns 0 build, 1 go on without, 2 abandon. */
KLVAPI int32_t CheckUndoOK(PCM* pcm, uint32_t bytes) KLV_NOEXCEPT;
/* Adds an old-style operation to the current old-style undo (code 1 begins one). Returns 0,
 * -6 undo off, or a code. */
KLVAPI int32_t AddUndoOperation(PCM* pcm, const UNDOOP* operation, uint32_t reserved,
                                ProgressProc progress) KLV_NOEXCEPT;
/* Lends the current old-style undo's file to the host, positioned at 204; -1 without one. */
KLVAPI KLVHFILE OpenUndoFile(PCM* pcm) KLV_NOEXCEPT;
/* Positions file at the next record of the old-style code's type and remembers the position.
 * Returns 0 or -1. */
KLVAPI int32_t SeekUndoType(KLVHFILE file, uint32_t code) KLV_NOEXCEPT;
/* Commits the current old-style undo. Returns 0. */
KLVAPI int32_t KvUndoEndOldStyleUndo(PCM* pcm) KLV_NOEXCEPT;
/* Deletes both histories. Returns 0. */
KLVAPI int32_t ClearUndoBuffer(PCM* pcm) KLV_NOEXCEPT;
KLVAPI int32_t HandleUndoError(PCM* pcm, int32_t code) KLV_NOEXCEPT;
/* An undo saving the whole document, named name. Returns 0, -1 when the user abandoned. */
KLVAPI int32_t BuildTotalUndo(PCM* pcm, const char* name, ProgressProc progress) KLV_NOEXCEPT;
/* Adds delta to PCM.modifyCount and returns it. */
KLVAPI uint32_t AdjustModifyCount(PCM* pcm, int32_t delta) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
