// Kernel-wide state that lives from KlvKrnInitialize to KlvKrnTerminate, and the library's attach
// and detach steps.
#pragma once

#include <cstdint>

#include "klv_base.h"
#include "klv_cache.h"

namespace klv::frame {

inline constexpr uint32_t kScratchBytes = 0x20000;

struct KernelState {
    KLVHMODULE moduleInstance = 0; // the kernel's own module while attached
    KLVHMODULE hostInstance = 0;   // argument of the last KlvKrnInitialize
    int32_t initialised = 0;       // result of the last KlvKrnInitialize
    int32_t beepStyle = 0;         // 0..3
    QUICKCACHE quickCache{};       // the kernel quick cache (zero-crossing search)
    void* scratch = nullptr;       // shared by the peak update and peak drawing code
    uint32_t scratchSize = 0;
    int32_t thunkConnected = 0; // companion 16-bit library; never present on this platform
};

KernelState& kernel_state();

// Library attach and detach. The shared library runs them from its constructor and destructor;
// programs linked with the static archive call them themselves.
void process_attach();
void process_detach();

} // namespace klv::frame
