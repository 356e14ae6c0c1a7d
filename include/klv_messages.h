/* Kalvora kernel: message boxes, alerts and formatted texts of windows, dialog items and edit
 * controls.
 *
 * Message-box styles and button codes are those of the classic window system (see klv_host.h:
 * KLV_MB_..., KLV_IDOK ...). Owner arguments of the message-box calls: 0 means the last active
 * pop-up of the main window (no owner when no main window is set), 0xFFFFFFFF means no owner,
 * anything else is the owner window. Formatted texts are cut at 1023 characters. These calls share
 * text buffers and are not reentrant; call them on the host's main thread. */
#ifndef KLV_MESSAGES_H
#define KLV_MESSAGES_H

#include "klv_base.h"

#if defined(__GNUC__)
#define KLV_PRINTF(formatArg, firstArg) __attribute__((format(printf, formatArg, firstArg)))
#else
#define KLV_PRINTF(formatArg, firstArg)
#endif

#define KLV_NO_OWNER 0xFFFFFFFFu

KLV_BEGIN_DECLS

/* The host's message hook: sees every message box first with the owner as resolved, the text, the
 * caption as the caller gave it (possibly null) and the style. Returns a button code, or -1 to let
 * the kernel show the box itself. */
typedef int32_t (*KVMSGBOXHOOK)(void* context, KLVHWND owner, const char* text, const char* caption,
                                uint32_t style);

/* Sets the main window, the default owner of message boxes. */
KLVAPI void KvMsgBoxSetWindow(KLVHWND window) KLV_NOEXCEPT;
/* Installs the message hook and its context (a null hook turns interception off). Returns 1. */
KLVAPI int32_t KvMsgBoxSetHook(KVMSGBOXHOOK hook, void* context) KLV_NOEXCEPT;
/* Shows a message box; a null caption becomes "Kalvora". Boxes of any style but 0x1010 (the
 * low-memory style) are centred over their owner's upper third. Returns the button code. */
KLVAPI int32_t KvMessageBox(KLVHWND owner, const char* text, const char* caption,
                            uint32_t style) KLV_NOEXCEPT;
/* Shows format, formatted with the arguments when it holds a '%' (so "%%" shows as "%"), with the
 * default caption. Returns the button code. */
KLVAPI KLV_PRINTF(3, 4) int32_t
    KvMsgBox(KLVHWND owner, uint32_t style, const char* format, ...) KLV_NOEXCEPT;
/* As KvMsgBox with the format loaded from string stringId of module (0 = the kernel). Returns the
 * button code, or 0 without showing anything when there is no such string. */
KLVAPI int32_t KvMsgBoxId(KLVHMODULE module, KLVHWND owner, uint32_t style, uint32_t stringId,
                          ...) KLV_NOEXCEPT;
/* The low-memory alert (style 0x1010): string stringId of module (0 = the kernel), a blank line and
 * the kernel's text 5000; just text 5000 when stringId is 0. Returns the button code. */
KLVAPI int32_t ShowLowMemory(KLVHMODULE module, uint32_t stringId) KLV_NOEXCEPT;
/* Alert sound by the beep style of the settings ("BeepStyle" of "Preferences"): type 1
 * "SystemExclamation", 2 "SystemAsterisk", 3 "SystemQuestion", 4 "Kalvora_DoneProcessing", other
 * "SystemDefault". Style 0 plays the named sound (its result), 2 beeps the speaker at 60 Hz for
 * 250 ms (its result), 1 and 3 stay silent and return 1. */
KLVAPI int32_t KvBeep(int32_t type) KLV_NOEXCEPT;

/* Text setters: format the text (when the format holds a '%') and set it as the window's title,
 * the dialog item's text, or append it to a multi-line edit control. They return the length of
 * the text set, 0 when the window or item does not exist. The "Id" forms load the format from
 * string stringId of module, where module 0 means the module that owns the window or dialog; when
 * there is no such string they return 0 and set nothing. */
KLVAPI KLV_PRINTF(2, 3) int32_t
    KvSetWindowText(KLVHWND window, const char* format, ...) KLV_NOEXCEPT;
KLVAPI int32_t KvSetWindowTextId(KLVHMODULE module, KLVHWND window, uint32_t stringId,
                                 ...) KLV_NOEXCEPT;
KLVAPI KLV_PRINTF(3, 4) int32_t
    KvSetDlgItemText(KLVHWND dialog, int32_t itemId, const char* format, ...) KLV_NOEXCEPT;
KLVAPI int32_t KvSetDlgItemTextId(KLVHMODULE module, KLVHWND dialog, int32_t itemId,
                                  uint32_t stringId, ...) KLV_NOEXCEPT;
/* Appends the formatted text to the end of an edit control, followed by "\r\n" unless the format
 * begins with '~' (every leading '~' is dropped). A null format clears the control and returns 0.
 * Returns the length of the formatted text. */
KLVAPI KLV_PRINTF(2, 3) int32_t KvMEditPrintF(KLVHWND edit, const char* format, ...) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
