// The Undo, Redo and Repeat items of the host's Edit menu, the naming of the old-style undo and
// the range descriptions of undo headers.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "klv_position.h"
#include "platform/ui_model.h"
#include "undo/undo_internal.h"

namespace klv::undo {

namespace {

namespace ui = platform::ui;

// Keeps the Undo, Redo and Repeat items in step with a document. The undo and redo setters store
// the bare name in the UNDOSTATE and rewrite the item at once, while KvUndoUpdateMenuText redraws
// the items later from what was stored. Repeat differs: its finished item text is kept in the PCM
// together with two values. The naming functions work on the kernel-wide old-style undo instead,
// and pass it to undo_finish once its header is filled.
constexpr size_t kLongestShownName = 40;
constexpr size_t kLongestRepeatName = 32;

struct ItemTexts {
    uint32_t command;
    const char* available;
    const char* unavailable;
};

constexpr ItemTexts kUndoItem{UNDO_MENU_UNDO, "&Undo %s\bCtrl+Z", "Can't &Undo\bCtrl+Z"};
constexpr ItemTexts kRedoItem{UNDO_MENU_REDO, "Re&do %s\bCtrl+Shift+Z",
                              "Can't Re&do\bCtrl+Shift+Z"};
constexpr ItemTexts kRepeatItem{UNDO_MENU_REPEAT, "&Repeat %s\bCtrl+Y", "Can't &Repeat\bCtrl+Y"};

// The title must match "&Edit" exactly, ampersand included. The result is 0 for a null document, a
// window without a menu and a bar without that title, and callers then leave the menu alone.
KLVHMENU find_edit_menu(const PCM* pcm) {
    if (pcm == nullptr) {
        return 0;
    }
    const KLVHMENU bar = ui::window_menu(pcm->frameWindow);
    const int32_t count = bar != 0 ? ui::menu_item_count(bar) : 0;
    for (int32_t position = 0; position < count; ++position) {
        char title[129];
        ui::menu_string(bar, static_cast<uint32_t>(position), title, KLV_MF_BYPOSITION);
        if (std::strcmp(title, "&Edit") == 0) {
            return ui::sub_menu(bar, position);
        }
    }
    return 0;
}

// Shows name (at most limit characters of it) in the item, or the item as not available.
void show_item(KLVHMENU edit, const ItemTexts& item, const char* name, size_t limit) {
    // The 32 extra bytes hold the fixed part of the item; the longest, that of Redo, needs 19
    // characters and the terminator.
    char text[UNDO_NAME_SIZE + 32];
    const bool available = name != nullptr;
    if (available) {
        char shown[UNDO_NAME_SIZE];
        // limit counts characters, so one byte more is allowed for the terminator: 60 gives a span
        // of 61 bytes, unless the array itself is smaller.
        copy_text(std::span(shown, std::min(limit + 1, sizeof shown)), name);
        std::snprintf(text, sizeof text, item.available, shown);
    } else {
        std::snprintf(text, sizeof text, "%s", item.unavailable);
    }
    ui::modify_menu(edit, item.command, KLV_MF_BYCOMMAND | (available ? 0u : KLV_MF_GRAYED),
                    item.command, text);
}

int32_t set_item(PCM* pcm, const ItemTexts& item, char* stored, const char* name) {
    // Too long a name is refused rather than cut, before anything changes; 39 characters is the
    // longest accepted.
    if (name != nullptr && std::strlen(name) >= kLongestShownName) {
        return KVUNDO_FAILED;
    }
    const KLVHMENU edit = find_edit_menu(pcm);
    if (edit == 0) {
        return KVUNDO_FAILED;
    }
    // The name is stored only after the menu was found, so a failed call leaves the earlier text
    // in the state.
    copy_text(std::span(stored, UNDO_NAME_SIZE), name);
    show_item(edit, item, name, UNDO_NAME_SIZE);
    return KVUNDO_OK;
}

} // namespace

int32_t set_undo_item(PCM* pcm, const char* name) {
    UNDOSTATE* state = state_of(pcm);
    return state != nullptr ? set_item(pcm, kUndoItem, state->undoText, name) : KVUNDO_FAILED;
}

int32_t set_redo_item(PCM* pcm, const char* name) {
    UNDOSTATE* state = state_of(pcm);
    return state != nullptr ? set_item(pcm, kRedoItem, state->redoText, name) : KVUNDO_FAILED;
}

// "name start - end" or "name start", cut to out.
void make_description(const PCM* pcm, std::span<char> out, const char* name, int32_t start,
                      int32_t length) {
    char startText[KV_POSITION_TEXT_MAX] = "";
    KvFormatStatusStringEx(pcm, startText, static_cast<uint32_t>(start), -1, 0, 0);
    if (name == nullptr) {
        name = "";
    }
    // A negative length means there is no range, and only the start is shown.
    if (length >= 0) {
        char endText[KV_POSITION_TEXT_MAX] = "";
        // The end is the last position inside the range: start 1000 and length 500 give 1499. The
        // sum is made in 64 bits because start + length may exceed int32_t.
        KvFormatStatusStringEx(pcm, endText, static_cast<uint32_t>(int64_t{start} + length - 1), -1,
                               0, 1);
        std::snprintf(out.data(), out.size(), "%.200s %s - %s", name, startText, endText);
    } else {
        std::snprintf(out.data(), out.size(), "%.200s %s", name, startText);
    }
}

} // namespace klv::undo

