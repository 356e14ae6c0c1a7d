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

    // Opens a document on a 16-bit WAV file being written, edited in place: samplePath holds
    // frames frames of this format from dataOffset. Its owner keeps the file; the document
    // never deletes it. It has no peak data, as its samples never went through a stream.
    Status open_in_place(const std::string& samplePath, uint32_t dataOffset, uint32_t frames,
                         uint32_t rate, uint32_t channels, const std::string& soundFile,
                         KernelMessages& messages);

    [[nodiscard]] PCM* pcm() const { return pcm_; }
    [[nodiscard]] TEXTDETAILS* details() const { return static_cast<TEXTDETAILS*>(pcm_->details); }
    [[nodiscard]] std::string temp_path() const { return pcm_->tempPath; }

private:
    Status make_record(uint32_t rate, uint32_t channels, uint32_t nominalBits,
                       const std::string& soundFile, KernelMessages& messages);
    Status make_files(const std::string& soundFile, KernelMessages& messages);
    Status validate(const std::string& soundFile, KernelMessages& messages);
    Status make_cache_and_details(const std::string& soundFile);
    Status init_undo(const std::string& soundFile);

    PCM* pcm_ = nullptr;
    uint32_t fileNumber_ = 0;
    bool haveNames_ = false;
    bool inPlace_ = false;
    std::string numberedTemp_; // of an in-place document: the unused sample file of its number
};

// A new zeroed document record of this format with nothing selected, both channels chosen and
// an empty cache; nullptr when out of memory. Freed with std::free.
PCM* allocate_record(uint32_t rate, uint32_t channels, uint32_t bits);

// The kernel's temporary directory from the settings ("TmpDir" of "Preferences"), else $TMPDIR:
// a command-line program keeps no files beside itself.
void read_temporary_directory();

} // namespace kalvora
