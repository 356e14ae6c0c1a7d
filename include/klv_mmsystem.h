/* Kalvora kernel: the multimedia result codes that the wave and MIDI device calls return. */
#ifndef KLV_MMSYSTEM_H
#define KLV_MMSYSTEM_H

#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_BADDEVICEID 2u /* no device of that number */
#define MMSYSERR_NOTENABLED 3u
#define MMSYSERR_ALLOCATED 4u /* the device is in use */
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_NODRIVER 6u /* no driver to open devices with */
#define MMSYSERR_NOMEM 7u
#define MMSYSERR_NOTSUPPORTED 8u
#define MMSYSERR_INVALFLAG 10u
#define MMSYSERR_INVALPARAM 11u

#endif
