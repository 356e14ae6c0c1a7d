// The kernel's message boxes, caught instead of shown: a command-line host has no one to click
// them, so each is answered with its default button and its text kept for the error line of the
// call that showed it.
#pragma once

#include <string>

namespace kalvora {

class KernelMessages {
public:
    // Installs the kernel's message hook and the window model's presenter for the object's
    // lifetime.
    KernelMessages();
    KernelMessages(const KernelMessages&) = delete;
    KernelMessages& operator=(const KernelMessages&) = delete;
    ~KernelMessages();

    // The texts shown since the last call, joined by " / " (empty when there were none).
    std::string take();

private:
    std::string texts_;
};

// "NAME failed with code CODE", followed by ": " and the kernel's message when it showed one.
std::string kernel_failure(const char* call, int code, KernelMessages& messages);

} // namespace kalvora
