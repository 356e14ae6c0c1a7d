// kalvora record OUT --seconds N [--rate R] [--channels 1|2] [--bits 8|16] [--device NAME]:
// N seconds from the kernel's wave input written to OUT as a WAV file, with the position shown
// on a terminal and the gap counters at the end.
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "command_run.h"
#include "commands.h"
#include "pending_output.h"
#include "wav_header.h"
#include "wave_host.h"

namespace kalvora {
namespace {

// The recorded bytes go straight into the output, after a header for the length asked for.
class Collector {
public:
    // Keeps only a pointer and a reference, so the device and the output must both outlive the
    // collector.
    Collector(WaveDevice* device, PendingOutput& out) : device_(device), out_(out) {}

    // Called for each buffer the device gives back. It appends the recorded bytes and queues
    // another buffer while more is non-zero; after the last buffer, or after a failed write, it
    // sets ended_ instead, which is what lets the wait in record finish.
    void take(uintptr_t more, const WAVEHDR* header) {
        if (status_.ok()) {
            status_ = out_.write(header->lpData, header->dwBytesRecorded);
            bytes_ += header->dwBytesRecorded;
        }
        if (more != 0 && status_.ok()) {
            RecordNextBuffer(device_, 0);
        } else {
            ended_ = true;
        }
    }
    [[nodiscard]] bool ended() const { return ended_; }
    [[nodiscard]] uint64_t bytes() const { return bytes_; }
    [[nodiscard]] const Status& status() const { return status_; }

private:
    WaveDevice* device_;
    PendingOutput& out_;
    uint64_t bytes_ = 0;
    bool ended_ = false;
    Status status_;
};

// Appends the header at first and overwrites it later when atStart is true. By then samples follow
// it, so the second header must be as long as the first; only the frame count differs between the
// two calls.
Status write_header(PendingOutput& out, SampleFormat format, const MediaOptions& options,
                    uint32_t frames, bool atStart) {
    std::vector<uint8_t> header;
    const Status status =
        build_wav_header(format, options.rate, options.channels, frames, {}, header);
    if (!status.ok()) {
        return status;
    }
    return atStart ? out.write_at(0, header.data(), header.size())
                   : out.write(header.data(), header.size());
}

Status record(const Arguments& args) {
    const std::string& outPath = args.files[0];
    const MediaOptions& options = args.media;
    const SampleFormat format = options.bits == 8 ? SampleFormat::u8 : SampleFormat::i16;
    const uint32_t frameBytes = options.channels * options.bits / 8;
    // Kept as a double until the range is checked, so an oversized request is refused before the
    // cast. Rounding decides the smallest cases: at 8000 Hz, 0.0001 s is 0.8 and becomes one
    // frame, while 0.00005 s is 0.4, becomes zero and is refused.
    const double wanted = std::round(options.seconds * options.rate);
    if (wanted < 1 || wanted * frameBytes > INT32_MAX) {
        return failure(kExitUsage, {}, "record takes from one frame up to 2 GiB of samples");
    }
    const auto frames = static_cast<uint32_t>(wanted);
    // Cannot overflow, because the check above keeps the product within INT32_MAX.
    const uint32_t bytes = frames * frameBytes;

    PendingOutput out;
    Status status = out.create(outPath);
    if (status.ok()) {
        // Written for the full length asked for, before a single sample has arrived; it is
        // corrected further down if the device gives a different amount.
        status = write_header(out, format, options, frames, false);
    }
    if (!status.ok()) {
        status.file = outPath;
        return status;
    }
    WaveDevicePtr device;
    status = allocate_device(options.device, options.rate, frameBytes, bytes, outPath, device);
    if (!status.ok()) {
        return status;
    }
    Collector collector(device.get(), out);
    // The second argument carries the address of the returned buffer's header as an integer, hence
    // the cast back to a pointer.
    const WaveWindow window([&](uintptr_t more, intptr_t header) {
        collector.take(more, reinterpret_cast<const WAVEHDR*>(header));
    });
    window.attach(device.get());
    const WAVEFORMATEX wave = pcm_wave_format(options.rate, options.channels, options.bits);
    const uint32_t opened = waveOpenRecord(device.get(), &wave);
    if (opened != MMSYSERR_NOERROR) {
        return open_failure(outPath, "recording", opened);
    }
    // Gives the device its buffers up front, so recording can go on in one while another is being
    // written out. A short recording stops queuing early, once bytesToQueue is zero.
    for (uint32_t i = 0; i < device->bufferCount && device->bytesToQueue != 0; ++i) {
        RecordNextBuffer(device.get(), 1);
    }
    const bool terminal = isatty(STDERR_FILENO) != 0;
    const auto show = [&] {
        if (terminal) {
            // Dividing by a double keeps the fraction: 22050 frames at 44100 Hz show as 0.5 s.
            std::fprintf(stderr, "\rrecording %s  %.1f / %.1f s ", outPath.c_str(),
                         waveGetCurrRecordPos(device.get(), 0) / double(options.rate),
                         frames / double(options.rate));
            std::fflush(stderr);
        }
    };
    status = wait_for_transfer(
        device.get(), outPath, [&] { return collector.ended(); }, show, 10);
    if (terminal) {
        std::fputc('\n', stderr);
    }
    waveCloseRecord(device.get());
    // The collector's write error is taken up only when the wait itself went well, so the earlier
    // status is not overwritten.
    if (status.ok()) {
        status = collector.status();
    }
    const auto got = static_cast<uint32_t>(collector.bytes() / frameBytes);
    if (status.ok() && got != frames) {
        std::fprintf(stderr, "kalvora: %s: warning: the device gave %u of %u frames\n",
                     outPath.c_str(), got, frames);
        // Replaces the header at offset 0, so that its sizes describe the samples that really
        // arrived.
        status = write_header(out, format, options, got, true);
    }
    if (status.ok()) {
        // Only mono 8-bit sound can have an odd size here: 11025 such frames are 11025 bytes and
        // get a pad byte, while two channels or 16-bit samples make every frame even.
        status = out.pad(collector.bytes());
    }
    if (status.ok()) {
        // Comes after the header correction and the pad byte, so the file is complete before it
        // takes its final place.
        status = out.commit();
    }
    if (!status.ok()) {
        status.file = outPath;
        return status;
    }
    std::printf("recorded %s: %u frames, %u Hz, %u channel%s, %u-bit, %s\n", outPath.c_str(), got,
                options.rate, options.channels, options.channels == 1 ? "" : "s", options.bits,
                gap_report(device.get()).c_str());
    return {};
}

} // namespace

int run_record(const Arguments& args) {
    return run_stoppable(args.files[0], [&args] { return record(args); });
}

} // namespace kalvora
