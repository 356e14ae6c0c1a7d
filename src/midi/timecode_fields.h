// Time-code arithmetic shared by the receiver and the sender.
#pragma once

#include <cstdint>

namespace klv::midi {

struct TimeFields {
    uint32_t hours, minutes, seconds, frames;
};

// Frames per second of a format code for carrying frames into seconds: 30 for 0 and 1 (and for
// codes out of range), 25 for 2, 24 for 3.
inline uint32_t carry_fps(uint32_t format) {
    return format == 2 ? 25 : format == 3 ? 24 : 30;
}

// Advances by n frames. In drop-frame code (format 1) a new minute that is not a multiple of ten
// starts at frame 02. Hours wrap after 23. Returns true when an hour was passed.
inline bool advance_frames(TimeFields& t, uint32_t n, uint32_t format) {
    uint32_t fps = carry_fps(format);
    t.frames += n;
    if (t.frames < fps) {
        return false;
    }
    t.seconds += t.frames / fps;
    t.frames %= fps;
    if (t.seconds <= 59) {
        return false;
    }
    t.minutes += t.seconds / 60;
    t.seconds %= 60;
    if (format == 1 && t.minutes % 10 != 0) {
        t.frames += 2;
    }
    if (t.minutes <= 59) {
        return false;
    }
    t.minutes %= 60;
    t.hours = t.hours + 1 > 23 ? 0 : t.hours + 1;
    return true;
}

} // namespace klv::midi
