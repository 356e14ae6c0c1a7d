/* Kalvora kernel: wave playback and recording through a ring of fixed-size buffers.
 *
 * The host allocates a WaveDevice, sets the fields it owns (device number, notification window and
 * message, transfer length, smoothing, position offset and limit), opens it for playback or
 * recording and then hands buffers over: filled ones for playback, empty ones for recording. Every
 * buffer the device finishes is announced by a message posted to notifyWindow:
 *   playback:  wParam 1 while bytesToQueue is not 0, else 0; lParam = bytesToFinish after it;
 *   recording: wParam 1 while the recording goes on, else 0; lParam = the returned WAVEHDR*.
 * Device callbacks run on the driver's thread; they change only bytesToFinish, queuedBuffers, the
 * gap counters and state, each with one atomic read-modify-write; a host that changes those fields
 * while buffers are queued (resetting the gap counters, say) should use atomic operations too.
 *
 * Results of the open calls are the multimedia result codes of klv_mmsystem.h and the WAVERR_
 * codes below. Drivers: ALSA by default, a simulated one for tests; the environment variable
 * KLV_WAVE_DRIVER or the key "WaveDriver" of section "Kalvora" in KALVO32D.INI chooses one
 * ("alsa", "sim", "none"), and KLV_WAVE_DEVICE or "WaveDevice" names the devices
 * (comma-separated; device number 0 is the first name, ALSA's "default" when none is named). */
#ifndef KLV_WAVE_H
#define KLV_WAVE_H

#include "klv_base.h"
#include "klv_mmsystem.h"

#define WAVERR_BADFORMAT 32u    /* the device cannot take the format */
#define WAVERR_STILLPLAYING 33u /* the buffer is still queued */
#define WAVERR_UNPREPARED 34u   /* the buffer is not prepared */

/* Any device: the first one named. */
#define WAVE_MAPPER 0xFFFFFFFFu
#define WAVE_FORMAT_PCM 1u

/* Buffer header flags. */
#define WHDR_DONE 0x01u
#define WHDR_PREPARED 0x02u
#define WHDR_INQUEUE 0x10u

/* WaveDevice.flags */
#define KLV_WAVE_OPEN 0x01u
#define KLV_WAVE_CLOSING_RECORD 0x02u

/* Gap-detector states of WaveDevice.state. */
#define KLV_WAVE_STATE_IDLE 0
#define KLV_WAVE_STATE_RUNNING 1
#define KLV_WAVE_STATE_RESTART 3

#define KLV_WAVE_MAX_BUFFERS 64

KLV_BEGIN_DECLS

/* The PCM wave format (18 bytes, packed as the platform stores it). */
#pragma pack(push, 2)
typedef struct WAVEFORMATEX {
    uint16_t wFormatTag; /* WAVE_FORMAT_PCM */
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign; /* nChannels * wBitsPerSample / 8 */
    uint16_t wBitsPerSample;
    uint16_t cbSize;
} WAVEFORMATEX;
#pragma pack(pop)

/* A buffer header as the device sees it. */
typedef struct WAVEHDR {
    uint8_t* lpData;
    uint32_t dwBufferLength;
    uint32_t dwBytesRecorded; /* recording: bytes the device filled in */
    uintptr_t dwUser;
    uint32_t dwFlags; /* WHDR_... */
    uint32_t dwLoops;
    struct WAVEHDR* lpNext;
    uintptr_t reserved;
} WAVEHDR;

/* One buffer: its header, then the data area of bufferBytes bytes it owns. */
typedef struct WaveBuffer {
    WAVEHDR header;
    uint8_t* data;
} WaveBuffer;

/* One device in use. Positions and byte counts are bytes of interleaved sample data. */
typedef struct WaveDevice {
    uint32_t deviceId;          /* host: device number (WAVE_MAPPER = the first) */
    uint32_t flags;             /* KLV_WAVE_OPEN, KLV_WAVE_CLOSING_RECORD */
    KLVHWND notifyWindow;       /* host: receives the buffer notifications */
    uint32_t notifyMessage;     /* host: their message number */
    KLVHANDLE waveOut;          /* the open output device, 0 when closed */
    KLVHANDLE waveIn;           /* the open input device, 0 when closed */
    uint32_t bufferBytes;       /* size of every buffer */
    uint32_t nextBuffer;        /* the buffer filled or handed over next */
    uint32_t bytesToFinish;     /* host, kernel: bytes not yet returned by the device */
    uint32_t bytesToQueue;      /* host, kernel: bytes not yet handed over; 0 = none left */
    uint32_t queuedBuffers;     /* buffers held by the device */
    uint32_t bufferCount;       /* 2 to 64 */
    uint32_t gapCount;          /* gaps detected (the host may reset it) */
    uint32_t gapCountTotal;     /* gaps detected (the host may reset it) */
    int32_t state;              /* KLV_WAVE_STATE_... */
    int32_t playGapThreshold;   /* metric 998, at most bufferCount - 1 once open */
    int32_t recordGapThreshold; /* metric 999, at most bufferCount - 1 once open */
    int32_t smoothPosition;     /* host: nonzero extrapolates positions with the clock */
    int32_t positionOffset;     /* host: bytes added to every position */
    int32_t lastDevicePos;      /* last byte position from the device, -1 after open */
    int32_t lastDeviceTime;     /* millisecond clock when it last changed, -1 after open */
    int32_t lastReportedPos;    /* largest byte position reported, -1 after open */
    int32_t maxPosition;        /* host: play positions never go above it */
    uint32_t bitsPerSample;     /* from the format at open: 8 or 16 */
    uint32_t channels;          /* from the format at open: 1 or 2 */
    uint32_t samplesPerSec;     /* from the format at open */
    WaveBuffer* headers[KLV_WAVE_MAX_BUFFERS]; /* the first bufferCount are used */
} WaveDevice;

