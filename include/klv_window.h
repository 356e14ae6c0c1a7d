/* Kalvora kernel: window helpers, the host's window classes, instance requests and the debug
 * panel. */
#ifndef KLV_WINDOW_H
#define KLV_WINDOW_H

#include "klv_base.h"
#include "klv_host.h"
#include "klv_records.h"

/* Flags of WndCenter. */
#define KLV_WC_CENTER 0x0000u      /* centred in the reference */
#define KLV_WC_UPPER_THIRD 0x0001u /* horizontally centred, on the reference's upper third */
#define KLV_WC_CURSOR 0x0002u      /* centred on the cursor */
#define KLV_WC_POINT 0x0003u       /* centred on the given point */
#define KLV_WC_CLIENT 0x1000u      /* the reference's client area instead of its rectangle */
#define KLV_WC_PARENT 0x8000u      /* the window's parent (or owner) is the reference */

/* Instance requests: a 280-byte record whose first 32-bit word is the number of meaningful
 * bytes; the rest is the host's. Sent as copy data with this identifier. */
#define KLV_INSTANCE_REQUEST_ID 0x0F0FF0F0u
#define KLV_INSTANCE_REQUEST_SIZE 280u
/* Posted (both parameters 0) to the window that queued a request. */
#define KLV_WM_INSTANCE_REQUEST 5642u

/* The host's window classes (Kalvo_GetClassName). */
#define KLV_CLASS_COUNT 11u
#define KLV_CLASS_DOCUMENT 1u /* "ZnMDIChildData", the document window */
/* The control of a document window whose first pointer-sized window value is the host's view
 * record, and where the view record holds the document's PCM address. */
#define KLV_DOCUMENT_VIEW_ID 83
#define KLV_VIEW_PCM_OFFSET 144u /* word 36 of the record's 32-bit layout */

KLV_BEGIN_DECLS

/* Moves window (without resizing it) by flags & 15 relative to a reference: the window's parent
 * with KLV_WC_PARENT, else reference; the whole screen when there is none. point (screen
 * coordinates) is used by KLV_WC_POINT; null centres in the reference instead. The result is kept
 * on the screen. Returns 1, or 0 when window does not exist. */
KLVAPI int32_t WndCenter(KLVHWND window, KLVHWND reference, const KLVPOINT* point,
                         uint32_t flags) KLV_NOEXCEPT;

/* Moves control controlId of dialog by (dx, dy) in the dialog's client coordinates, keeping its
 * size. Returns 1, or 0 when the control does not exist. */
KLVAPI int32_t DlgDeltaControlMove(KLVHWND dialog, int32_t controlId, int32_t dx,
                                   int32_t dy) KLV_NOEXCEPT;
/* Sets the size of control controlId of dialog to its client area's size plus (dw, dh) (a
 * negative size becomes 0), keeping its position. Returns 1, or 0 when the control does not
 * exist. */
KLVAPI int32_t DlgDeltaControlSize(KLVHWND dialog, int32_t controlId, int32_t dw,
                                   int32_t dh) KLV_NOEXCEPT;
/* The identifier of the first checked button of dialog from firstId to lastId; fallback when none
 * is checked or lastId < firstId. */
KLVAPI int32_t DlgWhichRadioButton(KLVHWND dialog, int32_t firstId, int32_t lastId,
                                   int32_t fallback) KLV_NOEXCEPT;
/* Closes the dropped-down list of the combo box that has the keyboard focus (or whose edit field
 * has it). Returns 1 when a list was closed, else 0. */
KLVAPI int32_t DlgUndropComboBox(KLVHWND ignored) KLV_NOEXCEPT;
/* Nonzero when (x, y) lies in the window rectangle of control controlId of dialog: a point in
 * screen coordinates, or in the dialog's client coordinates when clientCoordinates is nonzero. 0
 * when the control does not exist. */
KLVAPI int32_t CheckMouseInControl(KLVHWND dialog, int32_t controlId, int32_t x, int32_t y,
                                   int32_t clientCoordinates) KLV_NOEXCEPT;
/* "NewShellFileOpen" of section "Kalvora" in KALVO32D.INI (default 1): whether the host shows the
 * new file-open dialog. */
KLVAPI int32_t UseNewShellFileUI(void) KLV_NOEXCEPT;

/* Copies at most length characters of the host's window class name index (0..10) into
 * destination, zero-terminated when shorter than length. Returns the name's length, or length
 * when the name is as long or longer; 0 for an index above 10 or a null destination. */
KLVAPI uint32_t Kalvo_GetClassName(uint32_t index, char* destination, uint32_t length) KLV_NOEXCEPT;
/* Walks the document windows of the host's frame: with first nonzero from the first child of the
 * window whose handle is the third 32-bit word of the host's frame record (frame), else from the
 * window after `window` among its siblings. Returns the first window there without an owner, 0
 * when none is left (or frame is null when first is nonzero). */
KLVAPI KLVHWND Kalvo_EnumChildWindows(const void* frame, KLVHWND window,
                                      int32_t first) KLV_NOEXCEPT;
/* The PCM of a document window (class "ZnMDIChildData"): its control KLV_DOCUMENT_VIEW_ID holds
 * the address of the host's view record as its first pointer-sized window value, and the view
 * record the PCM address at byte KLV_VIEW_PCM_OFFSET. Null for any other window. */
KLVAPI PCM* Kalvo_PcmFromChild(KLVHWND window) KLV_NOEXCEPT;

/* Sends an instance request (KLV_INSTANCE_REQUEST_SIZE bytes at request) to the running
 * instance's window as copy data with identifier KLV_INSTANCE_REQUEST_ID: a window of this
 * process directly, the handle of KlvHost_FindRunningInstance to the other process (klv_host.h).
 * Returns the receiving window procedure's answer, 0 when it could not be delivered or request
 * is null. */
KLVAPI intptr_t KalvoLoadExtern(KLVHWND window, const void* request) KLV_NOEXCEPT;
/* The receiving side, for the host's copy-data handler: queues a copy of the request's first
 * min(size word, 280) bytes (the rest of its slot zero) and posts KLV_WM_INSTANCE_REQUEST to
 * window, so that it takes the request later. Nothing is queued or posted when the queue cannot
 * grow or request is null. Returns 0. */
KLVAPI int32_t KalvoLoadExternAdd(KLVHWND window, const void* request) KLV_NOEXCEPT;
/* With a null request: the number of queued requests. Otherwise moves the oldest request (280
 * bytes) into request and returns 0; an empty queue leaves request untouched. */
KLVAPI int32_t KalvoGetLoadExternInfo(void* request) KLV_NOEXCEPT;
/* Discards every queued request. */
KLVAPI void KalvoFreeLoadExternInfo(void) KLV_NOEXCEPT;

/* Writes text (null: none) onto the screen in the debug panel, a rectangle set up on the first
 * call from metrics 1096..1099 (left, top, width, height; a band along the desktop's bottom when
 * they leave too little), at its cursor; with newLine nonzero the cursor then goes to the next
 * line, else to the right of the text. The panel is drawn on the screen surface of klv_host.h. */
KLVAPI void KlvKrn_KvDebugString(const char* text, int32_t newLine) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
