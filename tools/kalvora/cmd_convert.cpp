// kalvora convert IN OUT [--bits 8|16|24|32|float] [--channels 1|2]: reads IN into a document
// and writes the document to OUT in the chosen format, keeping the INFO texts.
#include <cstdio>

#include "commands.h"
#include "host_document.h"
#include "info_texts.h"
#include "input_file.h"
#include "klv_details.h"
#include "pending_output.h"
#include "progress.h"
#include "sample_transfer.h"
#include "wav_header.h"

namespace kalvora {
namespace {

Status convert(const Arguments& args) {
    const std::string& inPath = args.files[0];
    const std::string& outPath = args.files[1];

    InputFile input;
    Status status = input.open(inPath, true);
    if (!status.ok()) {
        return status;
    }
    const WavFormat& format = input.format();
    const WavLayout& layout = input.layout();
    const uint32_t frames = input.frames();
    if (layout.dataPresent < layout.dataSize) {
        std::fprintf(stderr, "kalvora: %s: warning: the data chunk is cut off, %u frames kept\n",
                     inPath.c_str(), frames);
    }
    const SampleFormat target = args.bits.value_or(format.format);
    const uint32_t channels = args.channels.value_or(format.channels);

    HostDocument document;
    status =
        document.create(format.rate, channels, format.format == SampleFormat::u8 ? 8 : 16, inPath);
    if (!status.ok()) {
        return status;
    }
    status = fill_details(document.details(), layout.info);
    if (!status.ok()) {
        status.file = inPath;
        return status;
    }

    const bool longSound = frames / format.rate >= kProgressSeconds;
    ProgressBar progress("converting " + inPath, 2ull * frames, longSound);
    status = load_samples(
        document, SampleSource{input.fd(), &inPath, format, layout.dataOffset, frames}, progress);
    if (!status.ok()) {
        return status;
    }

    details_UpdateISFT(document.details(), 1);
    std::vector<uint8_t> header;
    status = build_wav_header(target, format.rate, channels, document.pcm()->frames,
                              items_to_write(document.details(), layout.info), header);
    if (!status.ok()) {
        status.file = outPath;
        return status;
    }
    PendingOutput out;
    status = out.create(outPath);
    if (status.ok()) {
        status = out.write(header.data(), header.size());
    }
    if (status.ok()) {
        status = save_samples(document, target, out, outPath, progress);
    }
    const uint64_t dataBytes =
        static_cast<uint64_t>(document.pcm()->frames) * channels * sample_bytes(target);
    if (status.ok() && (dataBytes & 1u) != 0) {
        const uint8_t pad = 0;
        status = out.write(&pad, 1);
    }
    if (status.ok()) {
        status = out.commit();
    }
    progress.finish();
    if (status.ok()) {
        std::printf("%s -> %s: %u frames, %s, %u channel%s, %u Hz\n", inPath.c_str(),
                    outPath.c_str(), document.pcm()->frames, describe(target), channels,
                    channels == 1 ? "" : "s", format.rate);
    }
    return status;
}

} // namespace

int run_convert(const Arguments& args) {
    Status status;
    try {
        status = convert(args);
    } catch (const std::exception& error) {
        // The unwinding has removed the temporary sample file and the unfinished output.
        status = failure(kExitFailure, args.files[0], exception_reason(error));
    }
    if (!status.ok()) {
        report(status);
    }
    return status.exit;
}

} // namespace kalvora