#if KLV_POINTERS_32
KLV_STATIC_ASSERT(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
KLV_STATIC_ASSERT(sizeof(WAVEHDR) == 32, "WAVEHDR is 32 bytes");
KLV_STATIC_ASSERT(sizeof(WaveBuffer) == 36, "WaveBuffer is 36 bytes");
KLV_STATIC_ASSERT(offsetof(WaveDevice, bufferCount) == 44, "WaveDevice.bufferCount at 44");
KLV_STATIC_ASSERT(offsetof(WaveDevice, maxPosition) == 88, "WaveDevice.maxPosition at 88");
KLV_STATIC_ASSERT(offsetof(WaveDevice, headers) == 104, "WaveDevice.headers at 104");
KLV_STATIC_ASSERT(sizeof(WaveDevice) == 360, "WaveDevice is 360 bytes");
#endif

/* A new zero-filled device with count buffers (below 2 gives 2, above 64 gives 64) of bufferBytes
 * bytes each (at least 1); the gap thresholds are read from metrics 998 and 999. Null when memory
 * cannot be had (nothing is kept) or bufferBytes is 0. */
KLVAPI WaveDevice* AllocWaveDevice(uint32_t count, uint32_t bufferBytes) KLV_NOEXCEPT;
/* Frees the device and its buffers; null is ignored. A device still open is closed first, its
 * pending notifications removed. */
KLVAPI void FreeWaveDevice(WaveDevice* device) KLV_NOEXCEPT;

/* Opens output device deviceId for format and prepares the buffers. 0, or: MMSYSERR_INVALPARAM
 * (null argument), MMSYSERR_ALLOCATED (the record is already open, or the device is busy after
 * one retry), WAVERR_BADFORMAT (not 8/16-bit PCM with 1 or 2 channels, or a format the device
 * cannot take), MMSYSERR_BADDEVICEID, MMSYSERR_NODRIVER (no device at all; see
 * waveGetErrorText), or the first prepare error. flags stays 0 on every failure. */
KLVAPI uint32_t waveOpenPlay(WaveDevice* device, const WAVEFORMATEX* format) KLV_NOEXCEPT;
/* The same for input device deviceId; the device is not started here. */
KLVAPI uint32_t waveOpenRecord(WaveDevice* device, const WAVEFORMATEX* format) KLV_NOEXCEPT;
/* The data area of buffer nextBuffer, where the next block of playback data goes (null for a null
 * device). */
KLVAPI uint8_t* GetWavePreBuffPtr(WaveDevice* device) KLV_NOEXCEPT;
/* Hands buffer nextBuffer to the output device with bytes of data; a bytes other than bufferBytes
 * ends the transfer after it. Returns the buffers not held by the device, or 0 when nothing was
 * handed over (nothing left, device not open, or the buffer is still held by the device). */
KLVAPI int32_t PlayNextBuffer(WaveDevice* device, uint32_t bytes) KLV_NOEXCEPT;
/* Hands buffer nextBuffer to the input device; with start nonzero and no buffer yet queued it also
 * starts the device. Returns 0. */
KLVAPI int32_t RecordNextBuffer(WaveDevice* device, int32_t start) KLV_NOEXCEPT;
/* Play or record position in sample frames, smoothed with the millisecond clock when smoothPosition
 * is set or estimateOnly is nonzero (then the device is not asked). Never goes back. */
KLVAPI int32_t waveGetCurrPlayPos(WaveDevice* device, int32_t estimateOnly) KLV_NOEXCEPT;
KLVAPI int32_t waveGetCurrRecordPos(WaveDevice* device, int32_t estimateOnly) KLV_NOEXCEPT;
/* Stops and closes the output device; queued buffers come back and their notifications are removed
 * from the queue unseen. Returns 0; nothing happens when it is not open. */
KLVAPI uint32_t waveClosePlay(WaveDevice* device) KLV_NOEXCEPT;
/* Stops and closes the input device; queued buffers come back with what they hold and the calling
 * thread's messages are dispatched (keyboard and most mouse messages dropped) so the host stores
 * them. Returns 0; nothing happens when it is not open or a close is under way. */
KLVAPI uint32_t waveCloseRecord(WaveDevice* device) KLV_NOEXCEPT;

/* The reason the last failed open of the calling thread gave, zero-terminated (at most size - 1
 * characters); returns its length, 0 when the last open succeeded. */
KLVAPI uint32_t waveGetErrorText(char* text, uint32_t size) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