using namespace klv::undo;

KLVAPI void KvUndoUpdateMenuText(PCM* pcm) KLV_NOEXCEPT {
    const KLVHMENU edit = find_edit_menu(pcm);
    // A null pcm also leaves here, because find_edit_menu gives 0 for it; the lines below
    // dereference pcm.
    if (edit == 0) {
        return;
    }
    const UNDOSTATE* state = state_of(pcm);
    const bool undo = state != nullptr && state->undoCount > 0;
    const bool redo = state != nullptr && state->redoCount > 0;
    show_item(edit, kUndoItem, undo ? state->undoText : nullptr, 60);
    show_item(edit, kRedoItem, redo ? state->redoText : nullptr, 60);
    char repeatText[sizeof pcm->repeatText];
    copy_text(repeatText, pcm->repeatText[0] != '\0' ? pcm->repeatText : nullptr);
    // The text alone cannot decide this, since clearing the item leaves the "Can't Repeat" wording
    // in repeatText; repeatA must be nonzero as well.
    const bool repeat = pcm->repeatA != 0 && repeatText[0] != '\0';
    klv::platform::ui::modify_menu(edit, UNDO_MENU_REPEAT,
                                   KLV_MF_BYCOMMAND | (repeat ? 0u : KLV_MF_GRAYED),
                                   UNDO_MENU_REPEAT, repeat ? repeatText : kRepeatItem.unavailable);
}

KLVAPI int32_t KvUndoSetRepeatMenuText(PCM* pcm, const char* name, uint32_t value1,
                                       uint32_t value2) KLV_NOEXCEPT {
    if (name != nullptr && std::strlen(name) >= kLongestRepeatName) {
        return KVUNDO_FAILED;
    }
    const KLVHMENU edit = find_edit_menu(pcm);
    if (edit == 0) {
        return KVUNDO_FAILED;
    }
    if (name != nullptr) {
        // The whole item text is stored, shortcut included, so KvUndoUpdateMenuText can show it
        // without formatting it again.
        std::snprintf(pcm->repeatText, sizeof pcm->repeatText, kRepeatItem.available, name);
        pcm->repeatA = value1;
        pcm->repeatB = value2;
    } else {
        copy_text(pcm->repeatText, kRepeatItem.unavailable);
        pcm->repeatA = 0;
        pcm->repeatB = 0;
    }
    klv::platform::ui::modify_menu(edit, UNDO_MENU_REPEAT,
                                   KLV_MF_BYCOMMAND | (name != nullptr ? 0u : KLV_MF_GRAYED),
                                   UNDO_MENU_REPEAT, pcm->repeatText);
    return KVUNDO_OK;
}

KLVAPI int32_t KvSetUndoTextExt(PCM* pcm, const char* name, const char* description) KLV_NOEXCEPT {
    // Must come before current is read and its header changed: a file lent to the host is taken
    // back here and a postponed naming is run.
    flush_pending();
    UNDOHANDLE* current = old_style().current;
    if (current == nullptr) {
        return KVUNDO_OK;
    }
    // A null name throws the undo away: ClearUndoBuffer closes the current undo, then deletes the
    // files of both rings, and the menu is redrawn from the emptied state.
    if (name == nullptr) {
        ClearUndoBuffer(pcm);
        KvUndoUpdateMenuText(pcm);
        return KVUNDO_OK;
    }
    copy_text(current->header.name, name);
    if (description != nullptr) {
        copy_text(current->header.description, description);
    }
    // The undo's own document is used, which need not be the pcm passed in.
    return undo_finish(current->pcm);
}

KLVAPI int32_t KvSetUndoText(PCM* pcm, const char* name) KLV_NOEXCEPT {
    return KvSetUndoTextExt(pcm, name, nullptr);
}

KLVAPI int32_t KvUndoMakeDescription(PCM* pcm, char* text, const char* name, int32_t start,
                                     int32_t length) KLV_NOEXCEPT {
    if (text == nullptr) {
        return 0;
    }
    char built[kDescriptionRoom];
    make_description(pcm, built, name, start, length);
    // The copy has no bound of its own, so text must have room for kDescriptionRoom bytes. The
    // returned length leaves out the terminator.
    std::strcpy(text, built);
    return static_cast<int32_t>(std::strlen(text));
}
