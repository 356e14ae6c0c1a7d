// kalvora peaks in a build without cairo: the command exists but says why it cannot run.
#include "commands.h"

namespace kalvora {

int run_peaks(const Arguments&) {
    report(failure(kExitUnsupported, {},
                   "peaks: this kalvora was built without cairo (Debian: libcairo2-dev), so it "
                   "cannot draw waveforms"));
    return kExitUnsupported;
}

} // namespace kalvora
