/* Kalvora kernel: audio streams over sample files. */
#ifndef KLV_STREAM_H
#define KLV_STREAM_H

#include "klv_convert.h"
#include "klv_records.h"

KLV_BEGIN_DECLS

/* Open modes (AUDIOSTREAM.mode). The low four bits are the access. */
#define KV_STREAM_READ 0x0u
#define KV_STREAM_WRITE 0x1u
#define KV_STREAM_READWRITE 0x2u
#define KV_STREAM_ACCESS_MASK 0xFu
#define KV_STREAM_CREATE 0x10000u /* create the file */
#define KV_STREAM_DELETE 0x20000u /* delete the file when the last stream on it closes */

/* View modes (low byte of AUDIOSTREAM.viewMode). */
#define KV_VIEW_NONE 0u   /* no sample window */
#define KV_VIEW_START 1u  /* a loaded window starts at the requested frame */
#define KV_VIEW_END 2u    /* a loaded window ends at the requested frame */
#define KV_VIEW_CENTRE 3u /* any other nonzero value centres the window on it */

/* Seek origins (negated origins negate the offset); KV_SEEK_PHYSICAL positions the file itself. */
#define KV_SEEK_SET 0
#define KV_SEEK_CUR 1
#define KV_SEEK_END 2
#define KV_SEEK_PHYSICAL 0x100

/* Size of transfer, conversion and window buffers. */
#define KV_STREAM_BUFFER_BYTES 0x20000u
#define KV_STREAM_MAX_BUFFERS 8

/* AUDIOVIEW.first of an empty window. */
#define KV_VIEW_EMPTY 0xFFFFFFFFu

/* The sample window of a stream. */
typedef struct AUDIOVIEW {
    uint32_t dirty; /* the window holds frames not yet written to the file */
    uint32_t reserved1;
    uint32_t flags;       /* view format flags */
    uint32_t channels;    /* view channels */
    uint32_t bits;        /* view bits per sample */
    uint32_t sampleBytes; /* view bytes per sample */
    uint32_t frameBytes;  /* view bytes per frame */
    uint32_t first;       /* first frame held, KV_VIEW_EMPTY (-1) when empty */
    uint32_t count;       /* frames held, 0 when empty */
    uint32_t reserved[4];
    void* buffer; /* the 128 KiB window buffer, null without window */
} AUDIOVIEW;

/* A stream: the record behind every KvAudioStream_ handle. */
typedef struct AUDIOSTREAM {
    struct AUDIOSTREAM* next;             /* next stream of the document's list */
    PCM* pcm;                             /* the document, null for a plain file */
    char path[260];                       /* file name */
    AUDIOATTRIBS fileAttribs;             /* format of the data in the file */
    AUDIOATTRIBS viewAttribs;             /* format the caller reads and writes (kind 0) */
    uint32_t mode;                        /* open mode (KV_STREAM_*) */
    uint32_t viewMode;                    /* low byte: KV_VIEW_* */
    KLVHFILE file;                        /* platform file handle, -1 when not open */
    uint32_t dataOffset;                  /* byte offset of frame 0 in the file */
    uint32_t length;                      /* frames; used only when pcm is null */
    uint32_t position;                    /* current frame position */
    uint32_t bytePosition;                /* current byte position of the byte-level calls */
    uint32_t bufferBytes;                 /* 0x20000 */
    uint32_t framesPerBuffer;             /* 0x20000 / view frameBytes */
    void* buffers[KV_STREAM_MAX_BUFFERS]; /* blocks handed out by KvAudioStream_GetBuffer */
    double readScale;                     /* scale factor of reads, 1.0 when none */
    const double* readScaleRef;           /* &readScale when it is not 1.0, else null */
    KvAudioCopyFunction readCopy;         /* file format -> view format */
    double writeScale;
    const double* writeScaleRef;
    KvAudioCopyFunction writeCopy; /* view format -> file format */
    uint32_t convFrames;           /* 0x20000 / file frameBytes: frames per conversion pass */
    void* convBuffer;              /* 128 KiB conversion buffer, null when the formats are equal */
    uint32_t windowFrames;         /* 0x20000 / view frameBytes: capacity of the window */
    AUDIOVIEW view;                /* the sample window */
} AUDIOSTREAM;

