// Byte-level access to a stream's file (header and data alike).
#include <algorithm>
#include <cstddef>
#include <span>

#include "document/stream_internal.h"
#include "platform/files.h"

namespace klv::document {

namespace {

namespace pf = klv::platform;

// Moves bytes between the caller and a stream's file without sample conversion. Sample windows can
// hold data the file does not have yet, so reads first write back the dirty ones, and writes
// commit and empty every filled one. The Abs calls start at the stream's 32-bit byte position and
// advance it by what was moved, while PcmReadRawFrames works from a 64-bit frame offset and leaves
// that position alone.
uint64_t data_end(const AUDIOSTREAM* stream) {
    return frame_offset(stream, stream_length(stream));
}

// Bytes a transfer at the byte position may move: the position stays 32-bit.
uint32_t byte_room(const AUDIOSTREAM* stream, uint32_t bytes) {
    // At position 0xFFFFFFF0, for example, at most 15 bytes may move.
    return std::min(bytes, UINT32_MAX - stream->bytePosition);
}

// Reads bytes at a file offset after writing back every dirty window of the stream's
// coherence group. Returns the bytes read, or -1 when the read fails.
int64_t read_bytes_at(AUDIOSTREAM* stream, void* buffer, uint32_t bytes, uint64_t offset) {
    for_each_coherent_stream(stream, [](AUDIOSTREAM* s) {
        if (s->view.dirty != 0 && s->view.count != 0) {
            KvAudioStream_Commit(s, 0);
        }
    });
    return pf::file_read_at(stream->file,
                            std::span<std::byte>(static_cast<std::byte*>(buffer), bytes), offset);
}

} // namespace

int32_t PcmReadRawFrames(PCM* pcm, void* buffer, uint32_t startFrame, uint32_t frames,
                         uint32_t* got) {
    if (got != nullptr) {
        *got = 0;
    }
    AUDIOSTREAM* stream = pcm != nullptr ? pcm->streams : nullptr;
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    // Read at the frame's 64-bit offset: the stream's byte position is left as it is.
    const uint32_t frameBytes = stream->fileAttribs.frameBytes;
    // The cap is the largest whole number of frames that 32 bits can count in bytes: 4294967292
    // for 4-byte frames. A request above it ends as a short read.
    const auto wanted = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{frames} * frameBytes, UINT32_MAX / frameBytes * frameBytes));
    const int64_t n =
        wanted != 0 ? read_bytes_at(stream, buffer, wanted, frame_offset(stream, startFrame)) : 0;
    if (n < 0) {
        return KVERR_READ;
    }
    // A frame read only in part is not counted: 10 bytes of 4-byte frames make 2.
    const auto framesRead = static_cast<uint32_t>(n / frameBytes);
    if (got != nullptr) {
        *got = framesRead;
    }
    // A short read is an error here, but got already tells how many whole frames arrived.
    return framesRead < frames ? KVERR_READ : 0;
}

} // namespace klv::document

using namespace klv::document;
namespace pf = klv::platform;

extern "C" {

KLVAPI int32_t KvAudioStream_AbsRead(AUDIOSTREAM* stream, void* buffer, uint32_t bytes,
                                     uint32_t* got) noexcept {
    if (got != nullptr) {
        *got = 0;
    }
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    bytes = byte_room(stream, bytes);
    // A stream at the last 32-bit position moves nothing and still returns 0, with a count of 0.
    if (bytes == 0) {
        return 0;
    }
    const int64_t n = read_bytes_at(stream, buffer, bytes, stream->bytePosition);
    if (n < 0) {
        return KVERR_READ;
    }
    // Advances by the bytes really read, so a short read near the end of the file leaves the
    // position just behind them.
    stream->bytePosition += static_cast<uint32_t>(n);
    if (got != nullptr) {
        *got = static_cast<uint32_t>(n);
    }
    return 0;
}

KLVAPI int32_t KvAudioStream_AbsWrite(AUDIOSTREAM* stream, const void* buffer, uint32_t bytes,
                                      uint32_t* put) noexcept {
    if (const int32_t refused = transfer_refused(stream, put, KV_STREAM_READ); refused != 0) {
        return refused;
    }
    bytes = byte_room(stream, bytes);
    if (bytes == 0) {
        return 0;
    }
    // This must come before the file write. A window committed later would put its older samples
    // over the new bytes, and one left filled would go on showing the old data.
    for_each_coherent_stream(stream, [](AUDIOSTREAM* s) {
        if (s->view.count != 0) {
            KvAudioStream_Commit(s, 0);
            window_empty(s->view);
        }
    });
    const int64_t n = pf::file_write_at(
        stream->file, std::span<const std::byte>(static_cast<const std::byte*>(buffer), bytes),
        stream->bytePosition);
    if (n < 0) {
        return KVERR_WRITE;
    }
    stream->bytePosition += static_cast<uint32_t>(n);
    // Writing behind the data makes the stream longer, counted in whole frames. With data at
    // offset 44 and 4-byte frames, a write ending at 1050 gives (1050 - 44) / 4 = 251 frames. The
    // data end is never below dataOffset, so the subtraction cannot wrap.
    if (stream->bytePosition > data_end(stream)) {
        AudioStream_SetLength(stream, (stream->bytePosition - stream->dataOffset) /
                                          stream->fileAttribs.frameBytes);
    }
    if (put != nullptr) {
        *put = static_cast<uint32_t>(n);
    }
    return 0;
}

KLVAPI int32_t KvAudioStream_AbsSeek(AUDIOSTREAM* stream, int32_t offset, int32_t origin,
                                     uint32_t* newPosition) noexcept {
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    const auto [delta, from] = seek_request(offset, origin);
    uint32_t position = stream->bytePosition;
    int32_t result = 0;
    if ((from & KV_SEEK_PHYSICAL) != 0) {
        // Base 0 and unit 1 make the file offset itself the byte position, header included.
        result = physical_position(stream, delta, from & 0xFF, 0, 1, position);
    } else if (const std::optional<uint32_t> at =
                   logical_seek(stream->bytePosition, data_end(stream), from, delta)) {
        position = *at;
    } else {
        result = KVERR_RANGE;
    }
    // A failed file seek leaves the byte position alone and reports KV_VIEW_EMPTY. A range error
    // goes on below instead, where the unchanged position is reported along with the code.
    if (result == KVERR_WRITE) {
        if (newPosition != nullptr) {
            *newPosition = KV_VIEW_EMPTY;
        }
        return result;
    }
    stream->bytePosition = position;
    if (newPosition != nullptr) {
        *newPosition = stream->bytePosition;
    }
    return result;
}

} // extern "C"
