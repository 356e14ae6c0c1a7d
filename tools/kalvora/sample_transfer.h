// Moving samples between a WAV file and a document's temporary sample file through the kernel's
// streams: in from the file's format, out in the format of the output file.
#pragma once

#include <cstdint>
#include <string>

#include "host_document.h"
#include "input_file.h"
#include "kernel_messages.h"
#include "pending_output.h"
#include "progress.h"
#include "status.h"
#include "wav_format.h"

namespace kalvora {

// Makes the document for the input's sample rate and channels (an 8-bit input's nominal bits
// are 8, any other's 16) and appends the input's frames to it, converted to 16 bits.
Status load_input(HostDocument& document, const InputFile& input, KernelMessages& messages,
                  ProgressBar& progress);

// Writes all of the document's frames to out in the given format.
Status save_samples(const HostDocument& document, SampleFormat format, PendingOutput& out,
                    const std::string& outPath, ProgressBar& progress);

} // namespace kalvora
