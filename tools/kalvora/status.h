// Outcome of a step of a command: success, or the file it failed on, the reason and the exit
// status the program ends with.
#pragma once

#include <exception>
#include <string>

namespace kalvora {

enum ExitStatus : int {
    kExitOk = 0,
    kExitFailure = 1,     // a kernel call failed for a reason none of the others names
    kExitUsage = 2,       // the command line is wrong, or an edit command, position or range
    kExitNoInput = 3,     // an input file is missing or cannot be read
    kExitNotWave = 4,     // an input file is not a WAV file, or is damaged
    kExitUnsupported = 5, // a WAV file whose sample format this program does not handle
    kExitCannotWrite =
        6, // an output or temporary file cannot be written (a full disk among others)
    kExitInterrupted = 130, // stopped by an interrupt (Ctrl-C) or a termination signal
};

struct Status {
    int exit = kExitOk;
    std::string file;
    std::string reason;

    [[nodiscard]] bool ok() const { return exit == kExitOk; }
};

inline Status failure(int exit, std::string file, std::string reason) {
    return Status{exit, std::move(file), std::move(reason)};
}

// A wrong command line: exit status kExitUsage with the reason, naming no file.
inline Status usage_error(std::string reason) {
    return failure(kExitUsage, {}, std::move(reason));
}

// The status of work stopped by an interrupt or a termination signal.
inline Status interrupted(std::string file = {}) {
    return failure(kExitInterrupted, std::move(file), "interrupted");
}

// " (code N)", for a reason naming a kernel call's result.
std::string code_text(int code);

// Writes the one-line message of a failed status to standard error.
void report(const Status& status);

// The reason for a command stopped by an exception: "out of memory" for a failed allocation.
std::string exception_reason(const std::exception& error);

// The reason for a failed or short write, from errno when the system left one that says more.
std::string write_failure_reason(int error);

} // namespace kalvora
