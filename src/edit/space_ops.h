// The workers of CutFromTmpFile over its open document stream.
#pragma once

#include <cstdint>

#include "klv_edit.h"
#include "klv_stream.h"

namespace klv::edit {

// Copies frameCount frames from firstFrame to a new cut file: all channels, or the first or
// second channel alone for modes KV_CUT_COPY_LEFT and KV_CUT_COPY_RIGHT.
int32_t CopyToCutFile(AUDIOSTREAM* stream, PCM* pcm, uint32_t firstFrame, uint32_t frameCount,
                      uint32_t mode, ProgressProc progress, void* buffer, uint32_t blockFrames);

// Removes frameCount frames at firstFrame, moving the tail down.
int32_t DeleteFromTmpFile(AUDIOSTREAM* stream, PCM* pcm, uint32_t firstFrame, uint32_t frameCount,
                          ProgressProc progress, void* buffer, uint32_t blockFrames);

} // namespace klv::edit
