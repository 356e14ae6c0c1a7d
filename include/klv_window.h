/* Kalvora kernel: window placement helpers. */
#ifndef KLV_WINDOW_H
#define KLV_WINDOW_H

#include "klv_base.h"
#include "klv_host.h"

/* Flags of WndCenter. */
#define KLV_WC_CENTER 0x0000u      /* centred in the reference */
#define KLV_WC_UPPER_THIRD 0x0001u /* horizontally centred, on the reference's upper third */
#define KLV_WC_CURSOR 0x0002u      /* centred on the cursor */
#define KLV_WC_POINT 0x0003u       /* centred on the given point */
#define KLV_WC_CLIENT 0x1000u      /* the reference's client area instead of its rectangle */
#define KLV_WC_PARENT 0x8000u      /* the window's parent (or owner) is the reference */

KLV_BEGIN_DECLS

/* Moves window (without resizing it) by flags & 15 relative to a reference: the window's parent
 * with KLV_WC_PARENT, else reference; the whole screen when there is none. point (screen
 * coordinates) is used by KLV_WC_POINT; null centres in the reference instead. The result is kept
 * on the screen. Returns 1, or 0 when window does not exist. */
KLVAPI int32_t WndCenter(KLVHWND window, KLVHWND reference, const KLVPOINT* point,
                         uint32_t flags) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
