// The host's handler of document-window views.
#include <mutex>

#include "platform/ui_model.h"

namespace klv::platform::ui {

namespace {

// Keeps one process-wide callback with its context and asks it for a window's view values; without
// a callback the request fails.
struct ViewHandler {
    std::mutex lock;
    KLVVIEWHANDLER handler = nullptr;
    void* context = nullptr;
};

ViewHandler& view_handler() {
    static ViewHandler instance;
    return instance;
}

} // namespace

void set_view_handler(KLVVIEWHANDLER handler, void* context) {
    ViewHandler& v = view_handler();
    std::lock_guard guard(v.lock);
    v.handler = handler;
    v.context = context;
}

bool view_values(KLVHWND window, bool restore, uint32_t values[KLV_VIEW_VALUES]) {
    ViewHandler& v = view_handler();
    KLVVIEWHANDLER handler = nullptr;
    void* context = nullptr;
    {
        // Both fields are copied under the lock, so they belong together. The call comes after it
        // is released, so the handler may itself replace the handler without deadlock.
        std::lock_guard guard(v.lock);
        handler = v.handler;
        context = v.context;
    }
    return handler != nullptr && handler(context, window, restore ? 1 : 0, values) != 0;
}

} // namespace klv::platform::ui
