// Single-sample and single-frame access through sample windows.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "document/stream_internal.h"
#include "klv_convert.h"
#include "klv_document.h"

namespace klv::document {

namespace {

// The window holding frame: the stream's own when it holds it, else as AudioStream_LoadView.
int32_t find_window(AUDIOSTREAM* stream, uint32_t frame, AUDIOVIEW** view) {
    // Trying the stream's own window first spares runs of nearby samples the walk over the
    // document's other streams.
    if (window_holds(stream->view, frame)) {
        *view = &stream->view;
        return 0;
    }
    return AudioStream_LoadView(stream, frame, view);
}

// Builds a format record from what the window knows of its format, so that the format functions
// can compare and convert its frames.
AUDIOATTRIBS attribs_of(const AUDIOVIEW& view) {
    AUDIOATTRIBS attribs{};
    KvAudio_InitAttribs(&attribs, sizeof(attribs), 0, view.flags, 0, view.bits, view.channels);
    return attribs;
}

// Unsigned 8-bit samples rest at the middle of their range, 128; the other formats rest at 0.
int32_t silence_of(const AUDIOATTRIBS& view) {
    return (view.bits == 8 && (view.flags & KV_FLAG_UNSIGNED8) != 0) ? 128 : 0;
}

// The frame must lie in the window, as an earlier one would wrap the subtraction. With first 100
// and 4-byte frames, frame 103 starts at byte 12.
std::byte* frame_in(const AUDIOVIEW& view, uint32_t frame) {
    return static_cast<std::byte*>(view.buffer) + size_t{frame - view.first} * view.frameBytes;
}

// Finds the sample (frame, channel) of a window. Returns 0 or a result code.
int32_t locate_sample(AUDIOSTREAM* stream, uint32_t frame, uint32_t channel, AUDIOVIEW** view,
                      std::byte** sample) {
    // Checked ahead of the search so that a bad channel does not cost a commit and a reload of the
    // window.
    if (stream->view.buffer != nullptr && channel >= stream->view.channels) {
        return KVERR_UNSUPPORTED;
    }
    if (const int32_t result = find_window(stream, frame, view); result != 0) {
        return result;
    }
    // Checked again because the window found may belong to another stream, whose channel count can
    // be smaller.
    if (channel >= (*view)->channels) {
        return KVERR_UNSUPPORTED;
    }
    *sample = frame_in(**view, frame) + size_t{channel} * (*view)->sampleBytes;
    return 0;
}

int32_t decode(const AUDIOVIEW& view, const std::byte* p) {
    if (view.bits < 9) {
        // Byte 0xFF reads as 255 in an unsigned window and as -1 in a signed one.
        const auto byte = std::to_integer<uint8_t>(p[0]);
        return (view.flags & KV_FLAG_UNSIGNED8) != 0 ? int32_t{byte}
                                                     : int32_t{static_cast<int8_t>(byte)};
    }
    if (view.bits <= 16) {
        int16_t value = 0;
        // Copied bytewise because nothing here ensures that the sample is aligned for its type.
        std::memcpy(&value, p, sizeof(value));
        return value;
    }
    if (view.bits <= 24 && (view.flags & KV_FLAG_PACKED24) != 0) {
        const uint32_t raw = std::to_integer<uint32_t>(p[0]) |
                             (std::to_integer<uint32_t>(p[1]) << 8) |
                             (std::to_integer<uint32_t>(p[2]) << 16);
        // Shifting up and back down extends the sign of bit 23: raw 0xFFFFFE becomes 0xFFFFFE00
        // and then -2.
        return static_cast<int32_t>(raw << 8) >> 8;
    }
    // Samples of more than 16 bits that are not packed take four bytes and are read whole.
    int32_t value = 0;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// Keeps the low bytes of the value and does not clamp: 40000 stored in 16 bits reads back as
// -25536. Callers must pass values in the window's range.
void encode(const AUDIOVIEW& view, std::byte* p, int32_t value) {
    const auto raw = static_cast<uint32_t>(value);
    size_t bytes = 4;
    if (view.bits < 9) {
        bytes = 1;
    } else if (view.bits <= 16) {
        bytes = 2;
    } else if (view.bits <= 24 && (view.flags & KV_FLAG_PACKED24) != 0) {
        bytes = 3;
    }
    for (size_t i = 0; i < bytes; ++i) {
        // Low byte first, the order in which decode joins the bytes of a packed 24-bit sample.
        p[i] = static_cast<std::byte>(raw >> (8 * i));
    }
}

} // namespace

// Finds or loads a window for the frame. A window of another stream that holds it is shared;
// otherwise the stream's own is placed by its view mode, cut to the free gap between the other
// windows, and filled from the file. A load leaves the stream's position after the frames read.
int32_t AudioStream_LoadView(AUDIOSTREAM* stream, uint32_t frame, AUDIOVIEW** view) {
    AUDIOVIEW& own = stream->view;
    if (own.buffer == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    const uint32_t length = stream_length(stream);
    if (frame >= length) {
        return KVERR_RANGE;
    }
    // Bounds of the gap around the frame, both inclusive. If other windows hold 0 to 99 and 200 to
    // 299, frame 150 gives low 100 and high 199.
    uint64_t low = 0;
    uint64_t high = length - 1;
    if (stream->pcm != nullptr) {
        for (AUDIOSTREAM* s = stream->pcm->streams; s != nullptr; s = s->next) {
            if (s == stream || s->view.count == 0) {
                continue;
            }
            // Sharing the window keeps one copy of the frame, so an edit made through one stream
            // is seen by the other.
            if (window_holds(s->view, frame)) {
                *view = &s->view;
                return 0;
            }
            const uint64_t after = uint64_t{s->view.first} + s->view.count;
            if (after <= frame) {
                low = std::max(low, after);
            } else if (s->view.first > frame) {
                high = std::min<uint64_t>(high, s->view.first - 1);
            }
        }
    }
    const uint64_t w = stream->windowFrames;
    uint64_t start = 0;
    switch (stream->viewMode & 0xFFu) {
    case KV_VIEW_START:
        start = frame;
        break;
    case KV_VIEW_END:
        // The frame becomes the window's last: frame 1000 with a window of 256 starts at 745. Near
        // the beginning the start stops at 0.
        start = frame < w ? 0 : frame - w + 1;
        break;
    default: {
        // A window of one frame has no half to centre by: it holds just the frame.
        const uint64_t half = std::max<uint64_t>(w / 2, 1);
        // Frame 1000 with a window of 256 gives half 128 and start 873, so the window runs from
        // 873 to 1128.
        start = frame < half ? 0 : frame - half + 1;
        break;
    }
    }
    // The end is worked out before the start is raised to low. Raising it first would slide the
    // window on instead of shortening it: 873 to 1128 with low 900 becomes 900 to 1128.
    const uint64_t end = std::min(start + w - 1, high);
    start = std::max(start, low);
    const auto n = static_cast<uint32_t>(end - start + 1);

    // Pending edits live in the buffer that the read below overwrites, so they go to the file
    // first.
    KvAudioStream_Commit(stream, 0);
    // Emptied first: a failed read must not leave old frame numbers over new bytes.
    window_empty(own);
    stream->position = static_cast<uint32_t>(start);
    uint32_t got = 0;
    if (const int32_t result = KvAudioStream_Read(stream, own.buffer, n, &got); result != 0) {
        return result;
    }
    // A read can succeed with no frames at all; without this test the caller would be given an
    // empty window.
    if (got == 0) {
        return KVERR_READ;
    }
    // Set after the read, from got, so the window claims no more frames than its buffer received.
    own.first = static_cast<uint32_t>(start);
    own.count = got;
    *view = &own;
    return 0;
}

} // namespace klv::document

using namespace klv::document;

extern "C" {

KLVAPI int32_t KvAudioStream_GetSample_X(AUDIOSTREAM* stream, uint32_t frame, uint32_t channel,
                                         int32_t* error) noexcept {
    if (stream == nullptr) {
        if (error != nullptr) {
            *error = KVERR_WRITE;
        }
        return 0;
    }
    AUDIOVIEW* view = nullptr;
    std::byte* sample = nullptr;
    const int32_t result = locate_sample(stream, frame, channel, &view, &sample);
    if (error != nullptr) {
        *error = result;
    }
    // On failure the caller gets the silence of its own view format, so a caller that passes no
    // error pointer still has a usable value.
    return result != 0 ? silence_of(stream->viewAttribs) : decode(*view, sample);
}

KLVAPI int32_t KvAudioStream_SetSample_X(AUDIOSTREAM* stream, uint32_t frame, uint32_t channel,
                                         int32_t value) noexcept {
    if (stream == nullptr) {
        return KVERR_WRITE;
    }
    AUDIOVIEW* view = nullptr;
    std::byte* sample = nullptr;
    if (const int32_t result = locate_sample(stream, frame, channel, &view, &sample); result != 0) {
        return result;
    }
    encode(*view, sample, value);
    // The edit stays in memory until the window is committed, by its stream or by a read that
    // overlaps it. The window may be another stream's, so the mark goes on the window found, not
    // on stream->view.
    view->dirty = 1;
    return 0;
}

KLVAPI int32_t KvAudioStream_GetSampleCell_X(AUDIOSTREAM* stream, uint32_t frame,
                                             void* cell) noexcept {
    if (stream == nullptr || cell == nullptr) {
        return KVERR_WRITE;
    }
    AUDIOVIEW* view = nullptr;
    if (const int32_t result = find_window(stream, frame, &view); result != 0) {
        // The caller's cell is filled with one frame of silence even on failure, so it does not
        // keep old bytes. Null arguments return earlier and leave it alone.
        KvAudio_FillSilence(&stream->viewAttribs, cell, 1);
        return result;
    }
    const AUDIOATTRIBS source = attribs_of(*view);
    // Another stream's window may hold the frame in another format: the cell is this stream's.
    if (KvAudio_IsDataFormatEqual(&source, &stream->viewAttribs) != 0) {
        std::memcpy(cell, frame_in(*view, frame), view->frameBytes);
        return 0;
    }
    return KvAudio_CopyData(cell, &stream->viewAttribs, frame_in(*view, frame), &source, 1);
}

KLVAPI int32_t KvAudioStream_SetSampleCell_X(AUDIOSTREAM* stream, uint32_t frame,
                                             const void* cell) noexcept {
    if (stream == nullptr || cell == nullptr) {
        return KVERR_WRITE;
    }
    AUDIOVIEW* view = nullptr;
    if (const int32_t result = find_window(stream, frame, &view); result != 0) {
        return result;
    }
    const AUDIOATTRIBS target = attribs_of(*view);
    // The reverse of reading a cell: the cell comes in this stream's view format and is converted
    // to the format of the window found.
    if (KvAudio_IsDataFormatEqual(&target, &stream->viewAttribs) != 0) {
        std::memcpy(frame_in(*view, frame), cell, view->frameBytes);
    } else if (const int32_t result =
                   KvAudio_CopyData(frame_in(*view, frame), &target, cell, &stream->viewAttribs, 1);
               result != 0) {
        return result;
    }
    // Reached after a successful copy or conversion; a failed conversion returns above without
    // marking the window.
    view->dirty = 1;
    return 0;
}

} // extern "C"
