// A sound document as this host owns it: the PCM record, its temporary sample file (a RIFF
// "STMP" header, then 16-bit interleaved samples) in $TMPDIR and its text details.
#pragma once

#include <cstdint>
#include <string>

#include "klv_details.h"
#include "klvkrn32.h"
#include "status.h"

namespace kalvora {

class HostDocument {
public:
    HostDocument() = default;
    HostDocument(const HostDocument&) = delete;
    HostDocument& operator=(const HostDocument&) = delete;
    // Frees the text details, deletes the temporary sample file and frees the record.
    ~HostDocument();

    // Allocates the record and makes an empty temporary sample file for a document of this
    // format. soundFile names the document's sound file in messages and in the record.
    Status create(uint32_t rate, uint32_t channels, uint32_t nominalBits,
                  const std::string& soundFile);

    [[nodiscard]] PCM* pcm() const { return pcm_; }
    [[nodiscard]] TEXTDETAILS* details() const { return static_cast<TEXTDETAILS*>(pcm_->details); }
    [[nodiscard]] const std::string& temp_path() const { return tempPath_; }

private:
    PCM* pcm_ = nullptr;
    std::string tempPath_;
};

} // namespace kalvora
