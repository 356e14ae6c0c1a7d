// Stream queries: length, list, metrics, window and attributes; calls this kernel does not offer.
#include "document/filled_record.h"
#include "document/stream_internal.h"

using namespace klv::document;

extern "C" {

// A null stream gives 0, the same answer as an empty one, so the caller cannot tell the two apart
// here.
KLVAPI uint32_t KvAudioStream_GetLength(const AUDIOSTREAM* stream) noexcept {
    return stream != nullptr ? stream_length(stream) : 0;
}

// Returns the head of the document's chain of streams, which need not be the stream passed in; the
// chain goes on through next. A stream without a document gives null.
KLVAPI AUDIOSTREAM* KvAudioStream_GetList(const AUDIOSTREAM* stream) noexcept {
    return (stream != nullptr && stream->pcm != nullptr) ? stream->pcm->streams : nullptr;
}

// A null stream and an unknown index both give 0, which is also a legal value for several metrics,
// so 0 does not prove that the metric exists.
KLVAPI uint32_t KvAudioStream_GetMetric(const AUDIOSTREAM* stream, uint32_t index) noexcept {
    if (stream == nullptr) {
        return 0;
    }
    // The file record describes frames as stored, the view record frames as the caller gets them;
    // the two can differ when a stream converts.
    const AUDIOATTRIBS& file = stream->fileAttribs;
    const AUDIOATTRIBS& view = stream->viewAttribs;
    switch (index) {
    case KV_METRIC_VIEW_FRAME_BYTES:
        return view.frameBytes;
    case KV_METRIC_FRAMES_PER_BUFFER:
        return stream->framesPerBuffer;
    case KV_METRIC_LENGTH:
        return stream_length(stream);
    case KV_METRIC_FILE_FLAGS:
        return file.flags;
    case KV_METRIC_FILE_RATE:
        return file.rate;
    case KV_METRIC_FILE_BITS:
        return file.bits;
    case KV_METRIC_FILE_CHANNELS:
        return file.channels;
    case KV_METRIC_VIEW_FLAGS:
        return view.flags;
    case KV_METRIC_VIEW_RATE:
        return view.rate;
    case KV_METRIC_VIEW_BITS:
        return view.bits;
    case KV_METRIC_VIEW_CHANNELS:
        return view.channels;
    default:
        return 0;
    }
}

// The result is cleared before the checks, so a refusal leaves null behind. On success it points
// into the stream itself, not at a copy, and must not outlive the stream. With a null out the call
// merely tells whether the stream has a window buffer.
KLVAPI int32_t KvAudioStream_GetView(AUDIOSTREAM* stream, AUDIOVIEW** out) noexcept {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    if (stream->view.buffer == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    if (out != nullptr) {
        *out = &stream->view;
    }
    return 0;
}

// Hands out the view format, not the file format; size is the room the caller states for its
// record.
KLVAPI int32_t KvAudioStream_GetAttribs(const AUDIOSTREAM* stream, AUDIOATTRIBS* record,
                                        uint32_t size) noexcept {
    if (stream == nullptr || record == nullptr) {
        return KVERR_WRITE;
    }
    copy_filled(record, stream->viewAttribs, size);
    return 0;
}

// Refused without a look at the arguments, so even a null stream gets this code rather than
// KVERR_WRITE.
KLVAPI int32_t KvAudioStream_Insert(AUDIOSTREAM*, uint32_t, uint32_t, uint32_t) noexcept {
    return KVERR_UNSUPPORTED;
}

KLVAPI int32_t KvAudioStream_Delete(AUDIOSTREAM*, uint32_t, uint32_t) noexcept {
    return KVERR_UNSUPPORTED;
}

KLVAPI int32_t KvAudioStream_Revert(AUDIOSTREAM*) noexcept {
    return KVERR_UNSUPPORTED;
}

KLVAPI int32_t KvAudioStream_LockRegion(AUDIOSTREAM*, uint32_t, uint32_t, uint32_t) noexcept {
    return KVERR_UNSUPPORTED;
}

KLVAPI int32_t KvAudioStream_UnlockRegion(AUDIOSTREAM*, uint32_t, uint32_t, uint32_t) noexcept {
    return KVERR_UNSUPPORTED;
}

KLVAPI int32_t KvAudioStream_Stat(AUDIOSTREAM*, void*, uint32_t) noexcept {
    return KVERR_UNSUPPORTED;
}

} // extern "C"
