/*
 * Keeps a caller's bytes in one locked global block that grows or shrinks with them. A copy
 * resizes the block already held when the source lies outside it, and otherwise fills a fresh
 * block first. Either way the block can end up at another address, so callers must go on with the
 * pointer they get back.
 */
#include "riff/global_block.h"

#include <cstdint>
#include <cstring>

#include "platform/heap.h"

namespace klv::riff {
namespace {

namespace platform = klv::platform;

bool overlaps_block(const void* block, const void* data, size_t size) {
    const auto start = reinterpret_cast<uintptr_t>(block);
    const auto end = start + platform::global_size(platform::global_handle(block));
    const auto first = reinterpret_cast<uintptr_t>(data);
    return first < end && first + size > start;
}

} // namespace

void* resize_locked_block(void* block, size_t size) {
    platform::GlobalHandle handle = platform::global_handle(block);
    if (handle == nullptr) {
        return nullptr;
    }
    // The lock is dropped so that the heap may move the block while resizing it.
    platform::global_unlock(handle);
    platform::GlobalHandle resized = platform::global_realloc(handle, size);
    if (resized == nullptr) {
        platform::global_lock(handle);
        return nullptr;
    }
    return platform::global_lock(resized);
}

bool copy_into_block(void*& block, const void* data, size_t size) {
    if (block != nullptr && !overlaps_block(block, data, size)) {
        void* resized = resize_locked_block(block, size);
        if (resized == nullptr) {
            return false;
        }
        block = resized;
        std::memcpy(block, data, size);
        return true;
    }
    void* fresh = platform::global_alloc_locked(size);
    if (fresh == nullptr) {
        return false;
    }
    std::memcpy(fresh, data, size);
    // The old block goes only after the copy, because data may point into it.
    free_block(block);
    block = fresh;
    return true;
}

void free_block(void*& block) {
    if (block != nullptr) {
        platform::global_free_locked(block);
        block = nullptr;
    }
}

} // namespace klv::riff
