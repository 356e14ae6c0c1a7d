// Opening and closing audio streams.
#include <algorithm>
#include <cstring>
#include <span>

#include "document/convert_kernels.h"
#include "document/sample_cache_window.h"
#include "document/stream_internal.h"
#include "klv_cache.h"
#include "klv_document.h"
#include "platform/files.h"
#include "platform/heap.h"

namespace klv::document {

int32_t g_flushRunning = 0;

namespace {

namespace pf = klv::platform;

// Writes a dirty document cache back, unless a write-back is already running. Returns 0, or the
// write-back's failure when it could not open its stream (the cache then stays dirty).
int32_t flush_document_cache(PCM* pcm) {
    if (pcm->cacheDirty == 0 || g_flushRunning != 0) {
        return 0;
    }
    ++g_flushRunning;
    const int32_t result = FlushBuffer(pcm);
    --g_flushRunning;
    return pcm->cacheDirty != 0 ? result : 0;
}

void unlink_stream(AUDIOSTREAM* stream) {
    for (AUDIOSTREAM** link = &stream->pcm->streams; *link != nullptr; link = &(*link)->next) {
        if (*link == stream) {
            *link = stream->next;
            break;
        }
    }
    stream->next = nullptr;
}

// Releases everything the stream holds; also used for records whose open failed part-way.
void close_stream(AUDIOSTREAM* stream) {
    for (void*& buffer : stream->buffers) {
        pf::global_free_locked(buffer);
        buffer = nullptr;
    }
    KvAudioStream_Commit(stream, 0);

    bool deleteFile = (stream->mode & KV_STREAM_DELETE) != 0;
    if (stream->file != pf::kNoFile) {
        pf::file_close(stream->file);
        stream->file = pf::kNoFile;
    } else {
        deleteFile = false;
    }
    pf::global_free_locked(stream->convBuffer);
    stream->convBuffer = nullptr;
    pf::global_free_locked(stream->view.buffer);
    stream->view.buffer = nullptr;

    if (PCM* pcm = stream->pcm; pcm != nullptr) {
        unlink_stream(stream);
        // The cache window is emptied below; samples still waiting in it go to the file first.
        if (!(deleteFile && pcm->streams == nullptr)) {
            flush_document_cache(pcm);
        }
        cache_window_clear(document_cache(pcm));
        pcm->cacheDirty = 0;
        if (pcm->streams != nullptr) {
            deleteFile = false;
        }
    }
    if (deleteFile) {
        pf::file_delete(stream->path);
    }
    pf::global_free_locked(stream);
}

// Every buffer of a stream holds at least one whole frame; a frame size that overflows 32 bits or
// exceeds a block would leave passes of 0 frames and windows that cannot hold a frame.
bool frame_fits(const AUDIOATTRIBS& attribs) {
    const uint64_t bytes = uint64_t{attribs.sampleBytes} * attribs.channels;
    return bytes != 0 && bytes <= KV_STREAM_BUFFER_BYTES;
}

int32_t fail(AUDIOSTREAM* stream, int32_t code) {
    close_stream(stream);
    return code;
}

// Opens or creates the stream's file. Returns 0 or the open's failure code.
int32_t open_file(AUDIOSTREAM* stream) {
    if ((stream->mode & KV_STREAM_CREATE) == 0) {
        stream->file = pf::file_open(stream->path, stream->mode & 0xFFFFu);
        return stream->file == pf::kNoFile ? KVERR_OPEN : 0;
    }
    if (stream_access(stream) == KV_STREAM_READ) {
        return KVERR_OPEN;
    }
    stream->file = pf::file_create(stream->path);
    if (stream->file == pf::kNoFile) {
        return KVERR_OPEN;
    }
    if (stream->dataOffset != 0) {
        pf::MemPtr<std::byte> zeros = pf::mem_make<std::byte>(stream->dataOffset);
        if (!zeros) {
            return KVERR_NOMEM;
        }
        const std::span<const std::byte> block(zeros.get(), stream->dataOffset);
        if (pf::file_write_at(stream->file, block, 0) != int64_t{stream->dataOffset}) {
            return KVERR_NOMEM;
        }
    }
    return 0;
}

// Reads convert file to view data, writes view to file data; each is given its factor's
// address only when one applies.
void set_scale(AUDIOSTREAM* stream) {
    stream->readScaleRef =
        scale_factor(stream->viewAttribs, stream->fileAttribs, &stream->readScale)
            ? &stream->readScale
            : nullptr;
    stream->writeScaleRef =
        scale_factor(stream->fileAttribs, stream->viewAttribs, &stream->writeScale)
            ? &stream->writeScale
            : nullptr;
}

} // namespace
} // namespace klv::document

using namespace klv::document;
namespace pf = klv::platform;

