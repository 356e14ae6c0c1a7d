/* Kalvora kernel: the temporary sample file check, the document sample cache and quick caches. */
#ifndef KLV_CACHE_H
#define KLV_CACHE_H

#include "klv_records.h"

KLV_BEGIN_DECLS

/* Default capacity of a quick cache, in bytes. */
#define KV_QC_DEFAULT_BYTES 0x20000u

/* A single-sample cache over a document, independent of the document's own cache. Allocated by
 * the caller; filled by AllocQCNoPCM / AllocQC / InitQCFromPCM. */
typedef struct QUICKCACHE {
    uint32_t backward; /* 0: a reload puts the requested frame first; nonzero: last */
    uint32_t dirty;    /* the window holds changes not yet written */
    uint32_t channels; /* channel count, copied from the document */
    uint32_t first;    /* first cached byte position, KV_CACHE_EMPTY when empty */
    uint32_t last;     /* last cached byte position (inclusive), KV_CACHE_EMPTY when empty */
    void* buffer;      /* the window buffer */
    uint32_t capacity; /* size of the buffer in bytes */
    char* pathCopy;    /* 260-byte block holding a copy of the document's tempPath */
    PCM* pcm;          /* the document */
    uint8_t reserved[128];
    uint32_t forceReload; /* nonzero while SetSampleValueQC forces a reload */
    uint32_t readOnly;    /* copy of the document's readOnly flag */
    uint32_t dataOffset;  /* copy of the document's dataOffset */
} QUICKCACHE;

#if KLV_POINTERS_32
KLV_STATIC_ASSERT(sizeof(QUICKCACHE) == 176, "QUICKCACHE is 176 bytes");
KLV_STATIC_ASSERT(offsetof(QUICKCACHE, reserved) == 36, "QUICKCACHE.reserved");
KLV_STATIC_ASSERT(offsetof(QUICKCACHE, forceReload) == 164, "QUICKCACHE.forceReload");
#endif

/* ---- Temporary sample file ---- */

/* Checks the document's temporary sample file (tempPath). Returns 0; -5 when it does not exist;
 * -1 when it cannot be opened; -2 when it holds fewer samples than the document (frames and
 * samples are then cut to what it holds); -3 when its 12-byte header cannot be read; -4 when it
 * is not "RIFF" with form "STMP" (working copy) or "WAVE" (readOnly or direct document). */
KLVAPI int32_t ValidateTmpFile(PCM* pcm) KLV_NOEXCEPT;

/* ---- Document sample cache ----
 * A window is counted in byte positions of the 16-bit sample data, up to 8 GiB. cacheFirst and
 * cacheLast (like QUICKCACHE first and last) show it as far as they can: a window below
 * 0x7FFFFFFF exactly, a window that crosses it by its whole frames below it, a window wholly
 * beyond it as empty (KV_CACHE_EMPTY) although the kernel still holds it. Fields a host sets
 * itself are taken at their own meaning. */

/* Creates the document's sample cache: "SampleCacheKilobytes" of section "Kalvora" in KiB, with
 * bytes / 1024 as default. Returns 1, or 0 when there is no memory. */
KLVAPI int32_t CreateFileCache(PCM* pcm, uint32_t bytes) KLV_NOEXCEPT;
/* Frees the cache without writing it back and empties its window. */
KLVAPI void FreeFileCache(PCM* pcm) KLV_NOEXCEPT;

/* The 16-bit sample of (frame, channel), sign-extended; 0 when out of range or unreadable. A
 * miss (or force nonzero) writes a dirty window back and reloads the window from frame on;
 * frames that cannot be read are not held by the window. */
KLVAPI int32_t GetSampleValue16(PCM* pcm, int32_t frame, int32_t channel,
                                int32_t force) KLV_NOEXCEPT;
/* Stores the low 16 bits of value in the cache (reloading it when needed) and marks it dirty.
 * Returns 1, or 0 when frame or channel is out of range or the frame cannot be loaded. */
KLVAPI int32_t SetSampleValue16(PCM* pcm, int32_t frame, int32_t channel,
                                int32_t value) KLV_NOEXCEPT;
/* Writes a dirty cache back and empties its window. Returns 0 or the stream's result code. */
KLVAPI int32_t FlushBuffer(PCM* pcm) KLV_NOEXCEPT;

/* Fills out with count frames from startFrame through the sample cache (frames past the end read
 * as 0). mode (8 bits) 1: all channels interleaved; 2: the channels' average (rounded down);
 * 3: the loudest channel; other: the one channel. Returns count, or the frames delivered before
 * the first frame of the document that could not be read (the places of the rest hold 0). */
KLVAPI uint32_t KvGetSampleBuffer16(PCM* pcm, int16_t* out, uint32_t startFrame, uint32_t count,
                                    uint32_t channel, uint32_t mode) KLV_NOEXCEPT;

/* ---- Quick caches ---- */

/* Allocates a quick cache's buffer of capacity bytes (0: 0x20000) and its path block, without a
 * document. Returns the buffer, or null (then neither block is kept). */
KLVAPI void* AllocQCNoPCM(QUICKCACHE* qc, uint32_t capacity) KLV_NOEXCEPT;
/* AllocQCNoPCM (capacity 0: the document's cacheSize) and InitQCFromPCM. Returns the buffer or
 * null. */
KLVAPI void* AllocQC(PCM* pcm, QUICKCACHE* qc, uint32_t backward, uint32_t capacity) KLV_NOEXCEPT;
/* Attaches an allocated quick cache to a document (writing the document's cache back first) and
 * empties its window. Returns 0 (-9 for null arguments). */
KLVAPI int32_t InitQCFromPCM(QUICKCACHE* qc, PCM* pcm, uint32_t backward,
                             uint32_t ignored) KLV_NOEXCEPT;
/* Frees the buffer and path block (without writing back); accepts a cache never allocated. */
KLVAPI void FreeQC(QUICKCACHE* qc) KLV_NOEXCEPT;
/* As GetSampleValue16, SetSampleValue16 and FlushBuffer, on the quick cache's own window. */
KLVAPI int32_t GetSampleValueQC(QUICKCACHE* qc, int32_t frame, int32_t channel) KLV_NOEXCEPT;
KLVAPI int32_t SetSampleValueQC(QUICKCACHE* qc, int32_t frame, int32_t channel,
                                int32_t value) KLV_NOEXCEPT;
KLVAPI int32_t FlushBufferQC(QUICKCACHE* qc) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
