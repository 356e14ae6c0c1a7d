// The caller's progress callback as the editing and copy operations report to it.
#pragma once

#include <cstdint>

#include "klv_progress.h"

namespace klv::edit {

class Progress {
public:
    explicit Progress(ProgressProc proc) : proc_(proc) {}

    // Stage 0 with the operation's total; false when the caller asks to stop.
    [[nodiscard]] bool start(uint32_t total) const { return report(0, total); }
    // Stage 1 with the progress so far; false when the caller asks to stop.
    [[nodiscard]] bool step(uint32_t value) const { return report(1, value); }

private:
    [[nodiscard]] bool report(uint32_t stage, uint32_t value) const {
        return proc_ == nullptr || proc_(stage, value) != 0;
    }
    ProgressProc proc_;
};

} // namespace klv::edit
