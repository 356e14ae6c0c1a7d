/*
 * Draws a one-line text bar on standard error and lets the kernel's progress callback drive it.
 * The calls that change the count end in draw, which prints only when the whole percentage has
 * changed. KernelProgress publishes its bar through a global for as long as it lives, so the bar
 * must outlive it and only one can be in use at a time.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

#include "temporary_files.h"

namespace kalvora {
namespace {
constexpr int kBarWidth = 40;

// The kernel's progress callback takes no context: the bar it draws into is the one of the
// KernelProgress alive now.
ProgressBar* g_kernelBar = nullptr;
} // namespace

ProgressBar::ProgressBar(std::string label, uint64_t total, bool enabled)
    : label_(std::move(label)), total_(total),
      visible_(enabled && total > 0 && isatty(STDERR_FILENO) == 1) {
    if (visible_) {
        draw();
    }
}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::advance(uint64_t units) {
    // Compared by subtraction so the sum cannot overflow: with 90 of 100 done, 20 more units give
    // 100.
    done_ = units > total_ - done_ ? total_ : done_ + units;
    if (visible_) {
        draw();
    }
}

void ProgressBar::restart(uint64_t total) {
    total_ = total;
    done_ = 0;
    // No percentage equals -1, so the next draw is sure to print.
    shownPercent_ = -1;
    if (visible_ && total_ > 0) {
        draw();
    }
}

void ProgressBar::show(uint64_t done) {
    done_ = done < total_ ? done : total_;
    if (visible_ && total_ > 0) {
        draw();
    }
}

void ProgressBar::clear(std::string label) {
    if (visible_ && shownPercent_ >= 0) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    shownPercent_ = -1;
    label_ = std::move(label);
}

void ProgressBar::finish() {
    if (visible_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        // Turns off all later drawing, so a second call, such as the destructor's, prints nothing.
        visible_ = false;
    }
}

void ProgressBar::draw() {
    const auto percent = static_cast<int>(done_ * 100 / total_);
    if (percent == shownPercent_) {
        return;
    }
    shownPercent_ = percent;
    // Rounded down: 37% fills 14 of the 40 places.
    const int filled = percent * kBarWidth / 100;
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar, percent);
    std::fflush(stderr);
}

KernelProgress::KernelProgress(ProgressBar& bar) {
    g_kernelBar = &bar;
}

KernelProgress::~KernelProgress() {
    g_kernelBar = nullptr;
}

uint32_t KernelProgress::report(uint32_t stage, uint32_t value) {
    if (g_kernelBar != nullptr) {
        // Stage 0 carries the total of a new run; in other stages value is the amount done.
        if (stage == 0) {
            g_kernelBar->restart(value);
        } else {
            g_kernelBar->show(value);
        }
    }
    // Asked even when there is no bar, so an operation can be stopped either way.
    return interrupt_requested() ? 0 : 1;
}

} // namespace kalvora
