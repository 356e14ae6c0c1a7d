/* Kalvora kernel: the host side of the user-interface model.
 *
 * The kernel runs without a window system of its own. The host (a GUI, the command-line host, the
 * tests) owns windows, controls, menus and message queues in a small model inside the library and
 * creates and inspects them through these calls; the kernel works on the same model (window texts,
 * menu items, combo boxes, posted messages, message boxes, beeps).
 *
 * Handles are 32-bit values, 0 when none. Rectangles are in screen coordinates unless a call says
 * otherwise. Window and message numbers, message-box styles and answers, and menu flags have the
 * values of the classic window system, so that old host code keeps its constants.
 *
 * Thread safety: every call may be made from any thread. Messages posted to a window go to the
 * queue of the thread that created the window; peek, dispatch and pump work on the calling
 * thread's queue. Window procedures, hooks and the presenter are called without any lock held.
 */
#ifndef KLV_HOST_H
#define KLV_HOST_H

#include "klv_base.h"

KLV_BEGIN_DECLS

typedef struct KLVRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} KLVRECT;

typedef struct KLVPOINT {
    int32_t x;
    int32_t y;
} KLVPOINT;

/* A queued message. */
typedef struct KLVMSG {
    KLVHWND window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
} KLVMSG;

/* Window procedure of a host window: called for every message sent to the window and for posted
 * messages when they are dispatched. For the model's own control classes ("Edit", "ComboBox") the
 * control has already acted when the procedure sees the message, and its answer stands. */
typedef intptr_t (*KLVWNDPROC)(void* context, KLVHWND window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);

/* Window messages the model itself sends or understands. */
#define KLV_WM_CREATE 0x0001u
#define KLV_WM_DESTROY 0x0002u
#define KLV_WM_SETREDRAW 0x000Bu
#define KLV_WM_SETTEXT 0x000Cu /* lParam: const char* */
#define KLV_WM_GETTEXT 0x000Du /* wParam: buffer size, lParam: char* */
#define KLV_WM_GETTEXTLENGTH 0x000Eu
#define KLV_WM_USER 0x0400u
/* Edit controls (class "Edit"). */
#define KLV_EM_GETSEL 0x00B0u /* result: start in the low 16 bits, end in the high 16 bits */
#define KLV_EM_SETSEL                                                                              \
    0x00B1u                       /* wParam start, lParam end; a negative start puts the caret at  \
                                   * the end of the text; an end of -1 means the end */
#define KLV_EM_REPLACESEL 0x00C2u /* lParam: const char* */
/* Combo boxes (class "ComboBox"); their edit text is the window text. */
#define KLV_CB_ERR (-1)
#define KLV_CB_LIMITTEXT 0x0141u    /* wParam: limit, 0 = none */
#define KLV_CB_ADDSTRING 0x0143u    /* lParam: const char*; result: index */
#define KLV_CB_DELETESTRING 0x0144u /* wParam: index; result: count left */
#define KLV_CB_GETCOUNT 0x0146u
#define KLV_CB_GETCURSEL 0x0147u
#define KLV_CB_GETLBTEXT 0x0148u /* wParam: index, lParam: char* of LBTEXTLEN + 1 bytes */
#define KLV_CB_GETLBTEXTLEN 0x0149u
#define KLV_CB_RESETCONTENT 0x014Bu
#define KLV_CB_SETCURSEL 0x014Eu    /* wParam: index or -1; result: index, or -1 */
#define KLV_CB_SHOWDROPDOWN 0x014Fu /* wParam: nonzero drops the list down */
#define KLV_CB_GETDROPPEDSTATE 0x0157u
#define KLV_CB_FINDSTRINGEXACT                                                                     \
    0x0158u /* wParam: start after index (-1 = all), lParam: const char* */

/* Window creation. rect is in the parent's client coordinates for a window with a parent, else in
 * screen coordinates. The client area is the whole window until KlvHost_SetClientInsets says
 * otherwise. wordBytes reserves that many bytes of window words, zeroed. */
