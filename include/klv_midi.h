/* Kalvora kernel: MIDI channels for system-exclusive blocks, MIDI device access for the host, and
 * the MIDI name tables.
 *
 * Device calls return the classic multimedia result codes (MMSYSERR_*, MIDIERR_*): 0 on success.
 * Devices are numbered from 0 within the MIDI driver in use. The driver is the ALSA sequencer
 * where it can be opened, else a running JACK server; the environment variable
 * KLV_MIDI_DRIVER ("alsa", "jack", "loopback" or "none") chooses one. Without a driver there is
 * no device: counts are 0 and opens answer MMSYSERR_BADDEVICEID.
 *
 * Device callbacks run on the driver's thread. The channel records' `status` words and slot
 * `flags` are changed there with atomic operations; a host that clears status bits should do so
 * with an atomic operation too. */
#ifndef KLV_MIDI_H
#define KLV_MIDI_H

#include "klv_base.h"
#include "klv_mmsystem.h"

#define MIDIERR_UNPREPARED 64u   /* the header is not prepared */
#define MIDIERR_STILLPLAYING 65u /* the header is still queued */
#define MIDIERR_NOTREADY 67u     /* the device cannot take the data now */

/* A MIDI device handle: a 32-bit value issued by the platform layer, 0 when none. */
typedef KLVHANDLE KLVHMIDI;

/* The block header of long messages and receive buffers. */
typedef struct MIDIHDR {
    char* lpData;             /* the block */
    uint32_t dwBufferLength;  /* its size (output: the bytes to send) */
    uint32_t dwBytesRecorded; /* input: bytes received into it */
    uintptr_t dwUser;         /* the caller's word */
    uint32_t dwFlags;         /* MHDR_* */
    struct MIDIHDR* lpNext;   /* reserved for the device */
    uintptr_t reserved;
    uint32_t dwOffset;
    uintptr_t dwReserved[8];
} MIDIHDR;

#define MHDR_DONE 0x1u     /* the device has finished with the block */
#define MHDR_PREPARED 0x2u /* the block is prepared */
#define MHDR_INQUEUE 0x4u  /* the block is queued on an input device */

/* Event bits of MidiOutChannel.status. */
#define MIDI_OUT_STATUS_OPEN 0x1u
#define MIDI_OUT_STATUS_CLOSE 0x2u
#define MIDI_OUT_STATUS_DONE 0x4u /* a block has been sent */

/* Event bits of MidiInChannel.status. */
#define MIDI_IN_STATUS_OPEN 0x8u
#define MIDI_IN_STATUS_CLOSE 0x10u
#define MIDI_IN_STATUS_DATA 0x20u       /* a short message arrived (not kept) */
#define MIDI_IN_STATUS_LONGDATA 0x40u   /* a block arrived */
#define MIDI_IN_STATUS_ERROR 0x80u      /* an invalid short message arrived */
#define MIDI_IN_STATUS_LONGERROR 0x100u /* a block was broken off or had no buffer */

/* MidiInSlot.flags */
#define MIDI_SLOT_QUEUED 0x1u
#define MIDI_SLOT_FILLED 0x2u

/* An output channel: one block buffer sent as one long message. */
typedef struct MidiOutChannel {
    KLVHMIDI handle; /* the open output device, 0 while closed */
    uint32_t status; /* MIDI_OUT_STATUS_* bits set by the device callback, never cleared */
    MIDIHDR* header; /* the block header */
    char* buffer;    /* the block buffer */
} MidiOutChannel;

/* A receive slot of an input channel. */
typedef struct MidiInSlot {
    MIDIHDR* header;
    char* data;    /* the receive buffer */
    uint32_t size; /* its size in bytes */
    uint32_t
        flags; /* MIDI_SLOT_*: 0 free, queued (with the device), filled (waiting for the host) */
} MidiInSlot;

/* An input channel: a ring of receive buffers filled by the device in the order queued. */
typedef struct MidiInChannel {
    KLVHMIDI handle;     /* the open input device, 0 while closed */
    uint32_t status;     /* MIDI_IN_STATUS_* bits set by the device callback, never cleared */
    uint32_t slotCount;  /* number of slots, may be 0 */
    uint32_t readIndex;  /* next slot midiInGetSysexData reads */
    uint32_t fillIndex;  /* next slot the device fills */
    uint32_t queueIndex; /* next slot midiInQueueBlock queues */
    MidiInSlot* slots;
} MidiInChannel;

#if KLV_POINTERS_32
KLV_STATIC_ASSERT(sizeof(MIDIHDR) == 64, "MIDIHDR is 64 bytes");
KLV_STATIC_ASSERT(sizeof(MidiOutChannel) == 16, "MidiOutChannel is 16 bytes");
KLV_STATIC_ASSERT(sizeof(MidiInSlot) == 16, "MidiInSlot is 16 bytes");
KLV_STATIC_ASSERT(sizeof(MidiInChannel) == 28, "MidiInChannel is 28 bytes");
KLV_STATIC_ASSERT(offsetof(MidiInChannel, slots) == 24, "MidiInChannel.slots at 24");
#endif