extern "C" {

KLVAPI int32_t KvAudioStream_OpenFile(AUDIOSTREAM** out, const char* path, uint32_t dataOffset,
                                      uint32_t frames, const AUDIOATTRIBS* fileAttribs,
                                      uint32_t viewBits, uint32_t viewFlags, uint32_t viewMode,
                                      uint32_t mode) noexcept {
    if (out == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    *out = nullptr;
    if (fileAttribs == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    auto* stream = static_cast<AUDIOSTREAM*>(pf::global_alloc_locked(sizeof(AUDIOSTREAM)));
    if (stream == nullptr) {
        return KVERR_NOMEM;
    }
    *stream = AUDIOSTREAM{};
    if (path != nullptr) {
        std::strncpy(stream->path, path, sizeof(stream->path) - 1);
    }
    stream->mode = mode;
    stream->viewMode = viewMode;
    stream->dataOffset = dataOffset;
    stream->length = frames;
    stream->file = pf::kNoFile;
    window_empty(stream->view);

    // A path cut to fit would name another file.
    if (path == nullptr || std::strlen(path) >= sizeof(stream->path)) {
        return fail(stream, KVERR_OPEN);
    }
    if (const int32_t opened = open_file(stream); opened != 0) {
        return fail(stream, opened);
    }

    // The caller's byte counts are recomputed so that they always match bits and channels.
    const AUDIOATTRIBS& source = *fileAttribs;
    KvAudio_InitAttribs(&stream->fileAttribs, sizeof(AUDIOATTRIBS), source.kind, source.flags,
                        source.rate, source.bits, source.channels);
    const uint32_t bits =
        (viewBits == 0 && (viewFlags & KV_FLAG_SCALEDFLOAT) == 0) ? source.bits : viewBits;
    KvAudio_InitAttribs(&stream->viewAttribs, sizeof(AUDIOATTRIBS), 0, viewFlags, source.rate, bits,
                        source.channels);
    const AUDIOATTRIBS& view = stream->viewAttribs;

    stream->readCopy = KvAudio_GetCopyFunction(&stream->viewAttribs, &stream->fileAttribs);
    stream->writeCopy = KvAudio_GetCopyFunction(&stream->fileAttribs, &stream->viewAttribs);
    if (stream->readCopy == nullptr || stream->writeCopy == nullptr || !frame_fits(view) ||
        !frame_fits(stream->fileAttribs)) {
        return fail(stream, KVERR_UNSUPPORTED);
    }
    stream->bufferBytes = KV_STREAM_BUFFER_BYTES;
    stream->framesPerBuffer = KV_STREAM_BUFFER_BYTES / view.frameBytes;
    set_scale(stream);

    if (KvAudio_IsDataFormatEqual(&stream->viewAttribs, &stream->fileAttribs) == 0) {
        stream->convFrames = KV_STREAM_BUFFER_BYTES / stream->fileAttribs.frameBytes;
        stream->convBuffer = pf::global_alloc_locked(KV_STREAM_BUFFER_BYTES);
        if (stream->convBuffer == nullptr) {
            return fail(stream, KVERR_NOMEM);
        }
    }
    if ((viewMode & 0xFFu) != KV_VIEW_NONE) {
        stream->windowFrames = KV_STREAM_BUFFER_BYTES / view.frameBytes;
        stream->view.flags = view.flags;
        stream->view.channels = view.channels;
        stream->view.bits = view.bits;
        stream->view.sampleBytes = view.sampleBytes;
        stream->view.frameBytes = view.frameBytes;
        stream->view.buffer = pf::global_alloc_locked(KV_STREAM_BUFFER_BYTES);
        if (stream->view.buffer == nullptr) {
            return fail(stream, KVERR_NOMEM);
        }
    }
    *out = stream;
    return 0;
}

KLVAPI int32_t KvAudioStream_Open(AUDIOSTREAM** out, PCM* pcm, uint32_t viewBits,
                                  uint32_t viewFlags, uint32_t viewMode, uint32_t mode) noexcept {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (pcm == nullptr || out == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    // A stream must not see the file without the samples still waiting in the cache.
    if (const int32_t flushed = flush_document_cache(pcm); flushed != 0) {
        return flushed;
    }
    AUDIOATTRIBS working{};
    KvAudio_GetAttribs(pcm, &working, sizeof(working), 1);
    const int32_t result = KvAudioStream_OpenFile(out, pcm->tempPath, pcm->dataOffset, pcm->frames,
                                                  &working, viewBits, viewFlags, viewMode, mode);
    if (result == 0) {
        AUDIOSTREAM* stream = *out;
        stream->pcm = pcm;
        stream->next = pcm->streams;
        pcm->streams = stream;
    }
    return result;
}

KLVAPI int32_t KvAudioStream_OpenBuffers(AUDIOSTREAM** out, PCM* pcm, uint32_t viewBits,
                                         uint32_t viewFlags, uint32_t viewMode, uint32_t mode,
                                         void** buffers, uint32_t count, uint32_t frames) noexcept {
    const int32_t result = KvAudioStream_Open(out, pcm, viewBits, viewFlags, viewMode, mode);
    if (result != 0 || buffers == nullptr || count == 0) {
        return result;
    }
    AUDIOSTREAM* stream = *out;
    const uint32_t each = frames != 0 ? frames : stream->framesPerBuffer;
    for (uint32_t i = 0; i < count; ++i) {
        buffers[i] = KvAudioStream_GetBuffer(stream, each);
        if (buffers[i] == nullptr) {
            std::fill(buffers, buffers + i, nullptr);
            KvAudioStream_Close(stream);
            *out = nullptr;
            return KVERR_NOMEM;
        }
    }
    return 0;
}

KLVAPI int32_t KvAudioStream_Close(AUDIOSTREAM* stream) noexcept {
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    close_stream(stream);
    return 0;
}

} // extern "C"
