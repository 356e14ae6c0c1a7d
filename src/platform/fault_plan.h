// Fault injection for tests: makes chosen file operations and allocations fail.
//
// Counting starts when a plan is set: fail_nth(FileOp::write, 3) makes the third write from now
// fail. A plan stays until cleared (fault_plan_clear, or a FaultPlanScope going out of scope).
#pragma once

#include <cstdint>

namespace klv::platform {

enum class FileOp { open, read, write };

// The nth operation of the kind (1-based) fails: open gives kNoFile, read and write give -1.
void fault_fail_nth(FileOp op, uint32_t nth);
// The nth read or write moves at most `bytes` bytes and reports that count.
void fault_short_nth(FileOp op, uint32_t nth, uint32_t bytes);
// A full disk: after `bytesLeft` more bytes have been written, writes come back short and then
// move nothing (the file system's "no space" answer).
void fault_disk_full(uint64_t bytesLeft);
// While a full disk is planned, the free space the file layer reports: true and its bytes left.
bool fault_disk_space(uint64_t* bytesLeft);
// True when the planned failing or short operation of the kind has come (tests walking every
// operation of a call stop at the first plan that never fired).
bool fault_fired(FileOp op);
// The nth allocation of either heap (1-based, counted from now) fails.
void fault_fail_allocation(uint32_t nth);
// Number of allocations made since the plan was last cleared (for walking every allocation point).
uint32_t fault_allocation_count();
void fault_plan_clear();

class FaultPlanScope {
public:
    FaultPlanScope() { fault_plan_clear(); }
    FaultPlanScope(const FaultPlanScope&) = delete;
    FaultPlanScope& operator=(const FaultPlanScope&) = delete;
    ~FaultPlanScope() { fault_plan_clear(); }
};

// Used by the file and heap code: each returns what the plan says of the next operation.
struct FileFault {
    bool fail = false;
    int64_t limit = -1; // byte limit of the transfer, -1 for none
};
FileFault fault_next(FileOp op, uint64_t requestedBytes);
bool fault_allocation_fails();

} // namespace klv::platform