#if KLV_POINTERS_32
KLV_STATIC_ASSERT(sizeof(AUDIOVIEW) == 56, "AUDIOVIEW is 56 bytes");
KLV_STATIC_ASSERT(offsetof(AUDIOVIEW, buffer) == 52, "AUDIOVIEW.buffer");
KLV_STATIC_ASSERT(offsetof(AUDIOSTREAM, fileAttribs) == 268, "AUDIOSTREAM.fileAttribs");
KLV_STATIC_ASSERT(offsetof(AUDIOSTREAM, mode) == 364, "AUDIOSTREAM.mode");
KLV_STATIC_ASSERT(offsetof(AUDIOSTREAM, buffers) == 400, "AUDIOSTREAM.buffers");
KLV_STATIC_ASSERT(offsetof(AUDIOSTREAM, readScale) == 432, "AUDIOSTREAM.readScale");
KLV_STATIC_ASSERT(offsetof(AUDIOSTREAM, convFrames) == 464, "AUDIOSTREAM.convFrames");
KLV_STATIC_ASSERT(offsetof(AUDIOSTREAM, view) == 476, "AUDIOSTREAM.view");
KLV_STATIC_ASSERT(sizeof(AUDIOSTREAM) == 532, "AUDIOSTREAM is 532 bytes");
#endif

/* Stream metrics (KvAudioStream_GetMetric). */
#define KV_METRIC_VIEW_FRAME_BYTES 1
#define KV_METRIC_FRAMES_PER_BUFFER 2
#define KV_METRIC_LENGTH 3
#define KV_METRIC_FILE_FLAGS 10
#define KV_METRIC_FILE_RATE 11
#define KV_METRIC_FILE_BITS 12
#define KV_METRIC_FILE_CHANNELS 13
#define KV_METRIC_VIEW_FLAGS 20
#define KV_METRIC_VIEW_RATE 21
#define KV_METRIC_VIEW_BITS 22
#define KV_METRIC_VIEW_CHANNELS 23

/* ---- Open, close ---- */

/* Opens a stream on a sample file whose frame 0 starts at dataOffset and which holds frames
 * frames of fileAttribs data. The view is viewBits/viewFlags (viewBits 0 without flag 0x8000:
 * the file's bits); viewMode's low byte chooses the sample window (KV_VIEW_*); mode is the open
 * mode (KV_STREAM_*; with KV_STREAM_CREATE the file is created and dataOffset zero bytes are
 * written). *out receives the stream or null. Returns 0, -5 (file missing, cannot be opened or
 * created, or create with read access), -8 (no memory), -9 (no conversion kernel between the two
 * formats, or bad arguments). */
KLVAPI int32_t KvAudioStream_OpenFile(AUDIOSTREAM** out, const char* path, uint32_t dataOffset,
                                      uint32_t frames, const AUDIOATTRIBS* fileAttribs,
                                      uint32_t viewBits, uint32_t viewFlags, uint32_t viewMode,
                                      uint32_t mode) KLV_NOEXCEPT;

/* Opens a stream on the document's temporary sample file (16-bit working format) and links it
 * into the document's stream list. A dirty sample cache is written back first. Results as
 * KvAudioStream_OpenFile. */
KLVAPI int32_t KvAudioStream_Open(AUDIOSTREAM** out, PCM* pcm, uint32_t viewBits,
                                  uint32_t viewFlags, uint32_t viewMode,
                                  uint32_t mode) KLV_NOEXCEPT;

/* As KvAudioStream_Open, then hands out count buffers of frames frames each (0: metric 2) into
 * buffers[0 .. count-1] (at most 8). A buffer that cannot be had closes the stream: -8. */
KLVAPI int32_t KvAudioStream_OpenBuffers(AUDIOSTREAM** out, PCM* pcm, uint32_t viewBits,
                                         uint32_t viewFlags, uint32_t viewMode, uint32_t mode,
                                         void** buffers, uint32_t count,
                                         uint32_t frames) KLV_NOEXCEPT;

/* Frees the handed-out buffers, writes back the window, closes the file, unlinks the stream from
 * its document (emptying the document's sample-cache window) and deletes the file when the mode
 * asked for it and no other stream remains on the document. Returns 0, -1 for a null stream. */
KLVAPI int32_t KvAudioStream_Close(AUDIOSTREAM* stream) KLV_NOEXCEPT;

/* ---- Buffers ---- */

/* A block of frames view frames (exactly 128 KiB when frames is metric 2), or null. */
KLVAPI void* KvAudioStream_AllocBuffer(AUDIOSTREAM* stream, uint32_t frames) KLV_NOEXCEPT;
/* Frees a block of KvAudioStream_AllocBuffer or KvAudioStream_GetBuffer (null accepted). 0. */
KLVAPI int32_t KvAudioStream_FreeBuffer(AUDIOSTREAM* stream, void* buffer) KLV_NOEXCEPT;
/* A block of frames frames kept in one of the stream's 8 slots (freed at close), or null when all
 * slots are taken or memory is short. */
KLVAPI void* KvAudioStream_GetBuffer(AUDIOSTREAM* stream, uint32_t frames) KLV_NOEXCEPT;
/* Frees a block of the stream's slots: null when released (or buffer null), otherwise buffer
 * itself (it was not one of this stream's, nothing is freed). */
