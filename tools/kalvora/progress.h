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
    // A new run of work of this many units, shown from nothing done.
    void restart(uint64_t total);
    // The units done so far (at most the total).
    void show(uint64_t done);
    // Erases the bar's line, keeping the bar for the next run of work, which it names.
    void clear(std::string label);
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
inline bool long_enough_for_a_bar(uint32_t frames, uint32_t rate) {
    return rate != 0 && frames / rate >= kProgressSeconds;
}

// The kernel's progress callback of long operations, drawing into one bar while an object of
// this class lives. The callback stops the operation (the kernel then returns its cancel code)
// once an interrupt has asked the program to stop.
class KernelProgress {
public:
    explicit KernelProgress(ProgressBar& bar);
    KernelProgress(const KernelProgress&) = delete;
    KernelProgress& operator=(const KernelProgress&) = delete;
    ~KernelProgress();

    // The callback to hand to the kernel's calls.
    static uint32_t report(uint32_t stage, uint32_t value);
};

} // namespace kalvora
