// kalvora peaks IN OUT.png [--width W] [--height H] [--format NAME]: IN's waveform drawn from
// the kernel's peak data, with the kept peak file beside a 16-bit IN reused when it matches.
#include <cstdio>

#include "command_run.h"
#include "commands.h"
#include "klv_peak.h"
#include "positions.h"
#include "progress.h"
#include "source_document.h"
#include "waveform.h"

namespace kalvora {
namespace {

// Adopts the kept peak file when it matches, else makes and fills new peak data. Tells which.
Status prepare_peaks(SourceDocument& document, bool& reused) {
    PCM* pcm = document.pcm();
    // The order of the two tests matters: a document that was not opened in place never tries the
    // kept peak file, and reused stays false for it.
    reused = document.in_place() && KvPeak_OpenExisting(pcm) == 0;
    if (reused || KvPeak_IsPeakDataCurrent(pcm) != 0) {
        return {}; // a loaded document's peak data followed every sample written
    }
    // Peak data that exists but is out of date is not created a second time; it goes straight to
    // the rebuild below.
    const int32_t created = KvPeak_HasPeakData(pcm) != 0 ? 0 : KvPeak_Create(pcm);
    if (created != 0) {
        return failure(kExitFailure, pcm->filePath,
                       kernel_failure("KvPeak_Create", created, document.messages()));
    }
    ProgressBar bar(std::string("reading the peaks of ") + pcm->filePath, 1,
                    long_enough_for_a_bar(pcm->frames, pcm->rate));
    // KernelProgress::report is handed to the rebuild without the bar, so this object has to exist
    // for the whole of that call.
    const KernelProgress progress(bar);
    const int32_t rebuilt = KvPeak_Rebuild(pcm, &KernelProgress::report);
    bar.finish();
    // Tested before the general failure, so that a stop asked for by the user is told apart from a
    // kernel error.
    if (rebuilt == KVERR_CANCELLED) {
        return interrupted(pcm->filePath);
    }
    if (rebuilt != 0) {
        return failure(kExitFailure, pcm->filePath,
                       kernel_failure("KvPeak_Rebuild", rebuilt, document.messages()));
    }
    return {};
}

std::string title_of(const PCM* pcm, const std::string& path) {
    char text[160];
    // The text is kept to 159 bytes and a terminator. The path comes first, so a very long one
    // displaces the rate, channels and length.
    std::snprintf(text, sizeof text, "%s  —  %u Hz, %u channel%s, length %s", path.c_str(),
                  pcm->rate, pcm->channels, pcm->channels == 1 ? "" : "s",
                  format_position(pcm, pcm->frames).c_str());
    return text;
}

Status peaks(const Arguments& args) {
    const std::string& inPath = args.files[0];
    const std::string& outPath = args.files[1];
    SourceDocument document;
    Status status = document.open(inPath, "loading " + inPath);
    if (!status.ok()) {
        return status;
    }
    PCM* pcm = document.pcm();
    // Must precede title_of: format_position is given only the record and a frame number, so the
    // chosen format has to be in the record by then.
    set_position_format(pcm, args.media.positionFormat.value_or(kDefaultPositionFormat));
    bool reused = false;
    // The peak data has to be current before gather_columns runs, since that is the source the
    // columns are first expected to come from.
    status = prepare_peaks(document, reused);
    if (!status.ok()) {
        return status;
    }

    const PictureLayout layout = picture_layout(args.media.width, args.media.height);
    Waveform waveform;
    waveform.frames = pcm->frames;
    waveform.channels = pcm->channels;
    // Names where the columns came from; the summary line prints it after gather_columns has had
    // the chance to change it to the samples.
    ColumnSource source = ColumnSource::peakData;
    status =
        gather_columns(pcm, static_cast<uint32_t>(layout.plot_width()), waveform.columns, source);
    if (!status.ok()) {
        return status;
    }
    waveform.timeTicks = time_ticks(pcm, layout.plot_width());
    waveform.levelTicks = level_ticks();
    waveform.marks = document_marks(pcm);
    waveform.title = title_of(pcm, inPath);
    status = draw_waveform(waveform, layout, outPath);
    if (status.ok()) {
        std::printf("%s -> %s: %u x %u, %zu columns from the %s, peak file %s\n", inPath.c_str(),
                    outPath.c_str(), layout.width, layout.height, waveform.columns.size(),
                    source == ColumnSource::peakData ? "peak data" : "samples",
                    reused ? "reused" : "built");
    }
    return status;
}

} // namespace

int run_peaks(const Arguments& args) {
    return run_stoppable(args.files[0], [&args] { return peaks(args); });
}

} // namespace kalvora
