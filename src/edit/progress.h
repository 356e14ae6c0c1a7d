// The caller's progress callback as the editing and copy operations report to it.
#pragma once

#include <cstdint>

#include "klv_progress.h"

namespace klv::edit {

// True when the callback asks to stop; a null callback never does.
inline bool progress_stops(ProgressProc progress, uint32_t stage, uint32_t value) {
    return progress != nullptr && progress(stage, value) == 0;
}

// Blocks of block frames needed for frames frames.
inline uint32_t block_count(uint32_t frames, uint32_t block) {
    return static_cast<uint32_t>((uint64_t{frames} + block - 1) / block);
}

class Progress {
public:
    explicit Progress(ProgressProc proc) : proc_(proc) {}

    // Stage 0 with the operation's total; false when the caller asks to stop.
    [[nodiscard]] bool start(uint32_t total) const { return !progress_stops(proc_, 0, total); }
    // Stage 1 with the progress so far; false when the caller asks to stop.
    [[nodiscard]] bool step(uint32_t value) const { return !progress_stops(proc_, 1, value); }

private:
    ProgressProc proc_;
};

} // namespace klv::edit
