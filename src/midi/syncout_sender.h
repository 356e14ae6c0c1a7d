// The time-code sender's work, apart from its timer: the playback position, the quarter frames
// due for it, their messages, and the time code's advance.
#pragma once

#include <cstdint>

#include "klv_timecode.h"

namespace klv::midi {

// Sets the pacing fraction for the record's format (quarter frames per millisecond).
void set_pacing(SyncOut& out);
// The playback position in milliseconds for t milliseconds on the record's clock.
uint32_t position_ms(SyncOut& out, uint32_t t);
// Sends the quarter frames due up to position m (milliseconds).
void send_due(SyncOut& out, uint32_t m);
// The data byte of the quarter-frame message for piece (0..7) of the record's time code.
uint8_t quarter_frame_data(SyncOut& out, uint32_t piece);
// Advances the record's time code by n frames.
void advance_time_code(SyncOut& out, uint32_t n);
// One timer tick: sends what is due now, never inside another tick.
void tick(SyncOut& out);

} // namespace klv::midi
