// Resizing a stream, copying between streams and opening a second stream on a document.
#include <algorithm>

#include "document/stream_internal.h"
#include "klv_convert.h"
#include "klv_document.h"
#include "klv_peak.h"

namespace klv::document {
namespace {

// Windows must not keep frames a shrink cut off: a later write-back would bring them back.
void trim_windows(AUDIOSTREAM* stream, uint32_t frames) {
    // Windows of the other streams on the same data need the cut as well, since their edits reach
    // the same file.
    for_each_coherent_stream(stream, [&](AUDIOSTREAM* s) {
        AUDIOVIEW& view = s->view;
        if (view.count == 0) {
            return;
        }
        // The whole window lies past the cut. Its pending edits belong to frames that are gone, so
        // the dirty mark goes with them.
        if (view.first >= frames) {
            window_empty(view);
            view.dirty = 0;
        } else if (view.count > frames - view.first) {
            // The window straddles the cut: with first 100, count 50 and frames 120, the count
            // becomes 20. Comparing with frames - first avoids a 32-bit overflow of first + count.
            // The dirty mark stays, as the frames kept may still hold edits.
            view.count = frames - view.first;
        }
    });
}

int32_t shrink(AUDIOSTREAM* stream, uint32_t frames) {
    if (stream->position < frames) {
        stream->position = frames;
    }
    // Must come before the read and write below: the read commits dirty windows it overlaps in
    // full, and a window reaching past the cut would lengthen the stream again.
    trim_windows(stream, frames);
    AudioStream_SetLength(stream, frames);
    PCM* pcm = stream->pcm;
    if (pcm == nullptr) {
        return 0;
    }
    KvPeak_SetSize(pcm, frames);
    // With no frames left, or peaks that are not current anyway, there is no last element to bring
    // up to date.
    if (frames == 0 || KvPeak_IsPeakDataCurrent(pcm) == 0) {
        return 0;
    }
    const int32_t cells = KvPeak_GetCellsPerElement(pcm);
    if (cells <= 0) {
        return 0;
    }
    // Rewriting the last frames makes the peak code recompute the last element.
    const uint32_t n = std::min(static_cast<uint32_t>(cells), frames);
    // The new length already stands at this point, so a missing buffer merely skips the peak
    // refresh and the call still succeeds.
    void* buffer = KvAudioStream_GetBuffer(stream, n);
    if (buffer == nullptr) {
        return 0;
    }
    // Read and write both start at the stream's position and advance it, so it is kept here and
    // set anew before each of them.
    const uint32_t saved = stream->position;
    // With 256 cells per element and 1000 frames left, frames 744 to 999 are rewritten.
    stream->position = frames - n;
    uint32_t got = 0;
    // The write takes got rather than n, so a short read puts back just the frames that were
    // really read.
    if (KvAudioStream_Read(stream, buffer, n, &got) == 0) {
        stream->position = frames - n;
        KvAudioStream_Write(stream, buffer, got, nullptr);
    }
    stream->position = saved;
    KvAudioStream_ReleaseBuffer(stream, buffer);
    return 0;
}

// Appends silence from the old end in pieces of one stream buffer. Growing from 1000 to 2500
// frames with a piece of 1024 writes 1024 frames and then 476. The write itself moves the position
// and raises the length, which is what ends the loop.
int32_t grow(AUDIOSTREAM* stream, uint32_t frames) {
    const uint32_t piece = stream->framesPerBuffer;
    void* silence = KvAudioStream_GetBuffer(stream, piece);
    if (silence == nullptr) {
        return KVERR_NOMEM;
    }
    // The silence is in view format because the write converts from view to file format.
    KvAudio_FillSilence(&stream->viewAttribs, silence, piece);
    const uint32_t saved = stream->position;
    stream->position = stream_length(stream);
    int32_t result = 0;
    while (stream->position < frames) {
        const uint32_t want = std::min(frames - stream->position, piece);
        uint32_t put = 0;
        result = KvAudioStream_Write(stream, silence, want, &put);
        // Stopping on a short write keeps the loop from spinning when no more frames are accepted.
        // Frames written so far stay counted in the length.
        if (result != 0 || put < want) {
            break;
        }
    }
    stream->position = saved;
    KvAudioStream_ReleaseBuffer(stream, silence);
    return result;
}

} // namespace
} // namespace klv::document

