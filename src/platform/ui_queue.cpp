// Per-thread message queues of the user-interface model.
#include <atomic>

#include "platform/ui_model.h"
#include "platform/ui_state.h"

namespace klv::platform::ui {

// Gives each thread its own message queue in the shared model, keyed by a small thread number.
// Posting to a window puts the message in the queue of the window's thread, while peeking and
// pumping look only at the calling thread's queue. Deliveries are callbacks kept in a separate
// table; their queue message carries just a ticket that dispatch trades for the callback. Window
// procedures and callbacks run after the mutex is released, so they can use the model again.
uint32_t current_thread_id() {
    static std::atomic<uint32_t> next{1};
    // Initialised once per thread, on its first call, so numbers follow the order of first use: 1,
    // then 2, and so on.
    thread_local const uint32_t id = next.fetch_add(1);
    return id;
}

bool post_message(KLVHWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    uint32_t thread = current_thread_id();
    if (window != 0) {
        const Window* target = find_window(m, window);
        if (target == nullptr) {
            return false;
        }
        thread = target->thread;
    }
    m.queues[thread].push_back(KLVMSG{window, message, wParam, lParam});
    return true;
}

bool peek_message(KLVMSG* message, KLVHWND window, uint32_t first, uint32_t last, bool remove) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    auto it = m.queues.find(current_thread_id());
    if (it == m.queues.end()) {
        return false;
    }
    auto& queue = it->second;
    // Two zeros mean no filter; otherwise both ends are included, so 0 and 5 accept messages 0 to
    // 5.
    const bool anyNumber = first == 0 && last == 0;
    for (auto msg = queue.begin(); msg != queue.end(); ++msg) {
        if ((window == 0 || msg->window == window) &&
            (anyNumber || (msg->message >= first && msg->message <= last))) {
            if (message != nullptr) {
                *message = *msg;
            }
            if (remove) {
                // Erasing invalidates the iterator, which is harmless only because the function
                // returns at once.
                queue.erase(msg);
            }
            return true;
        }
    }
    return false;
}

// A false result means neither run nor drop was called, so the context is still the caller's to
// handle.
bool post_delivery(KLVHWND window, const Delivery& delivery) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    const Window* target = find_window(m, window);
    if (target == nullptr) {
        return false;
    }
    const uintptr_t ticket = m.nextDelivery++;
    // Fetched before the table entry is made, so a failure to create the queue leaves nothing to
    // undo.
    auto& queue = m.queues[target->thread];
    m.deliveries.emplace(ticket,
                         PendingDelivery{window, delivery.run, delivery.drop, delivery.context});
    try {
        queue.push_back(KLVMSG{window, KLV_WM_DELIVERY, ticket, 0});
    } catch (...) {
        // Without its message the entry could never be reached by dispatch, so it is taken back
        // before rethrowing.
        m.deliveries.erase(ticket);
        throw;
    }
    return true;
}

namespace {

// Runs the delivery of a KLV_WM_DELIVERY message (nothing when it was dropped already).
void run_delivery(const KLVMSG& message) {
    PendingDelivery delivery;
    {
        Model& m = model();
        std::lock_guard lock(m.mutex);
        auto it = m.deliveries.find(message.wParam);
        if (it == m.deliveries.end() || it->second.window != message.window) {
            return;
        }
        delivery = it->second;
        // Removed under the lock before the callback runs, so a ticket runs at most once even if
        // its message is dispatched twice.
        m.deliveries.erase(it);
    }
    delivery.run(delivery.context, delivery.window);
}

} // namespace

intptr_t dispatch_message(const KLVMSG& message) {
    if (message.message == KLV_WM_DELIVERY) {
        run_delivery(message);
        return 0;
    }
    KLVWNDPROC procedure = nullptr;
    void* context = nullptr;
    {
        Model& m = model();
        std::lock_guard lock(m.mutex);
        const Window* target = find_window(m, message.window);
        if (target == nullptr) {
            return 0;
        }
        procedure = target->procedure;
        context = target->context;
    }
    if (procedure == nullptr) {
        return 0;
    }
    return procedure(context, message.window, message.message, message.wParam, message.lParam);
}

uint32_t pump_messages() {
    uint32_t dispatched = 0;
    KLVMSG message{};
    // Messages posted to this thread during dispatch are handled in the same loop, so a handler
    // that always posts another keeps it going. The count includes messages whose window no longer
    // exists.
    while (peek_message(&message, 0, 0, 0, true)) {
        dispatch_message(message);
        ++dispatched;
    }
    return dispatched;
}

} // namespace klv::platform::ui
