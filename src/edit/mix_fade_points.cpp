// The mix's target fades: which of them can apply, and which frames they touch.
#include <algorithm>

#include "klv_paste.h"

namespace {

// A missing target counts as zero frames, so both functions below can call this without testing
// the pointer first.
int32_t target_frames(const PASTEPARAMS& params) {
    return params.target != nullptr ? static_cast<int32_t>(params.target->frames) : 0;
}

int32_t to_i32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

KLVAPI void CheckMixFadeConditions(PASTEPARAMS* params) noexcept {
    if (params == nullptr) {
        return;
    }
    PASTEPARAMS& p = *params;
    // A fade-in changes target frames in front of the mix, and position 0 has none. Negative
    // lengths become 0 as well.
    if (p.fadeInLength < 1 || p.position == 0) {
        p.fadeInLength = 0;
    }
    if (p.fadeOutLength < 1) {
        p.fadeOutLength = 0;
    }
    // The comparison is signed, as the host's fields are.
    if (int64_t{static_cast<int32_t>(p.position)} + static_cast<int32_t>(p.length) >=
        target_frames(p)) {
        // The mix reaches the target's end or passes it, so no frames follow that could fade.
        p.fadeOutLength = 0;
    }
    // Level 10000 is unity: the target keeps its level under the mix, so there is nothing to ramp
    // to or from.
    if (p.mixTargetLevel == 10000 || p.fadeTarget == 0) {
        p.fadeInLength = 0;
        p.fadeOutLength = 0;
    }
}

KLVAPI void GetMixFadePoints(const PASTEPARAMS* params, int32_t* first, int32_t* last) noexcept {
    // -1 stands for no fade on that side, and both stay -1 when params is null.
    int32_t firstFrame = -1;
    int32_t lastFrame = -1;
    if (params != nullptr) {
        const PASTEPARAMS& p = *params;
        if (p.fadeInLength != 0) {
            // The fade-in ends on the position itself: position 100 with length 10 gives first
            // frame 91.
            firstFrame = to_i32(std::max<int64_t>(0, int64_t{p.position} - p.fadeInLength + 1));
        }
        if (p.fadeOutLength != 0) {
            // Position 100, length 50 and fade-out 20 give 170, or 160 if the target has only 160
            // frames.
            lastFrame = to_i32(std::min<int64_t>(int64_t{p.position} + p.length + p.fadeOutLength,
                                                 target_frames(p)));
        }
    }
    if (first != nullptr) {
        *first = firstFrame;
    }
    if (last != nullptr) {
        *last = lastFrame;
    }
}