/* Longest text of the name calls, terminator included. */
#define KV_MIDI_NAME_MAX 64

KLV_BEGIN_DECLS

/* ---- Output channels ---- */

/* A new output channel with a size-byte block buffer, or null when an allocation fails. */
KLVAPI MidiOutChannel* midiOutAllocateCBS(uint32_t size) KLV_NOEXCEPT;
/* Opens output device deviceId into channel->handle with the kernel's callback. Result: 0 or the
 * device's error; MMSYSERR_INVALPARAM for a null channel. */
KLVAPI uint32_t midiOutOpenChannel(MidiOutChannel* channel, uint32_t deviceId) KLV_NOEXCEPT;
/* Copies length bytes of data into the buffer and sends them as one long message without
 * waiting; MIDI_OUT_STATUS_DONE reports completion. Result: 0, MMSYSERR_INVALPARAM (nothing sent)
 * for a null channel or data or a length beyond the buffer, or the device's error. */
KLVAPI uint32_t midiOutSendBlock(MidiOutChannel* channel, const void* data,
                                 uint32_t length) KLV_NOEXCEPT;
/* Resets and closes the device when handle is set (handle keeps its value). Result: 0. */
KLVAPI uint32_t midiOutCloseChannel(MidiOutChannel* channel) KLV_NOEXCEPT;
/* Frees the channel (null is ignored). */
KLVAPI void midiOutFreeCBS(MidiOutChannel* channel) KLV_NOEXCEPT;

/* ---- Input channels ---- */

/* A new input channel of slotCount slots of size-byte buffers, or null when an allocation fails. */
KLVAPI MidiInChannel* midiInAllocateCBS(uint32_t slotCount, uint32_t size) KLV_NOEXCEPT;
/* Opens input device deviceId into channel->handle with the kernel's callback; the host starts
 * the device (KlvMidi_InStart). Result: 0 or the device's error. */
KLVAPI uint32_t midiInOpenChannel(MidiInChannel* channel, uint32_t deviceId) KLV_NOEXCEPT;
/* Hands the slot at queueIndex to the device. Result: 0; -1 when that slot is not free (or there
 * are no slots); else the device's error from preparing or adding the buffer. */
KLVAPI int32_t midiInQueueBlock(MidiInChannel* channel) KLV_NOEXCEPT;
/* Copies the next filled block (at most maxLength bytes, the rest is lost) to buffer, frees its
 * slot and queues one slot again. Result: bytes copied, 0 when no filled block waits. */
KLVAPI uint32_t midiInGetSysexData(MidiInChannel* channel, void* buffer,
                                   uint32_t maxLength) KLV_NOEXCEPT;
/* Stops, resets and closes the device when handle is set, unpreparing every prepared slot header
 * (handle keeps its value). Result: 0. */
KLVAPI uint32_t midiInCloseChannel(MidiInChannel* channel) KLV_NOEXCEPT;
/* Frees the channel with its slots (null is ignored). */
KLVAPI void midiInFreeCBS(MidiInChannel* channel) KLV_NOEXCEPT;

/* ---- Device access for the host ---- */

/* Numbers of input and output devices of the driver in use. */
KLVAPI uint32_t KlvMidi_InGetNumDevs(void) KLV_NOEXCEPT;
KLVAPI uint32_t KlvMidi_OutGetNumDevs(void) KLV_NOEXCEPT;
/* Starts and stops input on an open input device; messages that arrive while it is stopped are
 * dropped. Stopping hands back a partly filled block. Result: 0 or MMSYSERR_INVALHANDLE. */
KLVAPI uint32_t KlvMidi_InStart(KLVHMIDI device) KLV_NOEXCEPT;
KLVAPI uint32_t KlvMidi_InStop(KLVHMIDI device) KLV_NOEXCEPT;

/* ---- Name tables ---- */

/* Name of a system-exclusive manufacturer ID: one-byte IDs as 0x01nn0000 (ID nn), three-byte IDs
 * 00 xx yy as 0x0000xxyy (top byte anything but 0x01). Without a name the ID in hexadecimal
 * ("1e", "004001"). Writes at most textSize - 1 characters and a terminator; returns the length
 * written (0 for a null text or a textSize of 0). */
KLVAPI int32_t GetMidiManufacturerString(uint32_t id, char* text, int32_t textSize) KLV_NOEXCEPT;
/* General MIDI program name (percussion 0, number 0..127) or percussion key name (percussion
 * nonzero, keys 35..81); "Unnamed" otherwise. Writes at most textSize - 1 characters and a
 * terminator; returns the length written. */
KLVAPI int32_t GetGeneralMidiPatchName(uint32_t number, int32_t percussion, char* text,
                                       int32_t textSize) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
