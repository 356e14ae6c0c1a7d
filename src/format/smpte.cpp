// Time-code counts, drop-frame labelling, addition and subtraction, and sample positions.
#include "format/smpte.h"

#include <cmath>

#include "format/locale_table.h"
#include "format/number_text.h"

namespace klv::format {
namespace {

// Converts between time-code labels, frame counts and sample positions. Frame counts are the
// common ground: addition, subtraction and both SMPTE position conversions go through
// SMPTEToFrameCount or FrameCountToSMPTE, which wraps counts at one day. The format number indexes
// the tables here, so it is checked against kSmpteFormats before use. Labels count at a whole
// rate, while sample positions use smpte_position_rate, which can be 29.97 for labels that run to
// 30.
constexpr uint32_t kLabelRate[kSmpteFormats] = {30, 30, 25, 24};
// The drop-frame day is the 30-frame day less 24 hours of dropped labels: 2592000 - 24 * 108 =
// 2589408.
constexpr uint32_t kFramesPerDay[kSmpteFormats] = {2592000, 2589408, 2160000, 2073600};
constexpr uint32_t kDropFormat = 1;
// Drop-frame: nominal 30-frame labels per hour and per minute, labels dropped per hour.
constexpr uint32_t kNominalHour = 108000;
constexpr uint32_t kNominalMinute = 1800;
// Two labels go in each of the 54 minutes of an hour that are not multiples of ten.
constexpr uint32_t kDroppedPerHour = 108;
constexpr double kDropRate = 29.97;

// Labels dropped before the start of the given minute of an hour.
uint32_t dropped_in_hour(uint32_t minute) {
    // The given minute's own two labels are included: minute 1 gives 2, minute 9 gives 18, and
    // minute 10 stays at 18 because it drops none.
    return minute > 0 ? 2 * (minute - minute / 10) : 0;
}

bool is_dropped_label(uint32_t minutes, uint32_t seconds, uint32_t frames) {
    return frames < 2 && seconds == 0 && minutes % 10 != 0;
}

// Splits a drop-frame count (less than one day) into its label.
void drop_frame_label(SmpteTime& smpte, uint32_t k) {
    // n is the nominal label number, k plus the labels dropped so far. For k = 3598 the first step
    // finds minute 1 and makes n 3600; that is minute 2, so the second step makes it 3602, which
    // is label 0:02:00 frame 2.
    uint32_t n = k;
    uint32_t dropped = 0;
    // Converges in at most a few steps: each step only adds the labels dropped in the minutes
    // that the previous correction moved past.
    for (int step = 0; step < 16; ++step) {
        const uint32_t minute = (n % kNominalHour) / kNominalMinute;
        const uint32_t next = kDroppedPerHour * (n / kNominalHour) + dropped_in_hour(minute);
        if (next == dropped) {
            break;
        }
        n = n - dropped + next;
        dropped = next;
    }
    smpte.hours = n / kNominalHour;
    smpte.minutes = (n % kNominalHour) / kNominalMinute;
    smpte.seconds = (n % kNominalMinute) / 30;
    smpte.frames = n % 30;
    if (is_dropped_label(smpte.minutes, smpte.seconds, smpte.frames)) {
        smpte.frames = 2;
    }
}

} // namespace

uint32_t smpte_label_rate(uint32_t format) noexcept {
    return format < kSmpteFormats ? kLabelRate[format] : 0;
}

uint32_t smpte_frames_per_day(uint32_t format) noexcept {
    return format < kSmpteFormats ? kFramesPerDay[format] : 0;
}

double smpte_position_rate(uint32_t format) noexcept {
    switch (format) {
    case 0:
        // Format 0 has 30 labels per second either way; the locale setting only changes how many
        // samples one of its frames spans.
        return locale_table().smpteNonDropIs30 ? 30.0 : kDropRate;
    case kDropFormat:
        return kDropRate;
    case 2:
        return 25.0;
    case 3:
        return 24.0;
    default:
        return 0.0;
    }
}

} // namespace klv::format

using namespace klv::format;

