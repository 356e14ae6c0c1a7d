// The library's attach and detach steps.
#include "frame/lifecycle.h"

#include "device/clock_source.h"

namespace klv::frame {

void process_attach() {
    KernelState& s = kernel_state();
    s.moduleInstance = KLV_MODULE_KERNEL;
    klv::device::clock_attach(); // metric 599 chooses the source
    // The companion 16-bit library is never present on this platform: the time-code sender uses
    // its own fallback.
    s.thunkConnected = 0;
}

void process_detach() {
    KernelState& s = kernel_state();
    s.moduleInstance = 0;
    s.thunkConnected = 0;
}

} // namespace klv::frame