using namespace klv::document;

extern "C" {

KLVAPI int32_t KvAudioStream_SetSize(AUDIOSTREAM* stream, uint32_t frames) noexcept {
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    if (stream_access(stream) == KV_STREAM_READ) {
        return KVERR_ACCESS;
    }
    const uint32_t length = stream_length(stream);
    if (frames == length) {
        return 0;
    }
    // Tested before either path runs, so a refused size leaves the file, the windows and the
    // length as they were.
    if (frames > length_limit(stream)) {
        return KVERR_RANGE;
    }
    return frames < length ? shrink(stream, frames) : grow(stream, frames);
}

KLVAPI int32_t KvAudioStream_CopyTo(AUDIOSTREAM* source, AUDIOSTREAM* destination, uint32_t frames,
                                    uint32_t* got, uint32_t* put) noexcept {
    if (got != nullptr) {
        *got = 0;
    }
    if (put != nullptr) {
        *put = 0;
    }
    if (source == nullptr || destination == nullptr) {
        return KVERR_WRITE;
    }
    // Channel counts have to match; other format differences are left to KvAudio_CopyData.
    if (source->viewAttribs.channels != destination->viewAttribs.channels) {
        return KVERR_UNSUPPORTED;
    }
    if (frames == 0) {
        return 0;
    }
    // Holds the frames in the destination's view format, and must go back through the destination,
    // just as staging goes back through the source.
    void* target = KvAudioStream_GetBuffer(destination, frames);
    if (target == nullptr) {
        return KVERR_NOMEM;
    }
    uint32_t read = 0;
    uint32_t written = 0;
    int32_t readResult = 0;
    int32_t writeResult = 0;
    // Frames the destination cannot take whole are not copied at all: the source is put back.
    const uint32_t sourceStart = source->position;
    // Judges the frames really read, not those asked for: a request for 1000 that finds 200 before
    // the source ends needs room for 200. On refusal read drops to 0, so the caller's got reports
    // nothing taken.
    auto fits = [&] {
        if (read <= writable_frames(destination)) {
            return true;
        }
        source->position = sourceStart;
        read = 0;
        readResult = KVERR_RANGE;
        return false;
    };
    // Equal formats need one buffer: the source reads straight into what the destination writes.
    // Otherwise the frames pass through staging and are converted.
    if (KvAudio_IsDataFormatEqual(&source->viewAttribs, &destination->viewAttribs) != 0) {
        readResult = KvAudioStream_Read(source, target, frames, &read);
        if (readResult == 0 && fits()) {
            writeResult = KvAudioStream_Write(destination, target, read, &written);
        }
    } else {
        void* staging = KvAudioStream_GetBuffer(source, frames);
        if (staging == nullptr) {
            KvAudioStream_ReleaseBuffer(destination, target);
            return KVERR_NOMEM;
        }
        readResult = KvAudioStream_Read(source, staging, frames, &read);
        if (readResult == 0 && fits()) {
            writeResult = KvAudio_CopyData(target, &destination->viewAttribs, staging,
                                           &source->viewAttribs, read);
            if (writeResult == 0) {
                writeResult = KvAudioStream_Write(destination, target, read, &written);
            }
        }
        KvAudioStream_ReleaseBuffer(source, staging);
    }
    KvAudioStream_ReleaseBuffer(destination, target);
    if (got != nullptr) {
        *got = read;
    }
    if (put != nullptr) {
        *put = written;
    }
    // A read error wins over a write error. After a failed write the source stays past the frames
    // it read, and got and put show the difference.
    return readResult != 0 ? readResult : writeResult;
}

KLVAPI int32_t KvAudioStream_Clone(AUDIOSTREAM* stream, uint32_t viewBits, uint32_t viewFlags,
                                   uint32_t viewMode, AUDIOSTREAM** out) noexcept {
    if (out == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    *out = nullptr;
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    if (stream->pcm == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    // The clone shares the document's file: it must never create (truncate) it again.
    const int32_t result = KvAudioStream_Open(out, stream->pcm, viewBits, viewFlags, viewMode,
                                              stream->mode & ~KV_STREAM_CREATE);
    // The new stream starts where the old one stands; from then on each keeps its own position.
    if (result == 0) {
        (*out)->position = stream->position;
    }
    return result;
}

} // extern "C"
