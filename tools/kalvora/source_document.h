// A sound file opened as a kernel document for reading: playing it, drawing it. A 16-bit PCM
// file is its own sample file (a read-only document, whose peak file is kept beside it as
// ".kvk"); any other format is loaded into a temporary sample file first. Its markers and
// regions are read into the kernel's lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host_document.h"
#include "input_file.h"
#include "kernel_messages.h"
#include "klvkrn32.h"
#include "status.h"

namespace kalvora {

class SourceDocument {
public:
    SourceDocument() = default;
    SourceDocument(const SourceDocument&) = delete;
    SourceDocument& operator=(const SourceDocument&) = delete;
    // Releases the lists, the peak data (a kept peak file that still matches stays) and the
    // document.
    ~SourceDocument();

    // progressLabel names the loading on a progress bar when the file must be loaded.
    Status open(const std::string& path, const std::string& progressLabel);

    [[nodiscard]] PCM* pcm() const;
    // The document's sample file is the sound file itself.
    [[nodiscard]] bool in_place() const { return inPlace_ != nullptr; }
    [[nodiscard]] const InputFile& input() const { return input_; }
    [[nodiscard]] KernelMessages& messages() { return messages_; }

private:
    Status open_in_place();
    Status load(const std::string& progressLabel);

    InputFile input_;
    KernelMessages messages_;
    std::unique_ptr<HostDocument> loaded_;
    PCM* inPlace_ = nullptr;
};

} // namespace kalvora