typedef struct KLVWINDOWDESC {
    const char* className; /* required */
    const char* title;     /* null = "" */
    KLVRECT rect;
    KLVHWND parent; /* 0 = a top-level window */
    KLVHWND owner;  /* 0 = none */
    int32_t id;     /* control identifier among the parent's children */
    KLVHMODULE module;
    uint32_t wordBytes;
} KLVWINDOWDESC;

/* Creates a window and sends it KLV_WM_CREATE on the calling thread. Returns its handle, or 0 when
 * desc, its class name or the parent is invalid. */
KLVAPI KLVHWND KlvHost_CreateWindow(const KLVWINDOWDESC* desc) KLV_NOEXCEPT;
/* Destroys a window with its children and owned windows; 1, or 0 for an unknown handle. Messages
 * still queued for it are dropped. */
KLVAPI int32_t KlvHost_DestroyWindow(KLVHWND window) KLV_NOEXCEPT;
KLVAPI int32_t KlvHost_IsWindow(KLVHWND window) KLV_NOEXCEPT;
/* Installs the window procedure (null removes it); 1, or 0 for an unknown handle. */
KLVAPI int32_t KlvHost_SetWindowProc(KLVHWND window, KLVWNDPROC procedure,
                                     void* context) KLV_NOEXCEPT;
/* Class name and title: copy at most size - 1 characters, zero-terminated; return the length
 * copied (0 for an unknown window). */
KLVAPI uint32_t KlvHost_GetClassName(KLVHWND window, char* out, uint32_t size) KLV_NOEXCEPT;
KLVAPI uint32_t KlvHost_GetWindowText(KLVHWND window, char* out, uint32_t size) KLV_NOEXCEPT;
KLVAPI int32_t KlvHost_SetWindowText(KLVHWND window, const char* text) KLV_NOEXCEPT;
/* The window's rectangle and its client area, both in screen coordinates; 0 for an unknown
 * window. */
KLVAPI int32_t KlvHost_GetWindowRect(KLVHWND window, KLVRECT* rect) KLV_NOEXCEPT;
KLVAPI int32_t KlvHost_GetClientScreenRect(KLVHWND window, KLVRECT* rect) KLV_NOEXCEPT;
/* Moves and sizes a window (parent client coordinates for a child); its children move along. */
KLVAPI int32_t KlvHost_MoveWindow(KLVHWND window, int32_t x, int32_t y, int32_t width,
                                  int32_t height) KLV_NOEXCEPT;
/* Borders between the window's rectangle and its client area (all >= 0). */
KLVAPI int32_t KlvHost_SetClientInsets(KLVHWND window, const KLVRECT* insets) KLV_NOEXCEPT;
/* The parent; for a top-level window its owner, as the classic window system reports it. */
KLVAPI KLVHWND KlvHost_GetParent(KLVHWND window) KLV_NOEXCEPT;
KLVAPI KLVHWND KlvHost_GetOwner(KLVHWND window) KLV_NOEXCEPT;
/* The child of dialog with control identifier id, or 0. */
KLVAPI KLVHWND KlvHost_GetDlgItem(KLVHWND dialog, int32_t id) KLV_NOEXCEPT;
KLVAPI int32_t KlvHost_GetControlId(KLVHWND window) KLV_NOEXCEPT;
KLVAPI KLVHMODULE KlvHost_GetWindowModule(KLVHWND window) KLV_NOEXCEPT;
/* The window that a message box of the kernel owns when it is asked for the main window's last
 * active pop-up; the window itself until set (0 resets). */
KLVAPI int32_t KlvHost_SetLastActivePopup(KLVHWND window, KLVHWND popup) KLV_NOEXCEPT;
KLVAPI KLVHWND KlvHost_GetLastActivePopup(KLVHWND window) KLV_NOEXCEPT;
/* Window words: 32-bit and pointer-sized values at a byte offset inside the window's words. Get
 * returns 0 and Set returns 0 when the offset does not fit. */
