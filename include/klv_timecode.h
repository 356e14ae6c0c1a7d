/* Kalvora kernel: MIDI time code (MTC) in and out.
 *
 * The receiver (SyncIn) follows quarter-frame messages arriving on a MIDI input, assembles each
 * two-frame sequence of eight pieces into a time, detects the frame rate and posts times to a
 * window of the host; it also forwards note-off, note-on and control-change messages there. The
 * sender (SyncOut) sends quarter frames to a MIDI output from a periodic timer, as many as the
 * playback position calls for. SMPTE format codes: 0 30 frames/s, 1 30 drop-frame (29.97), 2 25,
 * 3 24. */
#ifndef KLV_TIMECODE_H
#define KLV_TIMECODE_H

#include "klv_base.h"
#include "klv_clock.h"
#include "klv_midi.h"

/* SyncIn.state */
#define SYNCIN_RESET 0x0001u      /* waiting for the first quarter frame; write it to start over */
#define SYNCIN_RUNNING 0x0002u    /* the direction is known */
#define SYNCIN_DESCENDING 0x0004u /* pieces arrived in descending order */
#define SYNCIN_SEQ_ERROR 0x2000u  /* a piece arrived out of order */
#define SYNCIN_SEEN 0x4000u       /* a quarter frame has been seen */
#define SYNCIN_LOCKED 0x8000u     /* a complete time has been assembled */

/* SyncIn.options */
#define SYNCIN_POST_TIMES 0x1u

/* Messages posted to notifyWindow with notifyMessage: wParam SYNCIN_TIME_MESSAGE with lParam -1
 * (no valid time) or a time packed as frames + 256 * seconds + 65536 * minutes + 16777216 * hours
 * byte (the hours byte keeps the received rate in bits 5 and 6); or wParam 0x80, 0x90, 0xB0 with
 * the whole short message (status + 256 * data 1 + 65536 * data 2) for every note-off, note-on
 * and control change. */
#define SYNCIN_TIME_MESSAGE 0xFFFFu

/* The receiver. The callback changes state with atomic operations; the host may write state
 * (SYNCIN_RESET starts over) and sets the last three fields and advanceFormat before opening.
 * The other fields belong to the callback: read them as a posted message tells, or once the
 * input is stopped or closed. */
typedef struct SyncIn {
    uint16_t state;
    uint16_t sequenceBroken; /* the kernel's: a piece of the current sequence came out of order */
    uint32_t count;          /* quarter frames in the current sequence */
    uint32_t lastPiece;      /* 0..7 */
    uint32_t advanceFormat;  /* format by which posted times are advanced (set by the host) */
    uint32_t receivedFormat; /* format decoded from the rate bits when locking */
    uint8_t assembling[4];   /* frames, seconds, minutes, hours with rate bits */
    uint8_t lastTime[4];     /* the last complete time as received, same order */
    uint32_t lastTimeMs;     /* millisecond time of the reset or of the last complete time */
    uint8_t reserved[512];
    uint32_t notifyMessage;
    KLVHWND notifyWindow;
    uint32_t options; /* SYNCIN_POST_TIMES */
} SyncIn;

/* SyncOut.options */
#define SYNCOUT_FREE_RUNNING 0x1u
#define SYNCOUT_NO_EXTRAPOLATION 0x2u

/* syncoutSetParam indexes */
#define SYNCOUT_PARAM_FREE_RUNNING 0
#define SYNCOUT_PARAM_TIMER_RESOLUTION 1
#define SYNCOUT_PARAM_TIMER_PERIOD 2
#define SYNCOUT_PARAM_FORMAT 3
#define SYNCOUT_PARAM_HOURS 4
#define SYNCOUT_PARAM_MINUTES 5
#define SYNCOUT_PARAM_SECONDS 6
#define SYNCOUT_PARAM_FRAMES 7
#define SYNCOUT_PARAM_PIECE 8
#define SYNCOUT_PARAM_SAMPLE_RATE 9
#define SYNCOUT_PARAM_MAX_POSITION 10
#define SYNCOUT_PARAM_NO_EXTRAPOLATION 11
#define SYNCOUT_PARAM_MAX_AGE 12

