/*
 * Opens a WAV file as a kernel document, using the file itself as the sample file where its layout
 * allows and otherwise converting it into a temporary one. open picks the way and then reads the
 * markers into whichever record pcm returns: inPlace_, owned and freed here, or the one inside
 * loaded_.
 */
#include "source_document.h"

#include <cstdio>
#include <cstdlib>

#include "klv_peak.h"
#include "markers_chunks.h"
#include "progress.h"
#include "sample_transfer.h"

namespace kalvora {

SourceDocument::~SourceDocument() {
    // Peaks and markers are reached through the record, so they go before it.
    if (inPlace_ != nullptr) {
        KvPeak_Free(inPlace_, 0);
        free_markers(inPlace_);
        std::free(inPlace_);
    }
}

PCM* SourceDocument::pcm() const {
    if (inPlace_ != nullptr) {
        return inPlace_;
    }
    return loaded_ != nullptr ? loaded_->pcm() : nullptr;
}

Status SourceDocument::open(const std::string& path, const std::string& progressLabel) {
    Status status = input_.open(path, true);
    if (!status.ok()) {
        return status;
    }
    const WavFormat& format = input_.format();
    // The kernel's sample files hold 16-bit little-endian samples after a header: a 16-bit
    // WAV file is one as it stands.
    const bool sixteenBits = format.format == SampleFormat::i16 && format.validBits == 16;
    // The path must fit tempPath with its terminator; a longer one, which snprintf would cut
    // short, is loaded instead.
    status =
        sixteenBits && path.size() < sizeof(PCM::tempPath) ? open_in_place() : load(progressLabel);
    if (status.ok()) {
        status = read_markers(input_, pcm());
    }
    return status;
}

Status SourceDocument::open_in_place() {
    const WavFormat& format = input_.format();
    inPlace_ = allocate_record(format.rate, format.channels, 16);
    if (inPlace_ == nullptr) {
        return failure(kExitFailure, input_.path(), "out of memory");
    }
    PCM& pcm = *inPlace_;
    // tempPath names the user's own file here, so the record is marked read-only.
    pcm.readOnly = 1;
    pcm.dataOffset = input_.layout().dataOffset;
    KvAudio_SetChannelLength(&pcm, input_.frames());
    std::snprintf(pcm.tempPath, sizeof pcm.tempPath, "%s", input_.path().c_str());
    std::snprintf(pcm.filePath, sizeof pcm.filePath, "%s", input_.path().c_str());
    // Comes last because it examines the record filled in above.
    const int32_t valid = ValidateTmpFile(&pcm);
    if (valid != 0) {
        return failure(kExitFailure, input_.path(),
                       "not a sample file to the kernel: " +
                           kernel_failure("ValidateTmpFile", valid, messages_));
    }
    return {};
}

Status SourceDocument::load(const std::string& progressLabel) {
    const WavFormat& format = input_.format();
    read_temporary_directory();
    loaded_ = std::make_unique<HostDocument>();
    const uint32_t frames = input_.frames();
    ProgressBar progress(progressLabel, frames, long_enough_for_a_bar(frames, format.rate));
    const Status status = load_input(*loaded_, input_, messages_, progress);
    // Erases the bar before the caller can print an error on the same line.
    progress.finish();
    return status;
}

} // namespace kalvora
