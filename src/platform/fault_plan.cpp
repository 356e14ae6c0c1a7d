/*
 * Keeps one process-wide plan of the faults that tests want and answers the file and heap code
 * when it asks about its next operation. The setters fill in the plan under its lock and raise
 * g_active; the queries look at that flag first, then count the operation and decide under the
 * lock. File operations are counted by kind, allocations separately.
 */
#include "platform/fault_plan.h"

#include <atomic>
#include <mutex>

namespace klv::platform {
namespace {

struct OpPlan {
    uint32_t counted = 0;
    uint32_t nth = 0; // 0: no fault planned
    bool shortTransfer = false;
    uint32_t shortBytes = 0;
};

struct Plan {
    std::mutex lock;
    // Indexed by the value of FileOp.
    OpPlan ops[3];
    bool diskFull = false;
    uint64_t bytesLeft = 0;
    uint32_t allocationsCounted = 0;
    uint32_t failAllocation = 0;
};

// Cheap test of "is any plan active" so that ordinary runs take no lock.
std::atomic<bool> g_active{false};

Plan& plan() {
    static Plan instance;
    return instance;
}

OpPlan& op_plan(Plan& p, FileOp op) {
    return p.ops[static_cast<int>(op)];
}

} // namespace

void fault_fail_nth(FileOp op, uint32_t nth) {
    Plan& p = plan();
    std::lock_guard guard(p.lock);
    // Replaces the whole entry, so counting restarts at 0 and an earlier plan for this kind is
    // gone.
    op_plan(p, op) = OpPlan{0, nth, false, 0};
    g_active = true;
}

void fault_short_nth(FileOp op, uint32_t nth, uint32_t bytes) {
    Plan& p = plan();
    std::lock_guard guard(p.lock);
    op_plan(p, op) = OpPlan{0, nth, true, bytes};
    g_active = true;
}

bool fault_fired(FileOp op) {
    Plan& p = plan();
    std::lock_guard guard(p.lock);
    const OpPlan& o = op_plan(p, op);
    // counted keeps rising after the fault, hence >= and not ==.
    return o.nth != 0 && o.counted >= o.nth;
}

void fault_disk_full(uint64_t bytesLeft) {
    Plan& p = plan();
    std::lock_guard guard(p.lock);
    p.diskFull = true;
    p.bytesLeft = bytesLeft;
    g_active = true;
}

bool fault_disk_space(uint64_t* bytesLeft) {
    // A relaxed load is enough for the flag, as the plan itself is read under the lock.
    if (!g_active.load(std::memory_order_relaxed)) {
        return false;
    }
    Plan& p = plan();
    std::lock_guard guard(p.lock);
    *bytesLeft = p.bytesLeft;
    return p.diskFull;
}

void fault_fail_allocation(uint32_t nth) {
    Plan& p = plan();
    std::lock_guard guard(p.lock);
    p.allocationsCounted = 0;
    p.failAllocation = nth;
    g_active = true;
}

uint32_t fault_allocation_count() {
    Plan& p = plan();
    std::lock_guard guard(p.lock);
    return p.allocationsCounted;
}

void fault_plan_clear() {
    Plan& p = plan();
    std::lock_guard guard(p.lock);
    for (OpPlan& op : p.ops) {
        op = OpPlan{};
    }
    p.diskFull = false;
    p.bytesLeft = 0;
    p.allocationsCounted = 0;
    p.failAllocation = 0;
    // Allocation counting stays on so that tests can count the allocation points of a call.
    g_active = true;
}

FileFault fault_next(FileOp op, uint64_t requestedBytes) {
    if (!g_active.load(std::memory_order_relaxed)) {
        return {};
    }
    Plan& p = plan();
    std::lock_guard guard(p.lock);
    FileFault fault;
    OpPlan& o = op_plan(p, op);
    // Operations are counted only while a fault is planned for their kind. With nth 3 the third
    // call alone matches; later ones count on to 4 and beyond.
    if (o.nth != 0 && ++o.counted == o.nth) {
        if (o.shortTransfer) {
            fault.limit = o.shortBytes;
        } else {
            fault.fail = true;
            // Leaves before the disk-full step, so a failed write uses up no space.
            return fault;
        }
    }
    if (op == FileOp::write && p.diskFull) {
        uint64_t allowed = requestedBytes < p.bytesLeft ? requestedBytes : p.bytesLeft;
        // The smaller limit wins. For a request of 100 with 60 bytes left and a short transfer of
        // 20, allowed goes from 60 to 20 and bytesLeft drops to 40.
        if (fault.limit >= 0 && static_cast<uint64_t>(fault.limit) < allowed) {
            allowed = static_cast<uint64_t>(fault.limit);
        }
        p.bytesLeft -= allowed;
        fault.limit = static_cast<int64_t>(allowed);
    }
    return fault;
}

bool fault_allocation_fails() {
    if (!g_active.load(std::memory_order_relaxed)) {
        return false;
    }
    Plan& p = plan();
    std::lock_guard guard(p.lock);
    // Counts even when no failure is planned, which is what fault_allocation_count reports.
    ++p.allocationsCounted;
    return p.failAllocation != 0 && p.allocationsCounted == p.failAllocation;
}

} // namespace klv::platform
