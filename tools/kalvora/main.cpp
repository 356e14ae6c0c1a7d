// kalvora: the command-line host of the Kalvora kernel.
#include <cstdio>
#include <span>

#include "arguments.h"
#include "commands.h"
#include "klv_lifecycle.h"
#include "klv_locale.h"
#include "temporary_files.h"

namespace {

// The kernel's start and stop around a command. The high-resolution clock is not calibrated:
// no command here times anything.
struct KernelSession {
    KernelSession() {
        // The kernel is initialized before its international settings are loaded.
        KlvKrnInitialize(KLV_MODULE_PROGRAM);
        LoadInternationals();
    }
    KernelSession(const KernelSession&) = delete;
    KernelSession& operator=(const KernelSession&) = delete;
    ~KernelSession() { KlvKrnTerminate(0); }
};

int run(int argc, char** argv) {
    using namespace kalvora;
    Arguments args;
    // The program name is not counted, so argc 3 gives 2 arguments. The test keeps an argc of 0
    // from becoming a huge size_t.
    const auto count = static_cast<size_t>(argc > 1 ? argc - 1 : 0);
    const Status status = parse_arguments(std::span<const char* const>(argv + 1, count), args);
    if (!status.ok()) {
        report(status);
        std::fputs(kUsage, stderr);
        return status.exit;
    }
    // Started after the arguments are accepted, so a usage error does not start the kernel. As a
    // local it outlives the command called in the switch and is stopped on each return, and also
    // when an exception unwinds to main.
    const KernelSession kernel;
    switch (args.command) {
    case Command::info:
        return run_info(args);
    case Command::convert:
        return run_convert(args);
    case Command::peaks:
        return run_peaks(args);
    case Command::play:
        return run_play(args);
    case Command::record:
        return run_record(args);
    case Command::edit:
        return run_edit(args);
    case Command::help:
        // Requested help goes to standard output with a successful exit, unlike the usage text
        // after an error.
        break;
    }
    std::fputs(kUsage, stdout);
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    // Installed before run, so the handlers are in place before a command begins its work.
    kalvora::install_signal_handlers();
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        kalvora::report(
            kalvora::failure(kalvora::kExitFailure, {}, kalvora::exception_reason(error)));
        return kalvora::kExitFailure;
    }
}
