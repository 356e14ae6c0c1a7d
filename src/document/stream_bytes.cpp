// Byte-level access to a stream's file (header and data alike).
#include <algorithm>
#include <cstddef>
#include <span>

#include "document/stream_internal.h"
#include "platform/files.h"

namespace klv::document {

namespace {

namespace pf = klv::platform;

uint64_t data_end(const AUDIOSTREAM* stream) {
    return frame_offset(stream, stream_length(stream));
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
    const uint32_t frameBytes = stream->fileAttribs.frameBytes;
    const uint32_t wanted = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{frames} * frameBytes, UINT32_MAX / frameBytes * frameBytes));
    const uint32_t saved = stream->bytePosition;
    stream->bytePosition = static_cast<uint32_t>(frame_offset(stream, startFrame));
    uint32_t bytes = 0;
    const int32_t result = KvAudioStream_AbsRead(stream, buffer, wanted, &bytes);
    stream->bytePosition = saved;
    const uint32_t framesRead = bytes / frameBytes;
    if (got != nullptr) {
        *got = framesRead;
    }
    if (result != 0) {
        return result;
    }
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
    if (bytes == 0) {
        return 0;
    }
    for_each_coherent_stream(stream, [](AUDIOSTREAM* s) {
        if (s->view.dirty != 0 && s->view.count != 0) {
            KvAudioStream_Commit(s, 0);
        }
    });
    const int64_t n =
        pf::file_read_at(stream->file, std::span<std::byte>(static_cast<std::byte*>(buffer), bytes),
                         stream->bytePosition);
    if (n < 0) {
        return KVERR_READ;
    }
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
    if (bytes == 0) {
        return 0;
    }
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
    if ((from & KV_SEEK_PHYSICAL) != 0) {
        const int64_t at = physical_seek(stream, delta, from & 0xFF);
        if (at < 0) {
            if (newPosition != nullptr) {
                *newPosition = KV_VIEW_EMPTY;
            }
            return KVERR_WRITE;
        }
        stream->bytePosition = static_cast<uint32_t>(at);
    } else {
        stream->bytePosition =
            logical_seek(stream->bytePosition, static_cast<uint32_t>(data_end(stream)), from,
                         static_cast<uint32_t>(delta));
    }
    if (newPosition != nullptr) {
        *newPosition = stream->bytePosition;
    }
    return 0;
}

} // extern "C"