/* The sender. Fields the timer and the host share are reached with atomic operations. */
typedef struct SyncOut {
    uint32_t companion;       /* nonzero: the record belongs to the companion library */
    KLVHMIDI midiOut;         /* the open output device, 0 when closed */
    KVCLOCKCONTEXT clockBase; /* the record's millisecond clock, reset at start */
    uint32_t clockRate;       /* the clock's ticks per second */
    uint32_t pacingNumerator; /* quarter frames per millisecond as a fraction */
    uint32_t pacingDenominator;
    uint32_t pacingLastMs; /* position in ms up to which quarter frames have been sent */
    uint32_t pacingRemainder;
    uint32_t options;         /* SYNCOUT_FREE_RUNNING, SYNCOUT_NO_EXTRAPOLATION */
    uint32_t timerResolution; /* ms */
    uint32_t timerPeriod;     /* ms between ticks */
    uint32_t timerId;         /* the running timer, 0 when stopped */
    uint32_t busy;            /* re-entrancy count of the tick */
    uint32_t format;
    uint32_t hours; /* time code of the next full frame to send */
    uint32_t minutes;
    uint32_t seconds;
    uint32_t frames;
    uint32_t piece; /* next quarter frame, 0..7 */
    uint32_t sampleRate;
    int32_t reportedPosition; /* last position used, samples; -1 at start */
    uint32_t reportedMs;
    int32_t hostPosition; /* last position reported by the host; -1 at start */
    uint32_t hostMs;
    uint32_t maxPosition; /* positions above are held at it; set before starting */
    uint32_t maxAge;      /* ms a host position may be extrapolated, 0 without limit */
} SyncOut;

KLV_STATIC_ASSERT(sizeof(SyncOut) == 108, "SyncOut is 108 bytes");
#if KLV_POINTERS_32
KLV_STATIC_ASSERT(sizeof(SyncIn) == 556, "SyncIn is 556 bytes");
KLV_STATIC_ASSERT(offsetof(SyncIn, notifyMessage) == 544, "SyncIn.notifyMessage at 544");
#endif

KLV_BEGIN_DECLS

/* ---- Receiver ---- */

/* A new receiver in the reset state, or null. */
KLVAPI SyncIn* syncinAllocInstance(void) KLV_NOEXCEPT;
/* Frees a receiver (null is ignored); close its input first. */
KLVAPI void syncinFreeInstance(SyncIn* instance) KLV_NOEXCEPT;
/* Opens input device deviceId with the receiver's callback and instance as its data, storing the
 * handle in *midiIn; the host starts the device (KlvMidi_InStart). Result: 0 or the device's
 * error (MMSYSERR_INVALPARAM for a null midiIn or instance). */
KLVAPI uint32_t syncinOpenMidiChannelIn(KLVHMIDI* midiIn, uint32_t deviceId,
                                        SyncIn* instance) KLV_NOEXCEPT;
/* Resets and closes the input device (0 is ignored). Result: 0. */
KLVAPI uint32_t syncinCloseMidiChannel(KLVHMIDI midiIn) KLV_NOEXCEPT;

/* ---- Sender ---- */

/* A new sender, or null. */
KLVAPI SyncOut* syncoutAllocHandle(void) KLV_NOEXCEPT;
/* Frees a sender (null is ignored); stop it first. */
KLVAPI void syncoutFreeHandle(SyncOut* handle) KLV_NOEXCEPT;
/* Opens output device deviceId into midiOut; 0 without reopening when it is open already.
 * Result: 0 or the device's error (midiOut stays 0); MMSYSERR_INVALPARAM for a null handle. */
KLVAPI uint32_t syncoutOpen(SyncOut* handle, uint32_t deviceId) KLV_NOEXCEPT;
/* Stops the timer, resets and closes midiOut and sets it to 0 (null is ignored). Result: 0. */
KLVAPI uint32_t syncoutClose(SyncOut* handle) KLV_NOEXCEPT;
/* Sets a parameter (SYNCOUT_PARAM_*); other indexes and a null handle are ignored. */
KLVAPI void syncoutSetParam(SyncOut* handle, int32_t index, uint32_t value) KLV_NOEXCEPT;
/* Starts sending: restarts the clock and the pacing and starts the periodic timer. Result: 0,
 * -1 when no timer can be started or the handle is null. */
KLVAPI int32_t syncoutStartSmpte(SyncOut* handle) KLV_NOEXCEPT;
/* Stops the timer (nothing when it is not running); when this returns no tick runs any more.
 * Result: 0, -1 for a null handle. */
KLVAPI int32_t syncoutStopSmpte(SyncOut* handle) KLV_NOEXCEPT;
/* Reports the sample position being played now and how long (ms, 0 without limit) it may be
 * extrapolated (null is ignored). */
KLVAPI void syncoutUpdateSamplePosition(SyncOut* handle, int32_t position,
                                        uint32_t maxAge) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
