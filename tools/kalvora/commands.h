// The program's commands. Each reports its failures on standard error and returns the exit
// status.
#pragma once

#include "arguments.h"

namespace kalvora {

int run_info(const Arguments& args);
int run_convert(const Arguments& args);
int run_edit(const Arguments& args);
int run_peaks(const Arguments& args);
int run_play(const Arguments& args);
int run_record(const Arguments& args);

} // namespace kalvora
