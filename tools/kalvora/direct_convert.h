// Converting a WAV file's samples straight into an output file through the kernel's streams and
// conversion kernels, without a document: every format keeps its full precision.
#pragma once

#include <cstdint>
#include <string>

#include "input_file.h"
#include "pending_output.h"
#include "progress.h"
#include "sample_format.h"
#include "status.h"

namespace kalvora {

// Writes the input's frames to out in the target format and channel count. A mono input goes
// to both channels; a stereo input becomes the mean of its channels, computed in 64-bit floating
// point and stored in the target format as the kernel converts (integers truncated towards zero).
Status convert_samples(const InputFile& input, uint32_t frames, SampleFormat target,
                       uint32_t channels, PendingOutput& out, ProgressBar& progress);

} // namespace kalvora
