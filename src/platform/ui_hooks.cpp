// Per-thread hook chains of the user-interface model.
#include <algorithm>

#include "platform/ui_model.h"
#include "platform/ui_state.h"

namespace klv::platform::ui {

namespace {

// The newest hook of the type and thread older than position `before` (exclusive).
const Hook* older_hook(const Model& m, int32_t type, uint32_t thread, size_t before) {
    // set_hook appends, so walking down goes from newer to older. Testing before decrementing ends
    // the loop at 0 without wrapping the unsigned index. The returned pointer is good only while
    // the caller holds the mutex.
    for (size_t i = before; i-- > 0;) {
        if (m.hooks[i].type == type && m.hooks[i].thread == thread) {
            return &m.hooks[i];
        }
    }
    return nullptr;
}

} // namespace

KLVHANDLE set_hook(int32_t type, HookProc procedure, KLVHMODULE module, uint32_t thread) {
    if (procedure == nullptr) {
        return 0;
    }
    Model& m = model();
    std::lock_guard lock(m.mutex);
    Hook hook;
    hook.handle = new_handle(m);
    hook.type = type;
    hook.procedure = procedure;
    hook.module = module;
    // 0 stands for the calling thread. older_hook compares threads exactly, so no value installs a
    // hook for all threads.
    hook.thread = thread ? thread : current_thread_id();
    m.hooks.push_back(hook);
    return hook.handle;
}

bool unhook(KLVHANDLE handle) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    return std::erase_if(m.hooks, [&](const Hook& h) { return h.handle == handle; }) != 0;
}

// A hook procedure passes its own handle to hand the call on. The chain ends with 0 when no older
// hook is left or the handle has been removed meanwhile.
intptr_t call_next_hook(KLVHANDLE handle, int32_t code, uintptr_t wParam, intptr_t lParam) {
    HookProc next = nullptr;
    {
        Model& m = model();
        std::lock_guard lock(m.mutex);
        auto it = std::find_if(m.hooks.begin(), m.hooks.end(),
                               [&](const Hook& h) { return h.handle == handle; });
        if (it == m.hooks.end()) {
            return 0;
        }
        const Hook* older =
            older_hook(m, it->type, it->thread, static_cast<size_t>(it - m.hooks.begin()));
        if (older == nullptr) {
            return 0;
        }
        // Copied so that the procedure runs unlocked and may use the hook functions itself. A
        // procedure already copied here still runs if it is unhooked before the call.
        next = older->procedure;
    }
    return next(code, wParam, lParam);
}

uint32_t count_hooks(int32_t type) {
    Model& m = model();
    const uint32_t thread = current_thread_id();
    std::lock_guard lock(m.mutex);
    return static_cast<uint32_t>(std::count_if(m.hooks.begin(), m.hooks.end(), [&](const Hook& h) {
        return h.type == type && h.thread == thread;
    }));
}

void run_call_wnd_hooks(const CallWndRecord& record) {
    HookProc first = nullptr;
    {
        Model& m = model();
        std::lock_guard lock(m.mutex);
        // Just the newest hook of the sending thread is started; older ones run only if it calls
        // call_next_hook.
        const Hook* newest = older_hook(m, kCallWndProcHook, current_thread_id(), m.hooks.size());
        if (newest == nullptr) {
            return;
        }
        first = newest->procedure;
    }
    // lParam is the address of the sender's record, which hooks must not keep after returning.
    first(0, 0, reinterpret_cast<intptr_t>(&record));
}

} // namespace klv::platform::ui
