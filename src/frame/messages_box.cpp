// Message boxes: the host's message hook, the default caption and the centring of the box over
// its owner.
#include <cstring>

#include "frame/lifecycle.h"
#include "frame/messages_state.h"
#include "klv_host.h"
#include "klv_messages.h"
#include "klv_window.h"
#include "platform/ui_model.h"

namespace klv::frame {

MessageState& message_state() {
    static MessageState state;
    return state;
}

namespace {

namespace ui = platform::ui;

constexpr uint32_t kNameChars = 80;

void clear_centring(MessageState& s) {
    s.centringHook = 0;
    s.centringCaption = nullptr;
}

// Watches the creation of the box's dialog window and centres it on its owner's upper third.
intptr_t centring_hook(int32_t code, uintptr_t wParam, intptr_t lParam) {
    MessageState& s = message_state();
    if (s.centringHook == 0) {
        return 0;
    }
    const auto* record = reinterpret_cast<const ui::CallWndRecord*>(lParam);
    if (code >= 0 && s.centringCaption != nullptr && record != nullptr &&
        record->message == KLV_WM_CREATE) {
        char className[kNameChars + 1];
        char title[kNameChars + 1];
        ui::class_name(record->window, className);
        ui::window_text(record->window, title);
        if (ui::same_text_ignoring_case(className, "#32770") &&
            std::strcmp(title, s.centringCaption) == 0) {
            WndCenter(record->window, 0, nullptr, KLV_WC_PARENT | KLV_WC_UPPER_THIRD);
            const KLVHANDLE hook = s.centringHook;
            ui::call_next_hook(hook, code, wParam, lParam);
            ui::unhook(hook);
            clear_centring(s);
            return 0;
        }
    }
    return ui::call_next_hook(s.centringHook, code, wParam, lParam);
}

// The centring hook of one message box: installed for the box unless it has the low-memory style
// or another box's hook is still waiting, and removed when the box is gone, however the showing
// ends, so that no hook outlives the caption it remembers.
class CentringScope {
public:
    CentringScope(uint32_t style, const char* caption) {
        MessageState& s = message_state();
        if (style == kLowMemoryStyle || s.centringHook != 0) {
            return;
        }
        s.centringHook =
            ui::set_hook(ui::kCallWndProcHook, centring_hook, kernel_state().hostInstance, 0);
        s.centringCaption = s.centringHook ? caption : nullptr;
        installed_ = s.centringHook;
    }
    CentringScope(const CentringScope&) = delete;
    CentringScope& operator=(const CentringScope&) = delete;
    ~CentringScope() {
        MessageState& s = message_state();
        if (installed_ != 0 && s.centringHook == installed_) {
            ui::unhook(installed_);
            clear_centring(s);
        }
    }

private:
    KLVHANDLE installed_ = 0;
};

KLVHWND resolve_owner(KLVHWND owner) {
    if (owner == KLV_NO_OWNER) {
        return 0;
    }
    if (owner == 0) {
        const KLVHWND main = message_state().mainWindow;
        return main ? ui::last_active_popup(main) : 0;
    }
    return owner;
}

} // namespace

} // namespace klv::frame

using namespace klv::frame;

extern "C" {

KLVAPI void KvMsgBoxSetWindow(KLVHWND window) noexcept {
    message_state().mainWindow = window;
}

KLVAPI int32_t KvMsgBoxSetHook(KVMSGBOXHOOK hook, void* context) noexcept {
    MessageState& s = message_state();
    s.hook = hook;
    s.hookContext = context;
    return 1;
}

KLVAPI int32_t KvMessageBox(KLVHWND owner, const char* text, const char* caption,
                            uint32_t style) noexcept {
    try {
        MessageState& s = message_state();
        owner = resolve_owner(owner);
        if (s.hook != nullptr) {
            const int32_t answer = s.hook(s.hookContext, owner, text, caption, style);
            if (answer != -1) {
                return answer;
            }
        }
        if (caption == nullptr) {
            caption = kDefaultCaption;
        }
        const CentringScope centring(style, caption);
        return klv::platform::ui::message_box(owner, text, caption, style);
    } catch (...) {
        return 0;
    }
}

} // extern "C"
