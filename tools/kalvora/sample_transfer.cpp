/*
 * Moves samples block by block between WAV files and a document's temporary sample file, leaving
 * format conversion to the kernel's stream. load_input creates the document, opens a stream in the
 * file's format, then alternates read_input and write_document. save_samples goes the other way,
 * reading from the stream and writing to the pending output. Both work in whole frames, look for
 * an interrupt before each block and advance the bar after it.
 */
#include "sample_transfer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "document_stream.h"
#include "klv_stream.h"
#include "temporary_files.h"

namespace kalvora {
namespace {

// bits and flags describe the caller's side of the stream, the layout of the buffers passed to it,
// not that of the temporary file.
Status open_document_stream(const HostDocument& document, uint32_t bits, uint32_t flags,
                            uint32_t mode, Stream& stream) {
    const int32_t result = KvAudioStream_Open(stream.out(), document.pcm(), bits, flags, 0, mode);
    if (result != 0) {
        return failure(kExitFailure, document.pcm()->filePath,
                       "cannot open a stream on the temporary sample file " + document.temp_path() +
                           code_text(result));
    }
    return {};
}

// Fills the first bytes of block, which must already be that large. pread may return less than
// asked, so the loop goes on from done until all is there; an end of file before that means the
// file is shorter than its header claims.
Status read_input(const InputFile& input, uint64_t offset, std::vector<uint8_t>& block,
                  size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n =
            pread(input.fd(), block.data() + done, bytes - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failure(kExitNoInput, input.path(), std::strerror(errno));
        }
        if (n == 0) {
            return failure(kExitNotWave, input.path(), "damaged WAV file: the samples are cut off");
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

Status write_document(const HostDocument& document, const Stream& stream, const void* data,
                      uint32_t frames) {
    uint32_t put = 0;
    // Cleared so that the reason given below is not left over from an earlier call.
    errno = 0;
    const int32_t result = KvAudioStream_Write(stream.get(), data, frames, &put);
    // A short write counts as a failure even when the result is 0; nothing is retried.
    if (result != 0 || put != frames) {
        return failure(kExitCannotWrite, document.pcm()->filePath,
                       "cannot write the temporary sample file " + document.temp_path() + ": " +
                           write_failure_reason(errno));
    }
    return {};
}

} // namespace

Status load_input(HostDocument& document, const InputFile& input, KernelMessages& messages,
                  ProgressBar& progress) {
    const WavFormat& format = input.format();
    Status status =
        document.create(format.rate, format.channels, format.format == SampleFormat::u8 ? 8 : 16,
                        input.path(), messages);
    if (!status.ok()) {
        return status;
    }
    const uint32_t frameBytes = format.frame_bytes();
    // Rounded down to whole frames, so no frame is split between blocks: 6-byte frames would fit
    // 16 times into 100 bytes, with 4 left unused.
    const uint32_t blockFrames = kBlockBytes / frameBytes;
    // The stream converts from the file's format to the document's 16-bit samples.
    Stream stream;
    status = open_document_stream(document, view_bits(format.format), view_flags(format.format),
                                  kStreamReadWrite, stream);
    if (!status.ok()) {
        return status;
    }
    const uint32_t total = input.frames();
    const uint64_t dataOffset = input.layout().dataOffset;
    std::vector<uint8_t> block(static_cast<size_t>(blockFrames) * frameBytes);
    for (uint32_t done = 0; done < total;) {
        if (interrupt_requested()) {
            return interrupted(input.path());
        }
        // The last block takes what remains: 2500 frames in blocks of 1000 go as 1000, 1000 and
        // 500.
        const uint32_t frames = std::min(blockFrames, total - done);
        // Widened before multiplying, because the byte offset can pass 32 bits though the frame
        // count does not: 1,000,000,000 frames of 8 bytes are 8,000,000,000 bytes.
        status = read_input(input, dataOffset + static_cast<uint64_t>(done) * frameBytes, block,
                            static_cast<size_t>(frames) * frameBytes);
        // A failed read skips the write, so a partly filled block does not reach the document, and
        // the one check below serves both steps.
        if (status.ok()) {
            status = write_document(document, stream, block.data(), frames);
        }
        if (!status.ok()) {
            return status;
        }
        done += frames;
        progress.advance(frames);
    }
    return {};
}

Status save_samples(const HostDocument& document, SampleFormat format, PendingOutput& out,
                    const std::string& outPath, ProgressBar& progress) {
    Stream stream;
    Status status =
        open_document_stream(document, view_bits(format), view_flags(format), kStreamRead, stream);
    if (!status.ok()) {
        return status;
    }
    const PCM& pcm = *document.pcm();
    // The channel count comes from the document and the sample size from the output format: stereo
    // in 24 bits makes 6 bytes.
    const uint32_t frameBytes = sample_bytes(format) * pcm.channels;
    const uint32_t blockFrames = kBlockBytes / frameBytes;
    std::vector<uint8_t> block(static_cast<size_t>(blockFrames) * frameBytes);
    const uint32_t total = pcm.frames;
    for (uint32_t done = 0; done < total;) {
        if (interrupt_requested()) {
            return interrupted(outPath);
        }
        const uint32_t frames = std::min(blockFrames, total - done);
        uint32_t got = 0;
        const int32_t result = KvAudioStream_Read(stream.get(), block.data(), frames, &got);
        // Getting fewer frames than asked is an error, since the count never asks for more than
        // the document holds.
        if (result != 0 || got != frames) {
            return failure(kExitFailure, outPath,
                           "cannot read the temporary sample file " + document.temp_path() +
                               code_text(result));
        }
        // Goes to the output's current file position, so whatever belongs before the samples must
        // already be written.
        status = out.write(block.data(), static_cast<size_t>(frames) * frameBytes);
        if (!status.ok()) {
            return status;
        }
        done += frames;
        progress.advance(frames);
    }
    return {};
}

} // namespace kalvora