KLVAPI int32_t KlvHost_GetWindowLong(KLVHWND window, uint32_t offset) KLV_NOEXCEPT;
KLVAPI int32_t KlvHost_SetWindowLong(KLVHWND window, uint32_t offset, int32_t value) KLV_NOEXCEPT;
KLVAPI void* KlvHost_GetWindowPtr(KLVHWND window, uint32_t offset) KLV_NOEXCEPT;
KLVAPI int32_t KlvHost_SetWindowPtr(KLVHWND window, uint32_t offset, void* value) KLV_NOEXCEPT;
/* Check state of buttons: 0 unchecked, 1 checked, 2 indeterminate. */
KLVAPI int32_t KlvHost_GetCheck(KLVHWND window) KLV_NOEXCEPT;
KLVAPI int32_t KlvHost_SetCheck(KLVHWND window, int32_t state) KLV_NOEXCEPT;
/* Keyboard focus (one for the whole model); Set returns the previous focus window. */
KLVAPI KLVHWND KlvHost_GetFocus(void) KLV_NOEXCEPT;
KLVAPI KLVHWND KlvHost_SetFocus(KLVHWND window) KLV_NOEXCEPT;
/* Whether the window redraws (switched with KLV_WM_SETREDRAW; 1 at creation). */
KLVAPI int32_t KlvHost_IsRedrawOn(KLVHWND window) KLV_NOEXCEPT;
/* Sends a message: the control class acts on it, then the window procedure is called. */
KLVAPI intptr_t KlvHost_SendMessage(KLVHWND window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) KLV_NOEXCEPT;
/* The edit control's selection; 0 for a window that is not an edit control. */
KLVAPI int32_t KlvHost_GetEditSelection(KLVHWND edit, uint32_t* start, uint32_t* end) KLV_NOEXCEPT;
/* The combo box's edit-text limit (0 = none) and the text of item index (length, 0 when none). */
KLVAPI uint32_t KlvHost_GetComboLimit(KLVHWND combo) KLV_NOEXCEPT;
KLVAPI uint32_t KlvHost_GetComboItem(KLVHWND combo, int32_t index, char* out,
                                     uint32_t size) KLV_NOEXCEPT;

/* Menus. Flags and item references are those of the classic window system. */
#define KLV_MF_STRING 0x0000u
#define KLV_MF_BYCOMMAND 0x0000u
#define KLV_MF_ENABLED 0x0000u
#define KLV_MF_GRAYED 0x0001u
#define KLV_MF_DISABLED 0x0002u
#define KLV_MF_CHECKED 0x0008u
#define KLV_MF_POPUP 0x0010u
#define KLV_MF_BYPOSITION 0x0400u
#define KLV_MF_SEPARATOR 0x0800u
#define KLV_MF_ERROR 0xFFFFFFFFu

KLVAPI KLVHMENU KlvHost_CreateMenu(void) KLV_NOEXCEPT;      /* a menu bar */
KLVAPI KLVHMENU KlvHost_CreatePopupMenu(void) KLV_NOEXCEPT; /* a pop-up menu */
/* Destroys a menu and the pop-ups attached to it; 1, or 0 for an unknown handle. */
KLVAPI int32_t KlvHost_DestroyMenu(KLVHMENU menu) KLV_NOEXCEPT;
KLVAPI int32_t KlvHost_IsMenu(KLVHMENU menu) KLV_NOEXCEPT;
/* Appends an item: a text item with command idOrPopup, a separator (KLV_MF_SEPARATOR) or, with
 * KLV_MF_POPUP, the pop-up menu idOrPopup. 1, or 0 on failure. */
KLVAPI int32_t KlvHost_AppendMenu(KLVHMENU menu, uint32_t flags, uint32_t idOrPopup,
                                  const char* text) KLV_NOEXCEPT;
/* Replaces the item (by command, searching pop-ups, or by position with KLV_MF_BYPOSITION) with
 * the described one. 1, or 0 when there is no such item. */
