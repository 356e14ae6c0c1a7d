// A progress bar on standard error, drawn only when standard error is a terminal and the work
// is long enough to be worth watching.
#pragma once

#include <cstdint>
#include <string>

namespace kalvora {

class ProgressBar {
public:
    // total: units of work; shown when enabled and standard error is a terminal.
    ProgressBar(std::string label, uint64_t total, bool enabled);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar();

    void advance(uint64_t units);
    // Clears the bar's line; called by the destructor too.
    void finish();

private:
    void draw();

    std::string label_;
    uint64_t total_;
    uint64_t done_ = 0;
    int shownPercent_ = -1;
    bool visible_;
};

// Sound longer than this many seconds gets a progress bar.
inline constexpr uint32_t kProgressSeconds = 5;

} // namespace kalvora
