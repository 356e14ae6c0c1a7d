/*
 * Turns a command's work into an exit status: the returned status, or one built from a caught
 * std::exception, is reported if it is not ok.
 */
#include "command_run.h"

#include <cstdio>

#include "temporary_files.h"

namespace kalvora {

int run_and_report(const std::string& file, const std::function<Status()>& work) {
    Status status;
    try {
        status = work();
    } catch (const std::exception& error) {
        status = failure(kExitFailure, file, exception_reason(error));
    }
    if (!status.ok()) {
        report(status);
    }
    return status.exit;
}

int run_stoppable(const std::string& file, const std::function<Status()>& work) {
    // Interrupt handling is set up before the work starts, so that the work can notice an
    // interrupt from its first step.
    stop_on_interrupt();
    return run_and_report(file, work);
}

void print_written(const std::string& in, const std::string& out, uint32_t frames,
                   SampleFormat format, uint32_t channels, uint32_t rate) {
    std::printf("%s -> %s: %u frames, %s, %u channel%s, %u Hz\n", in.c_str(), out.c_str(), frames,
                describe(format), channels, channels == 1 ? "" : "s", rate);
}

} // namespace kalvora
