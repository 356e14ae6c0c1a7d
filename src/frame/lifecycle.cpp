// The host's start and stop calls and the kernel-wide resources they own.
#include "frame/lifecycle.h"

#include <algorithm>

#include "device/clock_source.h"
#include "device/sample_rates.h"
#include "frame/settings.h"
#include "klv_cache.h"
#include "klv_lifecycle.h"
#include "klv_messages.h"
#include "platform/heap.h"

namespace klv::frame {

KernelState& kernel_state() {
    static KernelState state;
    return state;
}

namespace {

constexpr uint32_t kNoQuickCacheText = 5090;
constexpr uint32_t kNoScratchText = 5024;
constexpr uint32_t kStopIcon = 0x10;

int32_t read_beep_style() {
    const int32_t style = settings_read_int(kSectionPreferences, "BeepStyle", 0);
    return std::clamp(style, 0, 3);
}

// The kernel quick cache and the scratch buffer; one that survived a failed initialisation is
// kept rather than allocated again.
bool allocate_quick_cache(KernelState& s) {
    return s.quickCache.buffer != nullptr || AllocQCNoPCM(&s.quickCache, 0) != nullptr;
}

bool allocate_scratch(KernelState& s) {
    s.scratchSize = kScratchBytes;
    if (s.scratch == nullptr) {
        s.scratch = platform::global_alloc_locked(kScratchBytes);
    }
    return s.scratch != nullptr;
}

} // namespace

} // namespace klv::frame

using namespace klv::frame;

extern "C" {

KLVAPI int32_t KlvKrnInitialize(KLVHMODULE hostInstance) noexcept {
    KernelState& s = kernel_state();
    s.hostInstance = hostInstance;
    if (s.initialised) {
        KvMsgBox(KLV_NO_OWNER, kStopIcon,
                 "%s terminated improperly during the last session. In order to prevent possible "
                 "data loss, you must restart Windows before continuing.",
                 "Kalvora");
        return 0;
    }
    int32_t result = 1;
    try {
        s.beepStyle = read_beep_style();
    } catch (...) {
        result = 0; // the settings could not be read; the default stays
    }
    if (!allocate_quick_cache(s)) {
        result = 0;
        ShowLowMemory(0, kNoQuickCacheText);
    }
    try {
        klv::device::rates_initialize();
    } catch (...) {
        result = 0; // the custom rates could not be read; the standard rates stay
    }
    if (!allocate_scratch(s)) {
        result = 0;
        ShowLowMemory(0, kNoScratchText);
    }
    s.initialised = result;
    return result;
}

KLVAPI int32_t KlvKrnTerminate(int32_t /*ignored*/) noexcept {
    KernelState& s = kernel_state();
    if (s.scratch != nullptr) {
        klv::platform::global_free_locked(s.scratch);
        s.scratch = nullptr;
        s.scratchSize = 0;
    }
    FreeQC(&s.quickCache);
    s.initialised = 0;
    return 1;
}

KLVAPI uint32_t KlvKrnLateInitialize(void) noexcept {
    return klv::device::clock_calibrate();
}

KLVAPI uint32_t KlvKrnVersion(void) noexcept {
    return KLV_KERNEL_VERSION;
}

KLVAPI void KlvKrnLoadAllMetrics(void) noexcept {}

} // extern "C"
