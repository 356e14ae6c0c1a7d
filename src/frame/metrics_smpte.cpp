// Time-code metrics: a time code kept as a frame count of 30-frame non-drop code.
#include "klv_settings.h"
#include "klv_smpte.h"

extern "C" {

KLVAPI int32_t KvSetMetricSmpteTime(uint32_t index, const SmpteTime* time) noexcept {
    if (time == nullptr) {
        return 0;
    }
    SmpteTime copy = *time;
    copy.format = 0;
    return KvSetMetric(index, static_cast<int32_t>(SMPTEToFrameCount(&copy)));
}

KLVAPI void KvGetMetricSmpteTime(uint32_t index, SmpteTime* time) noexcept {
    if (time == nullptr) {
        return;
    }
    SmpteTime value{};
    FrameCountToSMPTE(&value, static_cast<uint32_t>(KvGetMetric(index)));
    value.format = time->format;
    FrameCountToSMPTE(&value, SMPTEToFrameCount(&value));
    *time = value;
}

} // extern "C"
