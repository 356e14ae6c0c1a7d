/*
 * Copies the samples of a WAV file to the output block by block, changing format and channel count
 * on the way. The kernel stream converts while reading, so a block is then written as it is,
 * doubled to stereo, or averaged as doubles and converted once more. An interrupt or a failure
 * ends the loop early, and the Stream object closes the kernel stream on every way out.
 */
#include "direct_convert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "document_stream.h"
#include "klv_convert.h"
#include "klv_stream.h"
#include "temporary_files.h"

namespace kalvora {
namespace {

// Each sample of a mono block to both channels, back to front so the block can grow in place.
void spread_to_stereo(std::vector<uint8_t>& block, uint32_t frames, uint32_t sampleBytes) {
    // Frame 3 of 2-byte samples is read at byte 6 and written at bytes 12 to 15; going upwards
    // would overwrite frames not yet read.
    for (uint32_t frame = frames; frame-- > 0;) {
        const uint8_t* in = block.data() + static_cast<size_t>(frame) * sampleBytes;
        uint8_t* outFrame = block.data() + static_cast<size_t>(frame) * 2 * sampleBytes;
        std::memmove(outFrame + sampleBytes, in, sampleBytes);
        std::memmove(outFrame, outFrame + sampleBytes, sampleBytes);
    }
}

// The mean of each stereo frame of a block of doubles, in place.
void mix_to_mono(std::vector<double>& block, uint32_t frames) {
    // Going upwards is right here: frame 1 reads values 2 and 3 and writes value 1, so no unread
    // value is lost.
    for (uint32_t frame = 0; frame < frames; ++frame) {
        block[frame] = (block[2 * frame] + block[2 * frame + 1]) / 2;
    }
}

} // namespace

Status convert_samples(const InputFile& input, uint32_t frames, SampleFormat target,
                       uint32_t channels, PendingOutput& out, ProgressBar& progress) {
    const WavFormat& format = input.format();
    const bool mixDown = format.channels == 2 && channels == 1;
    const bool spread = format.channels == 1 && channels == 2;
    // A mix-down reads scaled doubles and converts the means to the target format; every other
    // conversion reads straight in the target format.
    const SampleFormat readFormat = mixDown ? SampleFormat::f64 : target;
    const AUDIOATTRIBS source = stream_attribs(format.format, format.rate, format.channels);
    Stream stream;
    const int32_t opened = KvAudioStream_OpenFile(
        stream.out(), input.path().c_str(), input.layout().dataOffset, frames, &source,
        view_bits(readFormat), view_flags(readFormat), KV_VIEW_NONE, KV_STREAM_READ);
    if (opened != 0) {
        return failure(kExitFailure, input.path(),
                       "cannot open a stream on the samples" + code_text(opened));
    }

    const uint32_t outFrameBytes = sample_bytes(target) * channels;
    const uint32_t readFrameBytes = sample_bytes(readFormat) * format.channels;
    // The larger of the two frame sizes sets the block. Stereo to 16-bit mono reads 16 bytes a
    // frame and writes 2, so 0x20000 bytes hold 8192 frames; when spreading, the output frame is
    // the larger and leaves room to grow.
    const uint32_t blockFrames = kBlockBytes / std::max(outFrameBytes, readFrameBytes);
    std::vector<uint8_t> block(static_cast<size_t>(blockFrames) *
                               std::max(outFrameBytes, readFrameBytes));
    std::vector<double> wide(mixDown ? static_cast<size_t>(blockFrames) * 2 : 0);
    const AUDIOATTRIBS wideMono = stream_attribs(SampleFormat::f64, format.rate, 1);
    const AUDIOATTRIBS targetMono = stream_attribs(target, format.rate, 1);

    for (uint32_t done = 0; done < frames;) {
        if (interrupt_requested()) {
            return interrupted(input.path());
        }
        const uint32_t want = std::min(blockFrames, frames - done);
        uint32_t got = 0;
        void* readInto = mixDown ? static_cast<void*>(wide.data()) : block.data();
        const int32_t result = KvAudioStream_Read(stream.get(), readInto, want, &got);
        // A short read counts as a failure even when the result is 0, since want never exceeds the
        // frames left.
        if (result != 0 || got != want) {
            return failure(kExitNoInput, input.path(),
                           "cannot read the samples" + code_text(result));
        }
        if (mixDown) {
            mix_to_mono(wide, got);
            KvAudio_CopyData(block.data(), &targetMono, wide.data(), &wideMono, got);
        } else if (spread) {
            spread_to_stereo(block, got, sample_bytes(target));
        }
        const Status status = out.write(block.data(), static_cast<size_t>(got) * outFrameBytes);
        if (!status.ok()) {
            return status;
        }
        done += got;
        progress.advance(got);
    }
    return {};
}

} // namespace kalvora
