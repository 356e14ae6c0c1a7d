// Frame transfers of audio streams: read, write, seek, commit, and the coherence of windows.
#include <algorithm>
#include <cstddef>
#include <span>

#include "document/stream_internal.h"
#include "klv_convert.h"
#include "klv_document.h"
#include "klv_peak.h"
#include "platform/files.h"

namespace klv::document {

namespace {

namespace pf = klv::platform;

// The most one positioned transfer moves, as the system allows it (whole frames are kept).
constexpr uint64_t kMaxTransferBytes = 0x7FFFF000u;

// Rounds the limit down to whole frames: with 6-byte frames it is 2147479548 bytes, not
// 2147479552. A longer request is cut to that, and the caller learns it from the frame count.
// frameBytes must not be 0.
uint64_t transfer_bytes(uint32_t frames, uint32_t frameBytes) {
    const uint64_t limit = kMaxTransferBytes / frameBytes * frameBytes;
    return std::min(uint64_t{frames} * frameBytes, limit);
}

// Both ranges exclude their end, so a window of frames 100 to 149 does not overlap a transfer
// starting at 150. The sums are 64-bit, as first + count can pass the 32-bit range.
bool overlaps(const AUDIOVIEW& view, uint64_t start, uint64_t frames) {
    return view.count != 0 && start < uint64_t{view.first} + view.count &&
           uint64_t{view.first} < start + frames;
}

// Writes back every dirty window that holds frames of start .. start + frames - 1.
void commit_overlapping(AUDIOSTREAM* stream, uint32_t start, uint32_t frames) {
    for_each_coherent_stream(stream, [&](AUDIOSTREAM* s) {
        if (s->view.dirty != 0 && overlaps(s->view, start, frames)) {
            // Writes the whole window, not just the shared frames, and puts that stream's position
            // back afterwards.
            KvAudioStream_Commit(s, 0);
        }
    });
}

// Brings every window holding frames just written (view format data at source) up to date.
void refresh_windows(AUDIOSTREAM* stream, uint32_t start, uint32_t frames,
                     const std::byte* source) {
    if (frames == 0) {
        return;
    }
    // 64-bit, so that a range ending at the top of the frame numbers does not wrap.
    const uint64_t end = uint64_t{start} + frames;
    for_each_coherent_stream(stream, [&](AUDIOSTREAM* s) {
        AUDIOVIEW& view = s->view;
        if (view.buffer == nullptr || !overlaps(view, start, frames)) {
            return;
        }
        const uint64_t viewEnd = uint64_t{view.first} + view.count;
        // The shared part: a window of frames 100 to 149 and a write of 120 to 179 give lo 120 and
        // hi 150. The copy then fills the window from its 21st frame with the first 30 written
        // frames.
        const uint64_t lo = std::max<uint64_t>(start, view.first);
        const uint64_t hi = std::min(end, viewEnd);
        auto* target = static_cast<std::byte*>(view.buffer) + (lo - view.first) * view.frameBytes;
        // Source offsets count in the writing stream's frame size, target offsets in the window's,
        // since the streams may use different view formats.
        KvAudio_CopyData(target, &s->viewAttribs,
                         source + (lo - start) * stream->viewAttribs.frameBytes,
                         &stream->viewAttribs, static_cast<uint32_t>(hi - lo));
        // Dirty is dropped when the write covered the whole window. After a partial overlap the
        // remaining frames may still hold edits the file lacks.
        if (lo == view.first && hi == viewEnd) {
            view.dirty = 0;
        }
    });
}

// Accounts for w frames (file format data at fileData) written at start.
void frames_written(AUDIOSTREAM* stream, uint32_t start, uint32_t w, const void* fileData) {
    // Moves the position first, which is why start comes as its own argument for the peaks.
    stream->position += w;
    // The length grows when the write ends past it; overwriting frames inside the stream leaves it
    // alone.
    if (stream->position > stream_length(stream)) {
        AudioStream_SetLength(stream, stream->position);
    }
    if (stream->pcm != nullptr && w > 0) {
        KvPeak_Update(stream->pcm, fileData, start, w);
    }
}

} // namespace

// Sets the stream's own length and the document's together so that they do not drift apart; a
// stream without a document has just its own.
void AudioStream_SetLength(AUDIOSTREAM* stream, uint32_t frames) {
    stream->length = frames;
    if (stream->pcm != nullptr) {
        KvAudio_SetChannelLength(stream->pcm, frames);
    }
}

} // namespace klv::document

