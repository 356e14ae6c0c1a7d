// The document's peak record: sizing and adjustment to format changes.
#include "klv_peak.h"

extern "C" {

KLVAPI int32_t KvPeak_ChangeAttribs(PCM* pcm) noexcept {
    // Peak records are made only by the peak-file calls; without one there is nothing to adjust.
    (void)pcm;
    return -1;
}

} // extern "C"
