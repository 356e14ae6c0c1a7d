// Alert sounds by the user's beep style.
#include "frame/lifecycle.h"
#include "klv_messages.h"
#include "platform/ui_model.h"

namespace {

// Sounds an alert in the way the user's beep style asks: style 0 plays the system sound named for
// the type, style 2 uses the speaker at a fixed pitch and length, and other styles stay silent and
// return 1.
const char* sound_name(int32_t type) {
    switch (type) {
    case 1:
        return "SystemExclamation";
    case 2:
        return "SystemAsterisk";
    case 3:
        return "SystemQuestion";
    case 4:
        return "Kalvora_DoneProcessing";
    default:
        return "SystemDefault";
    }
}

constexpr uint32_t kPlayAsync = 1;
constexpr uint32_t kSpeakerHz = 60;
constexpr uint32_t kSpeakerMs = 250;

} // namespace

extern "C" {

KLVAPI int32_t KvBeep(int32_t type) noexcept {
    try {
        const char* name = sound_name(type);
        switch (klv::frame::kernel_state().beepStyle) {
        case 0:
            return klv::platform::ui::play_sound(name, kPlayAsync);
        case 2:
            return klv::platform::ui::beep(kSpeakerHz, kSpeakerMs);
        default:
            return 1;
        }
    } catch (...) {
        return 0;
    }
}

} // extern "C"
