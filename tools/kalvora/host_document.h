// A sound document opened in the kernel as an editor opens one: its temporary names and sample
// file (a RIFF "STMP" header, then 16-bit interleaved samples) in the kernel's temporary
// directory, the sample cache, the peak data, the undo history, the text details and the lists
// of markers, regions, the playlist and the sampler loops.
#pragma once

#include <cstdint>
#include <string>

#include "kernel_messages.h"
#include "klv_details.h"
#include "klvkrn32.h"
#include "status.h"

namespace kalvora {

class HostDocument {
public:
    HostDocument() = default;
    HostDocument(const HostDocument&) = delete;
    HostDocument& operator=(const HostDocument&) = delete;
    // Frees the lists, the peak data, the cache and the details, deletes the document's files
    // and frees the record.
    ~HostDocument();

    // Allocates the record and makes the document's files for an empty document of this
    // format, with empty peak data. soundFile names the document's sound file in messages and
    // in the record.
    Status create(uint32_t rate, uint32_t channels, uint32_t nominalBits,
                  const std::string& soundFile, KernelMessages& messages);

    [[nodiscard]] PCM* pcm() const { return pcm_; }
    [[nodiscard]] TEXTDETAILS* details() const { return static_cast<TEXTDETAILS*>(pcm_->details); }
    [[nodiscard]] std::string temp_path() const { return pcm_->tempPath; }

private:
    Status make_files(const std::string& soundFile, KernelMessages& messages);

    PCM* pcm_ = nullptr;
    uint32_t fileNumber_ = 0;
    bool haveNames_ = false;
};

// The kernel's temporary directory from the settings ("TmpDir" of "Preferences"), else $TMPDIR:
// a command-line program keeps no files beside itself.
void read_temporary_directory();

} // namespace kalvora
