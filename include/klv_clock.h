/* Kalvora kernel: millisecond and microsecond clock. */
#ifndef KLV_CLOCK_H
#define KLV_CLOCK_H

#include "klv_base.h"

KLV_BEGIN_DECLS

/* A clock context: a raw reading of the kernel's clock source (8 bytes; the millisecond tick
 * count uses the low word only). Only differences between readings mean anything; set one with
 * KvDeltaMillisecEx or KvDeltaMicrosecEx before measuring from it. */
typedef struct KVCLOCKCONTEXT {
    uint32_t low;
    uint32_t high;
} KVCLOCKCONTEXT;

KLV_STATIC_ASSERT(sizeof(KVCLOCKCONTEXT) == 8, "KVCLOCKCONTEXT is 8 bytes");

/* Milliseconds on the kernel's own context: a running value without fixed origin, wrapping at
 * 2^32. */
KLVAPI uint32_t KvGetMillisec(void) KLV_NOEXCEPT;
/* Microseconds on the kernel's own context, wrapping at 2^32 (about 71.6 minutes). */
KLVAPI uint32_t KvGetMicrosec(void) KLV_NOEXCEPT;

/* Milliseconds since context was set. 0 for a null context. */
KLVAPI uint32_t KvGetMillisecEx(const KVCLOCKCONTEXT* context) KLV_NOEXCEPT;
/* Milliseconds since context was set; context is then set to now. 0 for a null context. */
KLVAPI uint32_t KvDeltaMillisecEx(KVCLOCKCONTEXT* context) KLV_NOEXCEPT;
/* Microseconds since context was set. 0 for a null context. */
KLVAPI uint32_t KvGetMicrosecEx(const KVCLOCKCONTEXT* context) KLV_NOEXCEPT;
/* Microseconds since context was set; context is then set to now. 0 for a null context. */
KLVAPI uint32_t KvDeltaMicrosecEx(KVCLOCKCONTEXT* context) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
