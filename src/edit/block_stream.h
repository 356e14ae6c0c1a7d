// The block moves the editing operations make through the one transfer buffer of their document
// stream.
#pragma once

#include <algorithm>
#include <cstdint>

#include "edit/edit_stream.h"
#include "klv_stream.h"

namespace klv::edit {

// Where the blocks of a move come from and go to, through which buffer.
struct BlockMove {
    AUDIOSTREAM* source;
    AUDIOSTREAM* target;
    void* buffer;
    uint32_t blockFrames;
    int32_t shortWrite = KVERR_WRITE; // the code of a write that takes fewer frames
};

struct NoChange {
    void operator()(void* /*buffer*/, uint32_t /*frames*/) const {}
};

// Moves frames frames from frame from of the source to frame to of the target, one block at a
// time: front to back (safe when the target lies below the source or apart from it), or back to
// front. Before each block step(frames moved so far) is asked; false stops with -20. change may
// rework each block between read and write. *moved (optional) counts the frames written.
template <typename Step, typename Change = NoChange>
int32_t move_blocks(const BlockMove& m, uint32_t from, uint32_t to, uint32_t frames, bool backward,
                    Step step, Change change = {}, uint32_t* moved = nullptr) {
    for (uint32_t done = 0; done < frames;) {
        if (!step(done)) {
            return KVERR_CANCELLED;
        }
        const uint32_t n = std::min(frames - done, m.blockFrames);
        const uint32_t offset = backward ? frames - done - n : done;
        if (const int32_t result = read_frames_at(m.source, from + offset, m.buffer, n);
            result != 0) {
            return result;
        }
        change(m.buffer, n);
        if (const int32_t result =
                write_frames_at(m.target, to + offset, m.buffer, n, m.shortWrite);
            result != 0) {
            return result;
        }
        done += n;
        if (moved != nullptr) {
            *moved = done;
        }
    }
    return 0;
}

// Writes frames frames of silence at frame at, one block at a time, asking step before each
// block as move_blocks does; the buffer is silent afterwards.
template <typename Step>
int32_t write_silence(AUDIOSTREAM* stream, void* buffer, uint32_t blockFrames, uint32_t at,
                      uint32_t frames, Step step) {
    std::fill_n(static_cast<unsigned char*>(buffer), KV_STREAM_BUFFER_BYTES, 0);
    for (uint32_t done = 0; done < frames;) {
        if (!step(done)) {
            return KVERR_CANCELLED;
        }
        const uint32_t n = std::min(frames - done, blockFrames);
        if (const int32_t result = write_frames_at(stream, at + done, buffer, n); result != 0) {
            return result;
        }
        done += n;
    }
    return 0;
}

} // namespace klv::edit
