// The workers of the in-place channel conversions of a whole document.
#pragma once

#include <cstdint>

#include "edit/channel_kernels.h"
#include "edit/edit_stream.h"
#include "klv_sampleops.h"
#include "klv_stream.h"

namespace klv::edit {

// Mode of the workers beyond the reshapers' modes 0 .. 2: the level form.
constexpr uint32_t kLevelMode = 3;

// Turns a stereo document into a mono one of the same frame count: mode 0 the average of the
// channels, 1 the first, 2 the second, kLevelMode the level form. Returns 0; -9 (not a stereo
// document, an unknown mode, a document too long to double); -20 (stopped); a stream failure, -2
// for a short read, -1 for a short write. After a failure the document is stereo again with its
// old length and its peak data rebuilt; samples already rewritten stay rewritten.
int32_t StereoToMonoDocument(PCM* pcm, uint32_t mode, ChannelLevels levels, ProgressProc progress);

// Turns a mono document into a stereo one of the same frame count: mode 1 the sample in the first
// channel and silence in the second, 2 the reverse, kLevelMode the level form, others both
// channels. Results and failures as StereoToMonoDocument, mono again after a failure.
int32_t MonoToStereoDocument(PCM* pcm, uint32_t mode, ChannelLevels levels, ProgressProc progress);

// The longest document a conversion takes: its sample count must stay a 32-bit frame count.
constexpr uint32_t kMaxConvertFrames = 0x7FFFFFFFu;

// Opens the stream of a conversion from a document of channels channels. Returns 0, -9 (null
// document, another channel count, a document longer than kMaxConvertFrames) or the open's result.
int32_t open_conversion(PCM* pcm, uint32_t channels, EditStream& edit);

// A change of channel count leaves the document's peak data out of date: it is computed afresh
// (a rebuild that fails or is stopped releases it, so no stale peak data is left).
void rebuild_stale_peaks(PCM* pcm, ProgressProc progress);

// The failure path of a conversion: switches the stream back to channels channels, sets the
// document's length back to frames, rebuilds its peak data and returns failure.
int32_t abandon_conversion(AUDIOSTREAM* stream, uint32_t channels, uint32_t frames,
                           ProgressProc progress, int32_t failure);

} // namespace klv::edit
