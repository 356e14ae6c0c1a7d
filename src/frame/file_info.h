// Free-space arithmetic and packed dates of the file information calls.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/files.h"

namespace klv::frame {

// Free space in bytes (unit 0) or in units of `unit` bytes, saturated at 0xFFFFFFFF.
uint32_t free_space_in_units(const platform::FreeSpace& space, uint32_t unit);

// Date in the high half (day, month, years since 1980), time in the low half (seconds / 2,
// minutes, hours); 0 for a year outside 1980-2107.
uint32_t pack_file_date_time(const platform::LocalTime& time);

struct DateTimeStamp {
    uint32_t date; // year, day << 16, month << 24
    uint32_t time; // hundredths, seconds << 8, minutes << 16, hours << 24
};
DateTimeStamp pack_date_time_stamp(const platform::LocalTime& time);

} // namespace klv::frame