KLVAPI int32_t KlvHost_ModifyMenu(KLVHMENU menu, uint32_t item, uint32_t flags, uint32_t idOrPopup,
                                  const char* text) KLV_NOEXCEPT;
/* Removes an item (a pop-up is destroyed with it). 1, or 0 when there is no such item. */
KLVAPI int32_t KlvHost_DeleteMenu(KLVHMENU menu, uint32_t item, uint32_t flags) KLV_NOEXCEPT;
/* Greys or enables an item (KLV_MF_GRAYED, KLV_MF_DISABLED or KLV_MF_ENABLED in flags); returns
 * the previous state bits, or KLV_MF_ERROR when there is no such item. */
KLVAPI uint32_t KlvHost_EnableMenuItem(KLVHMENU menu, uint32_t item, uint32_t flags) KLV_NOEXCEPT;
/* The item's flags (KLV_MF_GRAYED, KLV_MF_CHECKED, KLV_MF_POPUP, KLV_MF_SEPARATOR ...), or
 * KLV_MF_ERROR. */
KLVAPI uint32_t KlvHost_GetMenuState(KLVHMENU menu, uint32_t item, uint32_t flags) KLV_NOEXCEPT;
/* Item count, or -1 for an unknown menu. */
KLVAPI int32_t KlvHost_GetMenuItemCount(KLVHMENU menu) KLV_NOEXCEPT;
/* Command of the item at position; 0xFFFFFFFF for a pop-up or when there is none. */
KLVAPI uint32_t KlvHost_GetMenuItemID(KLVHMENU menu, int32_t position) KLV_NOEXCEPT;
KLVAPI KLVHMENU KlvHost_GetSubMenu(KLVHMENU menu, int32_t position) KLV_NOEXCEPT;
/* The item's text (at most size - 1 characters); its length, 0 when there is no such item. */
KLVAPI uint32_t KlvHost_GetMenuString(KLVHMENU menu, uint32_t item, char* out, uint32_t size,
                                      uint32_t flags) KLV_NOEXCEPT;
/* The menu bar of a window (0 = none). */
KLVAPI int32_t KlvHost_SetWindowMenu(KLVHWND window, KLVHMENU menu) KLV_NOEXCEPT;
KLVAPI KLVHMENU KlvHost_GetWindowMenu(KLVHWND window) KLV_NOEXCEPT;

/* Message queues. */
#define KLV_PM_NOREMOVE 0x0000u
#define KLV_PM_REMOVE 0x0001u

/* Id of the calling thread in the model (never 0). */
KLVAPI uint32_t KlvHost_CurrentThreadId(void) KLV_NOEXCEPT;
/* Posts to the queue of the window's thread; window 0 posts to the calling thread's queue. 1, or 0
 * for an unknown window. */
KLVAPI int32_t KlvHost_PostMessage(KLVHWND window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam) KLV_NOEXCEPT;
/* Looks at the calling thread's queue for the oldest message for window (0 = any) whose number lies
 * in first..last (both 0 = any), optionally removing it. 1 when one was found. */
KLVAPI int32_t KlvHost_PeekMessage(KLVMSG* message, KLVHWND window, uint32_t first, uint32_t last,
                                   uint32_t removeFlags) KLV_NOEXCEPT;
/* Calls the window procedure of the message's window; its result, or 0. */
KLVAPI intptr_t KlvHost_DispatchMessage(const KLVMSG* message) KLV_NOEXCEPT;
/* Removes and dispatches every message of the calling thread's queue, also those posted while it
 * runs; returns the number dispatched. */
KLVAPI uint32_t KlvHost_PumpMessages(void) KLV_NOEXCEPT;

