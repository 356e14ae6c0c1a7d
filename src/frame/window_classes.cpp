// The host's window classes, the walk over its document windows and the lookup of a document
// window's PCM.
#include <array>
#include <cstring>

#include "klv_window.h"
#include "platform/ui_model.h"

namespace {

namespace ui = klv::platform::ui;

// The position in this table is the class index, which KLV_CLASS_DOCUMENT also uses, so the order
// must match those constants. A missing entry would be a null pointer and reach strlen.
constexpr std::array<const char*, KLV_CLASS_COUNT> kClassNames = {
    "KalvoMDIClass", "ZnMDIChildData", "KalvoDataClass",   "KalvoRuler",
    "VertRuler",     "KalvoraLogo",    "KlvMixerWndClass", "KlvKeyBrdWndClass",
    "PlayMeters",    "KVIconWClass",   "KvAnotatePopWnd"};

// Offset of the window handle in the host's frame record (its third 32-bit word).
constexpr size_t kFrameClientOffset = 8;

// Starts with window itself and passes over siblings that have an owner; 0 when none is left.
KLVHWND first_unowned(KLVHWND window) {
    while (window != 0 && ui::owner(window) != 0) {
        window = ui::next_sibling(window);
    }
    return window;
}

} // namespace

extern "C" {

// Returns the number of name characters stored. A result equal to length means there was no room
// for a terminator: "KalvoRuler" has 10 characters and needs a length of 11 to be terminated.
KLVAPI uint32_t Kalvo_GetClassName(uint32_t index, char* destination, uint32_t length) noexcept {
    if (index >= kClassNames.size() || destination == nullptr) {
        return 0;
    }
    const char* name = kClassNames[index];
    const uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
    std::strncpy(destination, name, length);
    return nameLength < length ? nameLength : length;
}

// One step of the walk: a nonzero first starts at the frame's client window, then each call with
// first 0 takes the previous result as window and ignores frame. 0 ends the walk.
KLVAPI KLVHWND Kalvo_EnumChildWindows(const void* frame, KLVHWND window, int32_t first) noexcept {
    try {
        if (first == 0) {
            return first_unowned(ui::next_sibling(window));
        }
        if (frame == nullptr) {
            return 0;
        }
        KLVHWND client = 0;
        std::memcpy(&client, static_cast<const char*>(frame) + kFrameClientOffset, sizeof client);
        return first_unowned(ui::first_child(client));
    } catch (...) {
        return 0;
    }
}

KLVAPI PCM* Kalvo_PcmFromChild(KLVHWND window) noexcept {
    try {
        // The class is checked first because the control id and the pointer behind it have a
        // meaning only in a document window.
        char className[32];
        ui::class_name(window, className);
        if (!ui::same_text_ignoring_case(className, kClassNames[KLV_CLASS_DOCUMENT])) {
            return nullptr;
        }
        void* view = nullptr;
        const KLVHWND control = ui::dialog_item(window, KLV_DOCUMENT_VIEW_ID);
        if (control == 0 || !ui::get_window_ptr(control, 0, &view) || view == nullptr) {
            return nullptr;
        }
        PCM* pcm = nullptr;
        // Copies the pointer held inside the view's record, not the PCM; the result may be null.
        std::memcpy(&pcm, static_cast<const char*>(view) + KLV_VIEW_PCM_OFFSET, sizeof pcm);
        return pcm;
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"
