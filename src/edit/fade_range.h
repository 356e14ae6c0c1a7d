// A linear level ramp applied in place to a frame range through an open document stream.
#pragma once

#include <cstdint>

#include "edit/mix_math.h"
#include "klv_progress.h"
#include "klv_stream.h"

namespace klv::edit {

// Ramps frameCount frames from firstFrame in blocks of fade.blockBytes through fade.buffer.
// Progress (0, frameCount), then (1, frames done) before each block. Returns 0 (at once for no
// frames), -20 (stopped), -2 short read, -1 short write, or the stream's failure.
int32_t FadeRange(AUDIOSTREAM* stream, FADESTATE& fade, uint32_t firstFrame, uint32_t frameCount,
                  ProgressProc progress);

} // namespace klv::edit