extern "C" {

KLVAPI uint32_t SMPTEToFrameCount(const SmpteTime* smpte) noexcept {
    if (smpte == nullptr || smpte->format >= kSmpteFormats) {
        return 0;
    }
    const uint32_t fps = smpte_label_rate(smpte->format);
    uint32_t frames = smpte->frames;
    uint32_t dropped = 0;
    if (smpte->format == kDropFormat) {
        // Frames 0 and 1 do not exist at such a minute and are read as frame 2, so 0:01:00 with
        // frame 0, 1 or 2 gives 1800 - 2 + 2 = 1800.
        if (is_dropped_label(smpte->minutes, smpte->seconds, frames)) {
            frames = 2;
        }
        dropped = smpte->hours * kDroppedPerHour + dropped_in_hour(smpte->minutes);
    }
    return ((smpte->hours * 60 + smpte->minutes) * 60 + smpte->seconds) * fps - dropped + frames;
}

KLVAPI void FrameCountToSMPTE(SmpteTime* smpte, uint32_t count) noexcept {
    if (smpte == nullptr || smpte->format >= kSmpteFormats) {
        return;
    }
    // Reducing to one day first keeps hours below 24; a count of exactly one day becomes all
    // zeros.
    const uint32_t k = count % smpte_frames_per_day(smpte->format);
    if (smpte->format == kDropFormat) {
        drop_frame_label(*smpte, k);
        return;
    }
    const uint32_t fps = smpte_label_rate(smpte->format);
    smpte->hours = k / (fps * 3600);
    smpte->minutes = (k % (fps * 3600)) / (fps * 60);
    smpte->seconds = (k % (fps * 60)) / fps;
    smpte->frames = k % fps;
}

KLVAPI void AddSMPTE(SmpteTime* a, const SmpteTime* b) noexcept {
    if (a == nullptr || b == nullptr || a->format >= kSmpteFormats) {
        return;
    }
    // Each operand is counted by its own format, and the sum is labelled in the format of a.
    const uint32_t sum = SMPTEToFrameCount(a) + SMPTEToFrameCount(b);
    FrameCountToSMPTE(a, sum % smpte_frames_per_day(a->format));
}

KLVAPI void SubtractSMPTE(SmpteTime* a, const SmpteTime* b) noexcept {
    if (a == nullptr || b == nullptr || a->format >= kSmpteFormats) {
        return;
    }
    const int64_t day = smpte_frames_per_day(a->format);
    // The cast turns the wrapped unsigned difference back into a negative number: 10 - 25 becomes
    // -15, which in format 0 ends as 2592000 - 15 = 2591985, late on the previous day.
    const int64_t d = static_cast<int32_t>(SMPTEToFrameCount(a) - SMPTEToFrameCount(b));
    const int64_t r = d >= 0 ? d % day : day - (-d) % day;
    FrameCountToSMPTE(a, static_cast<uint32_t>(r));
}

KLVAPI void PositionToSMPTE(uint32_t position, uint32_t sampleRate, SmpteTime* smpte) noexcept {
    if (smpte == nullptr || smpte->format >= kSmpteFormats) {
        return;
    }
    uint64_t count = 0;
    if (sampleRate != 0) {
        const double fps = smpte_position_rate(smpte->format);
        // Rounding down gives the frame that contains the sample: at rate 48000 and 25 frames per
        // second, position 1919 is still in frame 0 and 1920 starts frame 1.
        count = to_u64(std::floor(static_cast<double>(position) * fps / sampleRate));
    }
    FrameCountToSMPTE(smpte, static_cast<uint32_t>(count % smpte_frames_per_day(smpte->format)));
}

KLVAPI uint32_t SMPTEToPosition(uint32_t sampleRate, const SmpteTime* smpte) noexcept {
    if (smpte == nullptr || smpte->format >= kSmpteFormats) {
        return 0;
    }
    const double count = SMPTEToFrameCount(smpte);
    // Adding 0.999 before rounding down moves to the first sample inside the frame, so that
    // PositionToSMPTE leads back to it: frame 1 at 24 per second and rate 44100 starts at 1837.5
    // and gives 1838.
    return to_u32(std::floor(count * sampleRate / smpte_position_rate(smpte->format) + 0.999));
}

KLVAPI uint32_t SmpteLikeToPosition(uint32_t sampleRate, double framesPerSecond,
                                    const SmpteTime* smpte) noexcept {
    if (smpte == nullptr) {
        return 0;
    }
    const double seconds =
        (static_cast<double>(smpte->hours) * 60.0 + smpte->minutes) * 60.0 + smpte->seconds;
    // Written as a negation so that NaN is caught along with zero and negative rates; the frames
    // field is then ignored.
    if (!(framesPerSecond > 0.0)) {
        return to_u32(std::floor(seconds * sampleRate + 0.999));
    }
    const double frames = seconds * framesPerSecond + smpte->frames;
    return to_u32(std::floor(frames * sampleRate / framesPerSecond + 0.999));
}

} // extern "C"
