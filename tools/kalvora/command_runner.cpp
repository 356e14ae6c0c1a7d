/*
 * Calls a command body through a plain function pointer and returns its exit status, building a
 * failure from any std::exception that escapes the body.
 */
#include "command_runner.h"

namespace kalvora {

int run_reporting(const Arguments& args, Status (*body)(const Arguments& args)) {
    Status status;
    try {
        status = body(args);
    } catch (const std::exception& error) {
        // The unwinding has removed any unfinished output.
        status = failure(kExitFailure, args.files.empty() ? std::string() : args.files[0],
                         exception_reason(error));
    }
    if (!status.ok()) {
        report(status);
    }
    return status.exit;
}

} // namespace kalvora
