// Peak calls made by document streams: element update after a write, sizing after a resize.
#include "klv_peak.h"

extern "C" {

// Peak records are made only by the peak-file calls; a document without one has no peak data to
// update, size or report.

KLVAPI int32_t KvPeak_Update(PCM* pcm, const void* samples, uint32_t firstFrame,
                             uint32_t frames) noexcept {
    (void)pcm;
    (void)samples;
    (void)firstFrame;
    return frames == 0 ? 0 : -1;
}

KLVAPI int32_t KvPeak_SetSize(PCM* pcm, uint32_t frames) noexcept {
    (void)frames;
    (void)pcm;
    return -1;
}

KLVAPI int32_t KvPeak_IsPeakDataCurrent(const PCM* pcm) noexcept {
    (void)pcm;
    return 0;
}

KLVAPI int32_t KvPeak_GetCellsPerElement(const PCM* pcm) noexcept {
    (void)pcm;
    return -1;
}

} // extern "C"
