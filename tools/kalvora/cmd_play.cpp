// kalvora play IN [--device NAME] [--from POS] [--to POS] [--format NAME]: IN's samples, or
// the part from POS to POS, through the kernel's wave output, with the position shown on a
// terminal as it plays and the gap counters at the end.
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "command_run.h"
#include "commands.h"
#include "document_stream.h"
#include "positions.h"
#include "source_document.h"
#include "wave_host.h"

namespace kalvora {
namespace {

// Plays a range of a document's samples as 16-bit data through the kernel's wave output. The range
// is resolved first, then a stream is opened and moved to its start, and only then is the device
// allocated and opened. Feeder moves samples from the stream into the device's buffers, once
// directly and afterwards from the window callback, while play waits for the end or a read error.
// The callback, the feeder, the stream and the device refer to one another, so the device is
// closed before they go out of scope.
struct PlayRange {
    uint32_t from = 0;
    uint32_t to = 0; // the first frame not played
};

// Begins with the whole document and lets each option replace one end. An empty or reversed range
// is refused, so the caller can compute to - from without wrapping below zero.
Status play_range(PCM* pcm, const MediaOptions& options, PlayRange& range) {
    range.to = pcm->frames;
    if (options.from) {
        Status status = parse_position(pcm, "--from", *options.from, range.from);
        if (!status.ok()) {
            return status;
        }
    }
    if (options.to) {
        Status status = parse_position(pcm, "--to", *options.to, range.to);
        if (!status.ok()) {
            return status;
        }
    }
    if (range.from >= range.to) {
        return failure(kExitUsage, {},
                       "nothing to play from " + format_position(pcm, range.from) + " to " +
                           format_position(pcm, range.to));
    }
    return {};
}

// Fills the device's free buffers from the stream, as many as it takes.
class Feeder {
public:
    Feeder(WaveDevice* device, AUDIOSTREAM* stream, uint32_t frameBytes, uint64_t bytes)
        : device_(device), stream_(stream), frameBytes_(frameBytes), left_(bytes) {}

    // Stops when every byte has been handed over, when a read has failed, or when the next buffer
    // is still held by the device. In the last case the callback calls it again later, and it goes
    // on where it left off.
    void fill() {
        while (left_ > 0 && status_.ok() && !held(device_->headers[device_->nextBuffer]->header)) {
            // The last buffer carries only what is left: 10000 bytes through 4096-byte buffers go
            // as 4096, 4096 and 1808.
            const auto bytes =
                static_cast<uint32_t>(std::min<uint64_t>(device_->bufferBytes, left_));
            uint32_t got = 0;
            const int32_t result =
                KvAudioStream_Read(stream_, GetWavePreBuffPtr(device_), bytes / frameBytes_, &got);
            // A short read counts as a failure. The test also needs each request to be whole
            // frames: 4096 bytes of 4-byte frames must bring back exactly 1024.
            if (result != 0 || got * frameBytes_ != bytes) {
                status_ = failure(kExitFailure, {}, "cannot read the samples" + code_text(result));
                return;
            }
            // Counted as soon as they are read, because the stream has already moved past them
            // whatever PlayNextBuffer returns.
            left_ -= bytes;
            if (PlayNextBuffer(device_, bytes) == 0) {
                return;
            }
        }
    }
    [[nodiscard]] const Status& status() const { return status_; }

private:
    WaveDevice* device_;
    AUDIOSTREAM* stream_;
    uint32_t frameBytes_;
    uint64_t left_;
    Status status_;
};

Status play(const Arguments& args) {
    const std::string& inPath = args.files[0];
    SourceDocument document;
    Status status = document.open(inPath, "loading " + inPath);
    if (!status.ok()) {
        return status;
    }
    PCM* pcm = document.pcm();
    set_position_format(pcm, args.media.positionFormat.value_or(kDefaultPositionFormat));
    PlayRange range;
    status = play_range(pcm, args.media, range);
    if (!status.ok()) {
        return status;
    }
    const uint32_t frameBytes = pcm->channels * 2;
    const uint64_t bytes = static_cast<uint64_t>(range.to - range.from) * frameBytes;
    // The byte count is stored below as a signed 32-bit maxPosition. With 4-byte stereo frames the
    // limit comes to 536,870,911 frames.
    if (bytes > INT32_MAX) {
        return failure(kExitUsage, {}, "play takes at most 2 GiB of 16-bit samples at a time");
    }

    Stream stream;
    int32_t result = KvAudioStream_Open(stream.out(), pcm, 16, 0, 0, kStreamRead);
    if (result == 0) {
        result = KvAudioStream_Seek(stream.get(), static_cast<int32_t>(range.from), 0, nullptr);
    }
    if (result != 0) {
        return failure(kExitFailure, inPath,
                       "cannot open a stream on the samples" + code_text(result));
    }
    WaveDevicePtr device;
    status = allocate_device(args.media.device, pcm->rate, frameBytes, static_cast<uint32_t>(bytes),
                             inPath, device);
    if (!status.ok()) {
        return status;
    }
    Feeder feeder(device.get(), stream.get(), frameBytes, bytes);
    bool finished = false;
    // A non-zero first argument asks for more data; when it is zero, a second argument of zero
    // means that nothing is left to finish.
    const WaveWindow window([&](uintptr_t more, intptr_t bytesToFinish) {
        if (more != 0) {
            feeder.fill();
        } else if (bytesToFinish == 0) {
            finished = true;
        }
    });
    window.attach(device.get());
    device->maxPosition = static_cast<int32_t>(bytes);
    device->smoothPosition = 1;
    const WAVEFORMATEX format = pcm_wave_format(pcm->rate, pcm->channels, 16);
    const uint32_t opened = waveOpenPlay(device.get(), &format);
    if (opened != MMSYSERR_NOERROR) {
        return open_failure(inPath, "playback", opened);
    }
    feeder.fill();

    const bool terminal = isatty(STDERR_FILENO) != 0;
    const std::string end = format_position(pcm, range.to);
    const auto show = [&] {
        if (terminal) {
            // The device counts from the start of playback, so the range's start is added: 1000
            // frames into a range that begins at 44100 shows position 45100.
            const auto at = range.from + static_cast<uint32_t>(waveGetCurrPlayPos(device.get(), 0));
            std::fprintf(stderr, "\rplaying %s  %s / %s ", inPath.c_str(),
                         format_position(pcm, at).c_str(), end.c_str());
            std::fflush(stderr);
        }
    };
    // A read error also ends the wait, as no further data would come. An error from the wait
    // itself takes precedence over the feeder's in the test that follows.
    status = wait_for_transfer(
        device.get(), inPath, [&] { return finished || !feeder.status().ok(); }, show, 10);
    if (status.ok() && !feeder.status().ok()) {
        status = feeder.status();
        status.file = inPath;
    }
    // One last update while the device is still open, so the line ends on the final position.
    show();
    if (terminal) {
        std::fputc('\n', stderr);
    }
    waveClosePlay(device.get());
    if (status.ok()) {
        std::printf("played %s from %s to %s, %u frames, %s\n", inPath.c_str(),
                    format_position(pcm, range.from).c_str(), end.c_str(), range.to - range.from,
                    gap_report(device.get()).c_str());
    }
    return status;
}

} // namespace

int run_play(const Arguments& args) {
    return run_stoppable(args.files[0], [&args] { return play(args); });
}

} // namespace kalvora
