// The movable global heap (blocks reached through a handle, locked for use) and the runtime heap.
// Both honour the allocation-failure plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace klv::platform {

// Handle of a global-heap block; null when none. The block's address stays fixed while it is
// locked; lock counts nest.
struct GlobalBlock;
using GlobalHandle = GlobalBlock*;

GlobalHandle global_alloc(size_t size, bool zeroed = true);
void* global_lock(GlobalHandle block);
bool global_unlock(GlobalHandle block);
// Resizes an unlocked block (new bytes are zero when zeroed); null on failure, the old block kept.
GlobalHandle global_realloc(GlobalHandle block, size_t size, bool zeroed = true);
size_t global_size(GlobalHandle block);
// Frees a block; returns null on success, the handle on failure.
GlobalHandle global_free(GlobalHandle block);
// The handle of a block from the address global_lock returned (null for a null address). Any
// other address is a caller error.
GlobalHandle global_handle(const void* address);

// Allocates a block that stays locked for its whole life, as the kernel does for long-lived and
// shared records, and frees it together.
void* global_alloc_locked(size_t size);
void global_free_locked(void* address);

// Runtime heap: zeroed memory, null on failure.
void* mem_alloc(size_t size);
void* mem_realloc(void* block, size_t size);
void mem_free(void* block);

struct MemFree {
    void operator()(void* block) const { mem_free(block); }
};
// A runtime-heap buffer freed when it goes out of scope.
template <typename T> using MemPtr = std::unique_ptr<T, MemFree>;

// Null when count elements of T would pass the size range.
template <typename T> MemPtr<T> mem_make(size_t count = 1) {
    if (count > SIZE_MAX / sizeof(T)) {
        return nullptr;
    }
    return MemPtr<T>(static_cast<T*>(mem_alloc(sizeof(T) * count)));
}

} // namespace klv::platform
