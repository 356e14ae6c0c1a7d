// kalvora convert IN OUT [--bits 8|16|24|32|float] [--channels 1|2]: streams IN's samples into
// OUT in the chosen format through the kernel's conversion, keeping the INFO texts.
#include <cstdio>
#include <memory>

#include "command_run.h"
#include "commands.h"
#include "direct_convert.h"
#include "info_texts.h"
#include "input_file.h"
#include "klv_details.h"
#include "pending_output.h"
#include "progress.h"
#include "wav_header.h"

namespace kalvora {
namespace {

// Converts a WAV file in one pass. The input supplies the frame count, the rate and the default
// sample format and channel count, which the options may replace; a header built from these goes
// out ahead of the converted samples. The INFO texts pass through a kernel details record, which
// the deleter here releases on every way out of convert. Once the output exists, each step runs
// only while the status is still good, and the commit comes last.
struct DetailsFree {
    void operator()(TEXTDETAILS* details) const { details_Destroy(details); }
};

Status convert(const Arguments& args) {
    const std::string& inPath = args.files[0];
    const std::string& outPath = args.files[1];

    InputFile input;
    Status status = input.open_samples(inPath);
    if (!status.ok()) {
        return status;
    }
    const WavFormat& format = input.format();
    const WavLayout& layout = input.layout();
    const uint32_t frames = input.frames();
    const SampleFormat target = args.bits.value_or(format.format);
    const uint32_t channels = args.channels.value_or(format.channels);

    const std::unique_ptr<TEXTDETAILS, DetailsFree> details(details_Allocate());
    if (details == nullptr) {
        return failure(kExitFailure, inPath, "out of memory for the INFO texts");
    }
    status = fill_details(details.get(), layout.info);
    if (!status.ok()) {
        status.file = inPath;
        return status;
    }
    // Has to come before items_to_write reads the record below, so that the header gets the
    // updated text.
    details_UpdateISFT(details.get(), 1);
    std::vector<uint8_t> header;
    status = build_wav_header(target, format.rate, channels, frames,
                              items_to_write(details.get(), layout.info), header);
    if (!status.ok()) {
        status.file = outPath;
        return status;
    }

    ProgressBar progress("converting " + inPath, frames,
                         long_enough_for_a_bar(frames, format.rate));
    PendingOutput out;
    status = out.create(outPath);
    if (status.ok()) {
        status = out.write(header.data(), header.size());
    }
    if (status.ok()) {
        status = convert_samples(input, frames, target, channels, out, progress);
    }
    if (status.ok()) {
        // Takes the sample bytes alone, without the header: 3 mono 8-bit frames are 3 bytes, an
        // odd size that RIFF follows with a pad byte. The product is formed in 64 bits because it
        // can pass the 32-bit range.
        status = out.pad(static_cast<uint64_t>(frames) * channels * sample_bytes(target));
    }
    if (status.ok()) {
        status = out.commit();
    }
    progress.finish();
    if (status.ok()) {
        print_written(inPath, outPath, frames, target, channels, format.rate);
    }
    return status;
}

} // namespace

int run_convert(const Arguments& args) {
    return run_and_report(args.files[0], [&args] { return convert(args); });
}

} // namespace kalvora
