// Instance requests: the sending of a request to the running instance, and the receiving side's
// queue of requests taken later.
#include <algorithm>
#include <cstring>
#include <span>

#include "klv_window.h"
#include "platform/heap.h"
#include "platform/instance_channel.h"
#include "platform/ui_model.h"

namespace {

namespace platform = klv::platform;

// Passes fixed-size requests between program instances. KalvoLoadExtern sends one to a window; on
// the receiving side KalvoLoadExternAdd queues a copy and posts a message, and
// KalvoGetLoadExternInfo later takes requests out, oldest first. The queue in g_requests keeps its
// block null exactly when its count is zero.
constexpr size_t kSlot = KLV_INSTANCE_REQUEST_SIZE;

// The pending requests: a block of 280-byte slots from the movable global heap, oldest first.
struct RequestQueue {
    platform::GlobalHandle block = nullptr;
    uint32_t count = 0;
};

RequestQueue g_requests;

// The slots of the queue's block, locked while the view lives.
class LockedSlots {
public:
    // The pointer holds only while the block is locked, so a view must end before the block is
    // resized or freed. Copying is disabled because each copy would unlock again.
    explicit LockedSlots(platform::GlobalHandle block)
        : block_(block), bytes_(static_cast<uint8_t*>(platform::global_lock(block))) {}
    LockedSlots(const LockedSlots&) = delete;
    LockedSlots& operator=(const LockedSlots&) = delete;
    ~LockedSlots() { platform::global_unlock(block_); }
    uint8_t* slot(uint32_t index) { return bytes_ + size_t{index} * kSlot; }

private:
    platform::GlobalHandle block_;
    uint8_t* bytes_;
};

bool grow(RequestQueue& q) {
    const size_t bytes = (size_t{q.count} + 1) * kSlot;
    platform::GlobalHandle block = q.block == nullptr
                                       ? platform::global_alloc(bytes, true)
                                       : platform::global_realloc(q.block, bytes, true);
    // On failure the old block and count stay as they were, so requests already queued are kept.
    if (block == nullptr) {
        return false;
    }
    q.block = block;
    ++q.count;
    return true;
}

void take_oldest(RequestQueue& q, void* destination) {
    {
        // The inner scope unlocks the block before it is freed or resized below. The count must be
        // at least 1 here, or count - 1 would wrap.
        LockedSlots slots(q.block);
        std::memcpy(destination, slots.slot(0), kSlot);
        // The ranges overlap once three or more requests are queued, hence memmove; with a single
        // request it moves nothing.
        std::memmove(slots.slot(0), slots.slot(1), size_t{q.count - 1} * kSlot);
    }
    --q.count;
    if (q.count == 0) {
        platform::global_free(q.block);
        q.block = nullptr;
    } else if (platform::GlobalHandle smaller =
                   platform::global_realloc(q.block, size_t{q.count} * kSlot, true)) {
        q.block = smaller; // when it cannot shrink, the block keeps its spare slot
    }
}

} // namespace

extern "C" {

KLVAPI intptr_t KalvoLoadExtern(KLVHWND window, const void* request) noexcept {
    if (request == nullptr) {
        return 0;
    }
    try {
        // A full slot is read from request whatever size it states, so the caller must supply that
        // many bytes.
        return platform::instance::send_copy_data(
            window, KLV_INSTANCE_REQUEST_ID,
            std::span<const uint8_t>(static_cast<const uint8_t*>(request), kSlot));
    } catch (...) {
        return 0;
    }
}

KLVAPI int32_t KalvoLoadExternAdd(KLVHWND window, const void* request) noexcept {
    try {
        if (request == nullptr || !grow(g_requests)) {
            return 0;
        }
        uint32_t size = 0;
        // The request begins with its own size; copying it out makes no demand on the pointer's
        // alignment.
        std::memcpy(&size, request, sizeof size);
        {
            LockedSlots slots(g_requests.block);
            uint8_t* slot = slots.slot(g_requests.count - 1);
            // A request shorter than a slot leaves zeros in the rest, and a longer one is cut at
            // kSlot.
            std::memset(slot, 0, kSlot);
            std::memcpy(slot, request, std::min<size_t>(size, kSlot));
        }
        platform::ui::post_message(window, KLV_WM_INSTANCE_REQUEST, 0, 0);
        return 0;
    } catch (...) {
        return 0;
    }
}

KLVAPI int32_t KalvoGetLoadExternInfo(void* request) noexcept {
    if (request == nullptr) {
        return static_cast<int32_t>(g_requests.count);
    }
    // An empty queue leaves the buffer untouched and returns 0 as well, so callers learn whether a
    // request is waiting by passing null first.
    if (g_requests.count != 0) {
        take_oldest(g_requests, request);
    }
    return 0;
}

KLVAPI void KalvoFreeLoadExternInfo(void) noexcept {
    if (g_requests.block != nullptr) {
        platform::global_free(g_requests.block);
    }
    // Clearing block and count together lets this be called twice and lets the queue start afresh.
    g_requests = RequestQueue{};
}

} // extern "C"
