// Moving samples between a WAV file and a document's temporary sample file through the kernel's
// streams: in from the file's format, out in the format of the output file.
#pragma once

#include <cstdint>
#include <string>

#include "host_document.h"
#include "pending_output.h"
#include "progress.h"
#include "status.h"
#include "wav_format.h"

namespace kalvora {

struct SampleSource {
    int fd = -1;
    const std::string* path = nullptr;
    WavFormat format;
    uint32_t dataOffset = 0; // file offset of the first sample
    uint32_t frames = 0;
};

// Appends the source's frames to a document of the source's channel count.
Status load_samples(const HostDocument& document, const SampleSource& source,
                    ProgressBar& progress);

// Writes all of the document's frames to out in the given format.
Status save_samples(const HostDocument& document, SampleFormat format, PendingOutput& out,
                    const std::string& outPath, ProgressBar& progress);

} // namespace kalvora