using namespace klv::document;
namespace pf = klv::platform;

extern "C" {

KLVAPI int32_t KvAudioStream_Read(AUDIOSTREAM* stream, void* buffer, uint32_t frames,
                                  uint32_t* got) noexcept {
    if (const int32_t refused = transfer_refused(stream, got, KV_STREAM_WRITE); refused != 0) {
        return refused;
    }
    // Frame positions are 32-bit: no transfer runs past the last one.
    frames = std::min(frames, UINT32_MAX - stream->position);
    if (frames == 0) {
        return 0;
    }
    // Frames come from the file, so edits still waiting in a window must reach it first or the
    // caller would get the old samples.
    commit_overlapping(stream, stream->position, frames);

    const uint32_t fileFrame = stream->fileAttribs.frameBytes;
    auto* out = static_cast<std::byte*>(buffer);
    uint32_t read = 0;
    // Without a conversion buffer the file's bytes go straight into the caller's buffer in a
    // single transfer, which may come back short.
    if (stream->convBuffer == nullptr) {
        const auto bytes = static_cast<size_t>(transfer_bytes(frames, fileFrame));
        const int64_t n = pf::file_read_at(stream->file, std::span<std::byte>(out, bytes),
                                           frame_offset(stream, stream->position));
        if (n < 0) {
            return KVERR_READ;
        }
        // The division drops a partial frame at the end: 10 bytes of 4-byte frames count as 2.
        read = static_cast<uint32_t>(n / fileFrame);
    } else {
        auto* conv = static_cast<std::byte*>(stream->convBuffer);
        const uint32_t viewFrame = stream->viewAttribs.frameBytes;
        const uint32_t channels = stream->viewAttribs.channels;
        // Converts in passes the conversion buffer can hold: 1000 frames with room for 400 take
        // passes of 400, 400 and 200.
        while (read < frames) {
            const uint32_t pass = std::min(frames - read, stream->convFrames);
            const int64_t n =
                pf::file_read_at(stream->file, std::span<std::byte>(conv, size_t{pass} * fileFrame),
                                 frame_offset(stream, stream->position + read));
            if (n < 0) {
                // The position has not moved yet, so a failed read can be repeated from the same
                // place, although earlier passes may have filled part of the buffer.
                return KVERR_READ;
            }
            const auto r = static_cast<uint32_t>(n / fileFrame);
            // The copy routine counts samples, not frames, hence the factor of channels.
            stream->readCopy(out + size_t{read} * viewFrame, conv, r * channels,
                             stream->readScaleRef);
            read += r;
            // A short pass means the file gave no more; what was read so far is still a success.
            if (r < pass) {
                break;
            }
        }
    }
    stream->position += read;
    if (got != nullptr) {
        *got = read;
    }
    return 0;
}

KLVAPI int32_t KvAudioStream_Write(AUDIOSTREAM* stream, const void* buffer, uint32_t frames,
                                   uint32_t* put) noexcept {
    if (const int32_t refused = transfer_refused(stream, put, KV_STREAM_READ); refused != 0) {
        return refused;
    }
    // The request is cut to the room left without an error, so callers must compare put with what
    // they asked for.
    frames = std::min(frames, writable_frames(stream));
    if (frames == 0) {
        return 0;
    }
    // Kept because frames_written advances the position, while offsets and the window refresh need
    // the first frame.
    const uint32_t start = stream->position;
    const uint32_t fileFrame = stream->fileAttribs.frameBytes;
    const auto* in = static_cast<const std::byte*>(buffer);
    int32_t result = 0;
    uint32_t done = 0;
    if (stream->convBuffer == nullptr) {
        const auto bytes = static_cast<size_t>(transfer_bytes(frames, fileFrame));
        const int64_t n = pf::file_write_at(stream->file, std::span<const std::byte>(in, bytes),
                                            frame_offset(stream, start));
        if (n < 0) {
            return KVERR_WRITE;
        }
        done = static_cast<uint32_t>(n / fileFrame);
        frames_written(stream, start, done, in);
    } else {
        auto* conv = static_cast<std::byte*>(stream->convBuffer);
        const uint32_t viewFrame = stream->viewAttribs.frameBytes;
        const uint32_t channels = stream->viewAttribs.channels;
        while (done < frames) {
            const uint32_t pass = std::min(frames - done, stream->convFrames);
            // The caller's data is const, so the conversion goes into the stream's own buffer,
            // which the next pass overwrites.
            stream->writeCopy(conv, in + size_t{done} * viewFrame, pass * channels,
                              stream->writeScaleRef);
            const int64_t n = pf::file_write_at(
                stream->file, std::span<const std::byte>(conv, size_t{pass} * fileFrame),
                frame_offset(stream, start + done));
            if (n < 0) {
                // The passes already written stay accounted for below.
                result = KVERR_WRITE;
                break;
            }
            const auto w = static_cast<uint32_t>(n / fileFrame);
            // Accounted for pass by pass, while conv still holds this pass in file format for the
            // peaks. If a later pass fails, position and length still match what was written.
            frames_written(stream, start + done, w, conv);
            done += w;
            if (w < pass) {
                break;
            }
        }
    }
    // Runs after a failed pass as well, with done rather than frames, so the windows take in just
    // what reached the file.
    refresh_windows(stream, start, done, in);
    if (put != nullptr) {
        *put = done;
    }
    return result;
}

KLVAPI int32_t KvAudioStream_Seek(AUDIOSTREAM* stream, int32_t frames, int32_t origin,
                                  uint32_t* newPosition) noexcept {
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    const auto [offset, from] = seek_request(frames, origin);
    const uint32_t frameBytes = stream->fileAttribs.frameBytes;
    uint32_t position = stream->position;
    int32_t result = 0;
    if ((from & KV_SEEK_PHYSICAL) != 0) {
        // The low byte of the origin picks the starting point. Kind 0 counts from the start of the
        // sample data: data offset 44, frame 10 and 4-byte frames give byte 84.
        const int64_t kind = from & 0xFF;
        if (kind == 0) {
            const int64_t bytes = int64_t{stream->dataOffset} + offset * frameBytes;
            result = physical_seek(stream, bytes, kind) < 0 ? KVERR_WRITE : 0;
            // Set even if the physical seek failed, but that case returns below before the
            // stream's position is touched.
            position = static_cast<uint32_t>(offset);
        } else if (kind <= 2) {
            result = physical_position(stream, offset * frameBytes, kind, stream->dataOffset,
                                       frameBytes, position);
        }
    } else if (const std::optional<uint32_t> at =
                   logical_seek(stream->position, stream_length(stream), from, offset)) {
        position = *at;
    } else {
        // A logical target out of range leaves the position as it was; the caller gets the error
        // together with that unchanged position.
        result = KVERR_RANGE;
    }
    if (result == KVERR_WRITE) {
        // KV_VIEW_EMPTY stands for no position here, so a caller that looks only at newPosition
        // can still tell the failure.
        if (newPosition != nullptr) {
            *newPosition = KV_VIEW_EMPTY;
        }
        return result;
    }
    stream->position = position;
    if (newPosition != nullptr) {
        *newPosition = stream->position;
    }
    return result;
}

KLVAPI int32_t KvAudioStream_Commit(AUDIOSTREAM* stream, uint32_t) noexcept {
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    AUDIOVIEW& view = stream->view;
    if (view.buffer == nullptr || view.dirty == 0) {
        return 0;
    }
    // The write below works at the stream's position, so the caller's own is kept aside and
    // restored.
    const uint32_t saved = stream->position;
    const uint32_t first = view.first;
    const uint32_t count = view.count;
    stream->position = first;
    // Emptied while it is written, so that the write does not copy the data back into it.
    window_empty(view);
    if (count != 0) {
        KvAudioStream_Write(stream, view.buffer, count, nullptr);
    }
    // The buffer still holds these frames, so the window becomes usable again without another
    // read.
    view.first = first;
    view.count = count;
    view.dirty = 0;
    stream->position = saved;
    return 0;
}

} // extern "C"