/* Message boxes, beeps and sounds are presenter events. */
#define KLV_MB_OK 0x0000u
#define KLV_MB_OKCANCEL 0x0001u
#define KLV_MB_ABORTRETRYIGNORE 0x0002u
#define KLV_MB_YESNOCANCEL 0x0003u
#define KLV_MB_YESNO 0x0004u
#define KLV_MB_RETRYCANCEL 0x0005u
#define KLV_MB_ICONSTOP 0x0010u
#define KLV_MB_ICONQUESTION 0x0020u
#define KLV_MB_ICONEXCLAMATION 0x0030u
#define KLV_MB_ICONINFORMATION 0x0040u
#define KLV_MB_DEFBUTTON2 0x0100u
#define KLV_MB_DEFBUTTON3 0x0200u
#define KLV_MB_SYSTEMMODAL 0x1000u
#define KLV_IDOK 1
#define KLV_IDCANCEL 2
#define KLV_IDABORT 3
#define KLV_IDRETRY 4
#define KLV_IDIGNORE 5
#define KLV_IDYES 6
#define KLV_IDNO 7

#define KLV_EVENT_MESSAGEBOX 1
#define KLV_EVENT_BEEP 2
#define KLV_EVENT_SOUND 3

typedef struct KLVHOSTEVENT {
    uint32_t kind;       /* KLV_EVENT_... */
    KLVHWND box;         /* message box: its window (class "#32770", titled with the caption) */
    KLVHWND owner;       /* message box: the owner, 0 for none */
    const char* text;    /* message box: the text; sound: the sound's name */
    const char* caption; /* message box: the caption */
    uint32_t style;      /* message box: the style; sound: the play flags */
    uint32_t frequency;  /* beep: in Hz */
    uint32_t duration;   /* beep: in milliseconds */
} KLVHOSTEVENT;

/* Presents an event. Message box: returns the button code (KLV_IDOK ...). Beep and sound: returns
 * nonzero when the sound was made. */
typedef int32_t (*KLVPRESENTER)(void* context, const KLVHOSTEVENT* event);

/* Replaces the presenter; null restores the default one, which writes a message box's caption and
 * text to standard error and answers with its default button, and makes no sounds (answer 0). */
KLVAPI void KlvHost_SetPresenter(KLVPRESENTER presenter, void* context) KLV_NOEXCEPT;
/* The default presenter's answer for a box of this style. */
KLVAPI int32_t KlvHost_DefaultButton(uint32_t style) KLV_NOEXCEPT;
/* Number of hooks of a type (4: the call-window-procedure hooks) installed for the calling
 * thread. */
KLVAPI uint32_t KlvHost_CountHooks(int32_t type) KLV_NOEXCEPT;

/* Screen, desktop work area and cursor. Defaults: a 1024 x 768 screen, the desktop the whole
 * screen, the cursor at (0, 0). */
KLVAPI void KlvHost_SetScreen(const KLVRECT* screen, const KLVRECT* desktop) KLV_NOEXCEPT;
KLVAPI void KlvHost_GetScreen(KLVRECT* screen, KLVRECT* desktop) KLV_NOEXCEPT;
KLVAPI void KlvHost_SetCursorPos(int32_t x, int32_t y) KLV_NOEXCEPT;
KLVAPI KLVPOINT KlvHost_GetCursorPos(void) KLV_NOEXCEPT;

/* The view of a document window as undo keeps it: eight 32-bit values of the host's own
 * choosing (scroll position, zoom ...). The kernel calls the handler with restore 0 to have
 * values filled for window, and with restore 1 to hand stored values back; the handler returns
 * nonzero when it knew the window. */
#define KLV_VIEW_VALUES 8
typedef int32_t (*KLVVIEWHANDLER)(void* context, KLVHWND window, int32_t restore,
                                  uint32_t values[KLV_VIEW_VALUES]);
/* Installs the view handler (null removes it: views are then eight zeros and are not taken
 * back). */
KLVAPI void KlvHost_SetViewHandler(KLVVIEWHANDLER handler, void* context) KLV_NOEXCEPT;

/* Destroys every window and menu, empties every queue and removes hooks, procedures, the view
 * handler and the presenter: a fresh model (for tests and a host's restart). */
KLVAPI void KlvHost_Reset(void) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
