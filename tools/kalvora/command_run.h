// What the commands that write a sound share: running the work with its failures reported,
// and the line that tells what was written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sample_format.h"
#include "status.h"

namespace kalvora {

// Runs a command's work and reports its failure on standard error, a failed allocation or
// another exception included (the unwinding has removed unfinished files); file names the input
// in that case. Returns the exit status.
int run_and_report(const std::string& file, const std::function<Status()>& work);
// run_and_report() for long work that stops at the first interrupt (see stop_on_interrupt()).
int run_stoppable(const std::string& file, const std::function<Status()>& work);

// "IN -> OUT: FRAMES frames, FORMAT, N channels, RATE Hz" on standard output.
void print_written(const std::string& in, const std::string& out, uint32_t frames,
                   SampleFormat format, uint32_t channels, uint32_t rate);

} // namespace kalvora
