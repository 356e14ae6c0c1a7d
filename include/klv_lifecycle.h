/* Kalvora kernel: start and stop of the library. */
#ifndef KLV_LIFECYCLE_H
#define KLV_LIFECYCLE_H

#include "klv_base.h"

#define KLV_KERNEL_VERSION 0x0400004Au

KLV_BEGIN_DECLS

/* Sets up the kernel-wide resources: the beep style from "BeepStyle" of "Preferences" (clamped to
 * 0..3), the kernel quick cache, the custom sample rates and the 128 KiB scratch buffer. A failed
 * allocation shows its low-memory message and makes the result 0, but the rest is still set up.
 * hostInstance is kept as the module of the host. Returns 1 when everything was set up; 0 after a
 * failed allocation, or when the kernel is already initialised (then the "terminated improperly"
 * message is shown and nothing changes). */
KLVAPI int32_t KlvKrnInitialize(KLVHMODULE hostInstance) KLV_NOEXCEPT;
/* Calibrates the high-resolution clock when the processor's cycle counter can serve; call it once
 * after KlvKrnInitialize. Returns the cycle counter's ticks per second when the clock switched to
 * it, else 0. */
KLVAPI uint32_t KlvKrnLateInitialize(void) KLV_NOEXCEPT;
/* Frees the kernel-wide resources; callable in any state. The argument is ignored. Returns 1. */
KLVAPI int32_t KlvKrnTerminate(int32_t ignored) KLV_NOEXCEPT;
/* The kernel's version: KLV_KERNEL_VERSION. */
KLVAPI uint32_t KlvKrnVersion(void) KLV_NOEXCEPT;
/* Does nothing: metrics are read from the settings file whenever they are asked for. */
KLVAPI void KlvKrnLoadAllMetrics(void) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
