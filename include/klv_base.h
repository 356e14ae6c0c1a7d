/* Kalvora kernel: shared base definitions (export macros, handles, result codes). */
#ifndef KLV_BASE_H
#define KLV_BASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KLV_EXTERN_C extern "C"
#define KLV_NOEXCEPT noexcept
#define KLV_BEGIN_DECLS extern "C" {
#define KLV_END_DECLS }
#else
#define KLV_EXTERN_C
#define KLV_NOEXCEPT
#define KLV_BEGIN_DECLS
#define KLV_END_DECLS
#endif

/* Marks an exported kernel entry point. */
#define KLVAPI __attribute__((visibility("default")))

#ifdef __cplusplus
#define KLV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define KLV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* True when pointers are 32 bits, the build on which records keep their documented layout. */
#define KLV_POINTERS_32 (UINTPTR_MAX == 0xFFFFFFFFu)

/* Window, menu and module handles are 32-bit values issued by the platform layer. */
typedef uint32_t KLVHANDLE;
typedef KLVHANDLE KLVHWND;
typedef KLVHANDLE KLVHMENU;
typedef KLVHANDLE KLVHMODULE;
/* File handles: -1 (KLV_HFILE_ERROR) when not open. */
typedef int32_t KLVHFILE;
#define KLV_HFILE_ERROR (-1)

/* The kernel library's own module handle and the main program's. */
#define KLV_MODULE_PROGRAM 0u
#define KLV_MODULE_KERNEL 1u

/* Kernel result codes. */
#define KVERR_OK 0
#define KVERR_WRITE (-1)       /* a write or positioning failed, or the stream handle is null */
#define KVERR_READ (-2)        /* a read failed or was shorter than needed */
#define KVERR_SHORT (-3)       /* a transfer stopped short */
#define KVERR_FORMAT (-4)      /* a file is not of the expected form */
#define KVERR_OPEN (-5)        /* a file is missing or cannot be opened or created */
#define KVERR_UNAVAILABLE (-6) /* an auxiliary file or facility is not available */
#define KVERR_ACCESS (-7)      /* the access mode forbids the operation */
#define KVERR_NOMEM (-8)       /* memory cannot be had */
#define KVERR_UNSUPPORTED (-9) /* the request is not supported or not valid here */
#define KVERR_RANGE (-10)      /* a frame position at or beyond the end */
#define KVERR_CANCELLED (-20)  /* the progress callback asked to stop */

#endif
