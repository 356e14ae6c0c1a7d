// The frame of a command: its body runs, an exception becomes a failure naming the command's
// first file, and a failure is reported on standard error.
#pragma once

#include "arguments.h"
#include "status.h"

namespace kalvora {

// Returns the exit status.
int run_reporting(const Arguments& args, Status (*body)(const Arguments& args));

} // namespace kalvora
