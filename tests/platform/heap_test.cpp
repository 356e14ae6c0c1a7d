/*
 * Checks the two heaps, one giving handles that are locked to reach their memory and one giving
 * plain pointers, and the plan that makes a chosen allocation fail. Both zero new memory and the
 * part a resize adds, and one allocation counter spans them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/fault_plan.h"
#include "platform/heap.h"

namespace {

using namespace klv::platform;

TEST(GlobalHeap, AllocLockResizeFree) {
    GlobalHandle block = global_alloc(16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(global_size(block), 16u);
    auto* data = static_cast<unsigned char*>(global_lock(block));
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(data[i], 0) << "zero-filled";
    }
    std::memset(data, 0xAB, 16);
    EXPECT_EQ(global_handle(data), block);
    // False does not mean failure here: it says the block is no longer locked, so it comes back
    // both for the last unlock and for one too many.
    EXPECT_FALSE(global_unlock(block)) << "last unlock";
    EXPECT_FALSE(global_unlock(block)) << "not locked";

    // The block is unlocked before it is resized, and the returned handle and a fresh lock are
    // used from then on, since the old address may no longer hold.
    GlobalHandle bigger = global_realloc(block, 64);
    ASSERT_NE(bigger, nullptr);
    data = static_cast<unsigned char*>(global_lock(bigger));
    EXPECT_EQ(data[15], 0xAB);
    EXPECT_EQ(data[16], 0) << "grown part is zeroed";
    EXPECT_EQ(data[63], 0);
    global_unlock(bigger);
    EXPECT_EQ(global_free(bigger), nullptr);
}

TEST(GlobalHeap, LockedBlocksAndBadHandles) {
    void* address = global_alloc_locked(100);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(global_size(global_handle(address)), 100u);
    global_free_locked(address);
    EXPECT_EQ(global_lock(nullptr), nullptr);
    EXPECT_EQ(global_size(nullptr), 0u);
    EXPECT_EQ(global_free(nullptr), nullptr);
    EXPECT_EQ(global_handle(nullptr), nullptr);
}

TEST(RuntimeHeap, ZeroedAndResizable) {
    auto* bytes = static_cast<unsigned char*>(mem_alloc(8));
    ASSERT_NE(bytes, nullptr);
    bytes[7] = 9;
    bytes = static_cast<unsigned char*>(mem_realloc(bytes, 32));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[7], 9);
    EXPECT_EQ(bytes[31], 0);
    mem_free(bytes);
    // The argument counts elements, not bytes. With a 64-bit size_t, the huge count below times 8
    // wraps around to just 8 bytes, so the multiplication has to be checked.
    MemPtr<int> numbers = mem_make<int>(4);
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers.get()[3], 0);
    // A count whose size in bytes wraps around must not give a small block.
    EXPECT_FALSE(mem_make<uint64_t>(SIZE_MAX / sizeof(uint64_t) + 2));
}

TEST(AllocationPlan, FailsTheNthAllocationOfEitherHeap) {
    FaultPlanScope scope;
    // One count covers both heaps: mem_alloc is the first, the global_alloc after it is the second
    // and fails, and the next is the third. The failed one is counted as well.
    fault_fail_allocation(2);
    void* first = mem_alloc(4);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(global_alloc(4), nullptr);
    GlobalHandle third = global_alloc(4);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(fault_allocation_count(), 3u);

    // Setting the plan again starts a new count, in which the resize is the first allocation.
    fault_fail_allocation(1);
    EXPECT_EQ(global_realloc(third, 400), nullptr);
    EXPECT_EQ(global_size(third), 4u) << "a failed resize keeps the old block";
    global_free(third);
    mem_free(first);
}

} // namespace