KLVAPI void* KvAudioStream_ReleaseBuffer(AUDIOSTREAM* stream, void* buffer) KLV_NOEXCEPT;

/* ---- Transfers ---- */

/* Reads up to frames frames in view format at the position into buffer and advances the
 * position; *got (optional) receives the frames read (fewer at the end). Returns 0, -1 null
 * stream, -7 write-only stream, -2 read failure. */
KLVAPI int32_t KvAudioStream_Read(AUDIOSTREAM* stream, void* buffer, uint32_t frames,
                                  uint32_t* got) KLV_NOEXCEPT;
/* Writes frames view frames from buffer at the position, advancing position and length and
 * updating the document's peaks and every overlapping window; *put (optional) receives the frames
 * written. A write stops short at the last 32-bit position and, on a document, where its samples
 * (channels x frames) would pass 32 bits. Returns 0, -1 null stream or write failure (*put then
 * tells what was written), -7 stream opened for reading. */
KLVAPI int32_t KvAudioStream_Write(AUDIOSTREAM* stream, const void* buffer, uint32_t frames,
                                   uint32_t* put) KLV_NOEXCEPT;
/* Moves the frame position: origin 0 to frames, 1 by frames, 2 to length + frames (a negative
 * origin negates frames). KV_SEEK_PHYSICAL | 0 also positions the file. *newPosition (optional)
 * receives the position (-1 on failure). Returns 0, -1 null stream or failing seek, -10 when a
 * relative seek would land before 0 or past 0xFFFFFFFF (nothing moves). */
KLVAPI int32_t KvAudioStream_Seek(AUDIOSTREAM* stream, int32_t frames, int32_t origin,
                                  uint32_t* newPosition) KLV_NOEXCEPT;
/* Writes back the stream's dirty window. Returns 0 (-1 for a null stream). */
KLVAPI int32_t KvAudioStream_Commit(AUDIOSTREAM* stream, uint32_t ignored) KLV_NOEXCEPT;

/* Byte-level access to the whole file, header included, at the stream's byte position (32-bit:
 * transfers stop short at 0xFFFFFFFF). AbsRead: 0, -1 null stream, -2 read failure. AbsWrite: 0,
 * -1 null stream or write failure, -7 stream opened for reading; writing past the data extends
 * the length. AbsSeek: origin as KvAudioStream_Seek (2: from the end of the data); KV_SEEK_PHYSICAL
 * seeks the file; -10 when the byte position would not fit 32 bits (nothing moves). */
KLVAPI int32_t KvAudioStream_AbsRead(AUDIOSTREAM* stream, void* buffer, uint32_t bytes,
                                     uint32_t* got) KLV_NOEXCEPT;
KLVAPI int32_t KvAudioStream_AbsWrite(AUDIOSTREAM* stream, const void* buffer, uint32_t bytes,
                                      uint32_t* put) KLV_NOEXCEPT;
KLVAPI int32_t KvAudioStream_AbsSeek(AUDIOSTREAM* stream, int32_t offset, int32_t origin,
                                     uint32_t* newPosition) KLV_NOEXCEPT;

/* ---- Queries ---- */

/* Length in frames (0 for a null stream). */
KLVAPI uint32_t KvAudioStream_GetLength(const AUDIOSTREAM* stream) KLV_NOEXCEPT;
/* The first stream of the document's list, or null for a stream without document. */
KLVAPI AUDIOSTREAM* KvAudioStream_GetList(const AUDIOSTREAM* stream) KLV_NOEXCEPT;
/* A stream metric (KV_METRIC_*); 0 for other indexes and a null stream. */
KLVAPI uint32_t KvAudioStream_GetMetric(const AUDIOSTREAM* stream, uint32_t index) KLV_NOEXCEPT;
/* *out receives the stream's window: 0, or -9 (and null) without window, -1 null stream. */
KLVAPI int32_t KvAudioStream_GetView(AUDIOSTREAM* stream, AUDIOVIEW** out) KLV_NOEXCEPT;
/* Copies min(size, 48) bytes of the view attributes into record (size field = that count).
 * Returns 0, -1 for a null stream or record. */
KLVAPI int32_t KvAudioStream_GetAttribs(const AUDIOSTREAM* stream, AUDIOATTRIBS* record,
                                        uint32_t size) KLV_NOEXCEPT;

/* Not supported by this kernel: always -9. */
KLVAPI int32_t KvAudioStream_Insert(AUDIOSTREAM* stream, uint32_t frame, uint32_t frames,
                                    uint32_t flags) KLV_NOEXCEPT;
KLVAPI int32_t KvAudioStream_Delete(AUDIOSTREAM* stream, uint32_t frame,
                                    uint32_t frames) KLV_NOEXCEPT;
