/*
 * Builds two heaps on the C allocator, each block carrying a header in front of its data. A global
 * block is known by its header's address, and locking it yields the data address; a runtime block
 * is known by its data address alone. Both headers have the strictest standard alignment, so the
 * data behind them suits any ordinary type. Functions that allocate or resize ask the fault plan
 * first and return null when it says to fail.
 */
#include "platform/heap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/fault_plan.h"

namespace klv::platform {

// A global-heap block: this header, then the data, aligned for any type.
struct alignas(std::max_align_t) GlobalBlock {
    uint32_t magic;
    uint32_t lockCount;
    size_t size;
};

namespace {

constexpr uint32_t kBlockMagic = 0x4B4C4742; // "KLGB"
constexpr uint32_t kFreedMagic = 0x46524545;

std::byte* data_of(GlobalHandle block) {
    return reinterpret_cast<std::byte*>(block + 1);
}

// Reads the header to compare its mark, so a non-null argument must point to readable memory.
bool is_block(GlobalHandle block) {
    return block != nullptr && block->magic == kBlockMagic;
}

// Runtime-heap blocks carry their size in front so that reallocation can zero the new part.
struct alignas(std::max_align_t) MemHeader {
    size_t size;
};

} // namespace

GlobalHandle global_alloc(size_t size, bool zeroed) {
    // Keeps the sum of header and data from wrapping round, which would allocate a tiny block for
    // a huge size.
    if (size > SIZE_MAX - sizeof(GlobalBlock) || fault_allocation_fails()) {
        return nullptr;
    }
    void* raw = zeroed ? std::calloc(1, sizeof(GlobalBlock) + size)
                       : std::malloc(sizeof(GlobalBlock) + size);
    if (raw == nullptr) {
        return nullptr;
    }
    auto* block = new (raw) GlobalBlock{kBlockMagic, 0, size};
    return block;
}

void* global_lock(GlobalHandle block) {
    if (!is_block(block)) {
        return nullptr;
    }
    ++block->lockCount;
    return data_of(block);
}

bool global_unlock(GlobalHandle block) {
    if (!is_block(block) || block->lockCount == 0) {
        return false;
    }
    // True while locks remain: a count of 2 drops to 1 and gives true, then to 0 and gives false.
    return --block->lockCount != 0;
}

GlobalHandle global_realloc(GlobalHandle block, size_t size, bool zeroed) {
    if (!is_block(block) || size > SIZE_MAX - sizeof(GlobalBlock) || fault_allocation_fails()) {
        return nullptr;
    }
    // Read before realloc, which may move the block and end the life of the old header.
    const size_t oldSize = block->size;
    void* raw = std::realloc(block, sizeof(GlobalBlock) + size);
    if (raw == nullptr) {
        return nullptr;
    }
    auto* resized = static_cast<GlobalHandle>(raw);
    if (zeroed && size > oldSize) {
        // Growing from 100 to 160 bytes clears the 60 bytes from offset 100; realloc leaves them
        // undefined.
        std::memset(data_of(resized) + oldSize, 0, size - oldSize);
    }
    resized->size = size;
    return resized;
}

size_t global_size(GlobalHandle block) {
    return is_block(block) ? block->size : 0;
}

GlobalHandle global_free(GlobalHandle block) {
    if (block == nullptr) {
        return nullptr;
    }
    if (!is_block(block)) {
        return block;
    }
    block->magic = kFreedMagic;
    std::free(block);
    return nullptr;
}

GlobalHandle global_handle(const void* address) {
    if (address == nullptr) {
        return nullptr;
    }
    // Reverses data_of by stepping back one header, so only the start of the data leads to the
    // handle, not an address inside it.
    auto* block = reinterpret_cast<GlobalHandle>(const_cast<void*>(address)) - 1;
    return is_block(block) ? block : nullptr;
}

void* global_alloc_locked(size_t size) {
    // A failed allocation passes through as null, since global_lock answers null for a null
    // handle.
    return global_lock(global_alloc(size));
}

void global_free_locked(void* address) {
    GlobalHandle block = global_handle(address);
    if (block != nullptr) {
        global_unlock(block);
        global_free(block);
    }
}

void* mem_alloc(size_t size) {
    if (size > SIZE_MAX - sizeof(MemHeader) || fault_allocation_fails()) {
        return nullptr;
    }
    // The header is always included, so a size of zero still gives a non-null address on success.
    void* raw = std::calloc(1, sizeof(MemHeader) + size);
    if (raw == nullptr) {
        return nullptr;
    }
    auto* header = new (raw) MemHeader{size};
    return header + 1;
}

void* mem_realloc(void* block, size_t size) {
    if (block == nullptr) {
        return mem_alloc(size);
    }
    if (size > SIZE_MAX - sizeof(MemHeader) || fault_allocation_fails()) {
        return nullptr;
    }
    // The caller holds the data address; the allocator knows the block by its header, one step
    // before.
    MemHeader* header = static_cast<MemHeader*>(block) - 1;
    const size_t oldSize = header->size;
    void* raw = std::realloc(header, sizeof(MemHeader) + size);
    if (raw == nullptr) {
        return nullptr;
    }
    header = static_cast<MemHeader*>(raw);
    if (size > oldSize) {
        std::memset(reinterpret_cast<std::byte*>(header + 1) + oldSize, 0, size - oldSize);
    }
    header->size = size;
    return header + 1;
}

void mem_free(void* block) {
    if (block != nullptr) {
        std::free(static_cast<MemHeader*>(block) - 1);
    }
}

} // namespace klv::platform