KLVAPI int32_t KvAudioStream_Revert(AUDIOSTREAM* stream) KLV_NOEXCEPT;
KLVAPI int32_t KvAudioStream_LockRegion(AUDIOSTREAM* stream, uint32_t frame, uint32_t frames,
                                        uint32_t flags) KLV_NOEXCEPT;
KLVAPI int32_t KvAudioStream_UnlockRegion(AUDIOSTREAM* stream, uint32_t frame, uint32_t frames,
                                          uint32_t flags) KLV_NOEXCEPT;
KLVAPI int32_t KvAudioStream_Stat(AUDIOSTREAM* stream, void* record, uint32_t size) KLV_NOEXCEPT;

/* ---- Sample and channel access ---- */

/* One sample of frame through the sample window (another stream's window when it holds the
 * frame), decoded by that window's format. *error (optional) receives 0, -9 (no window, channel
 * out of range), -10 (frame at or past the end) or a read failure; the value is then silence
 * (128 for unsigned 8-bit views, else 0). */
KLVAPI int32_t KvAudioStream_GetSample_X(AUDIOSTREAM* stream, uint32_t frame, uint32_t channel,
                                         int32_t* error) KLV_NOEXCEPT;
/* Stores value into one sample of the window that holds frame and marks it dirty. Returns 0 or
 * the codes of KvAudioStream_GetSample_X. */
KLVAPI int32_t KvAudioStream_SetSample_X(AUDIOSTREAM* stream, uint32_t frame, uint32_t channel,
                                         int32_t value) KLV_NOEXCEPT;
/* Copies one whole frame (view frameBytes bytes, in this stream's view format) to cell; on
 * failure cell receives silence. Returns 0 or the codes of KvAudioStream_GetSample_X. */
KLVAPI int32_t KvAudioStream_GetSampleCell_X(AUDIOSTREAM* stream, uint32_t frame,
                                             void* cell) KLV_NOEXCEPT;
/* Stores one frame from cell and marks the window dirty. Returns 0 or a load failure. */
KLVAPI int32_t KvAudioStream_SetSampleCell_X(AUDIOSTREAM* stream, uint32_t frame,
                                             const void* cell) KLV_NOEXCEPT;

/* Reads frames frames and packs their channel-th samples into out; *got receives the frames
 * read. Returns the read's result, -1 null stream, -8 no memory, -9 channel out of range. */
KLVAPI int32_t KvAudioStream_ReadChannel(AUDIOSTREAM* stream, uint32_t channel, void* out,
                                         uint32_t frames, uint32_t* got) KLV_NOEXCEPT;
/* Replaces the channel-th sample of frames frames at the position from the packed samples in
 * (frames past the end are written as silence in the other channels); *put receives the frames
 * written. Returns the read's or write's result, -1 null stream, -8, -9 as ReadChannel. */
KLVAPI int32_t KvAudioStream_WriteChannel(AUDIOSTREAM* stream, uint32_t channel, const void* in,
                                          uint32_t frames, uint32_t* put) KLV_NOEXCEPT;

/* ---- Resize, copy, clone, channels ---- */

/* Changes the length: shrinking keeps the file's size, growing appends silence. Returns 0, -1
 * null stream, -7 stream opened for reading, -8 no buffer, -10 (nothing changes) when a document's
 * samples (channels x frames) would not fit 32 bits, or the failing write's result. */
KLVAPI int32_t KvAudioStream_SetSize(AUDIOSTREAM* stream, uint32_t frames) KLV_NOEXCEPT;
/* Reads frames frames from source and writes them to destination, converting between the view
 * formats. *got and *put (optional) receive the frames read and written. Returns 0, -9 (view
 * channel counts differ), -8 (no buffer), -10 when the destination cannot take the frames read
 * whole (nothing is copied, the source's position is put back), the read's error or the write's
 * result. */
KLVAPI int32_t KvAudioStream_CopyTo(AUDIOSTREAM* source, AUDIOSTREAM* destination, uint32_t frames,
                                    uint32_t* got, uint32_t* put) KLV_NOEXCEPT;
/* Opens a second stream on the stream's document with another view, at the same position and
 * with the same access (never recreating the file). Returns the open's result, -9 for a stream
 * without document. */
KLVAPI int32_t KvAudioStream_Clone(AUDIOSTREAM* stream, uint32_t viewBits, uint32_t viewFlags,
                                   uint32_t viewMode, AUDIOSTREAM** out) KLV_NOEXCEPT;
/* Reinterprets the data with channels (1 or 2) channels without touching the file: the length is
 * halved going to stereo, doubled going to mono, the position becomes 0. The stream must be the
 * only one on its document and have no window. Returns 0, -1 null stream, -7 read stream, -9,
 * -10 (nothing changes) when the new length, or a document's samples, would not fit 32 bits. */
KLVAPI int32_t KvAudioStream_PrestoChangoChannels(AUDIOSTREAM* stream,
                                                  uint32_t channels) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
