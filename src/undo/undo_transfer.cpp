// Sample transfers between undo files and documents: frames saved from the document, stored
// frames written over the document or inserted into it, in blocks of twice the stream's buffer
// through one stream buffer.
#include <algorithm>

#include "undo/undo_execute.h"

namespace klv::undo {

namespace {

struct Transfer {
    AUDIOSTREAM* stream;
    FileHandle file;
    std::byte* buffer;
    uint32_t block;
    uint32_t frameBytes;
    ProgressProc progress;
    int32_t shortFileRead; // code of a read from the file that comes short
    bool* touched;         // set before the first write to the document
    uint32_t tick = 0;
};

uint32_t blocks_of(uint64_t frames, uint32_t block) {
    return static_cast<uint32_t>((frames + block - 1) / block);
}

// Tells the progress callback how many blocks follow; KVERR_CANCELLED when it asks to stop.
int32_t announce_blocks(const Transfer& t, uint32_t blocks) {
    return t.progress != nullptr && t.progress(0, blocks) == 0 ? KVERR_CANCELLED : 0;
}

int32_t next_block(Transfer& t) {
    if (t.progress != nullptr && t.progress(1, t.tick) == 0) {
        return KVERR_CANCELLED;
    }
    ++t.tick;
    return 0;
}

// Writes (or reads) n frames of the buffer at document frame at; a transfer that comes short
// gives KVERR_WRITE (KVERR_READ).
int32_t stream_frames(Transfer& t, uint32_t at, uint32_t n, bool write) {
    if (!write) {
        return edit::read_frames_at(t.stream, at, t.buffer, n);
    }
    if (t.touched != nullptr) {
        *t.touched = true;
    }
    return edit::write_frames_at(t.stream, at, t.buffer, n);
}

// Runs step(offset, n) over frames frames in blocks, each after its progress tick; the offsets
// go from the top down when asked.
template <typename Step> int32_t each_block(Transfer& t, uint32_t frames, bool topDown, Step step) {
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(t.block, frames - done);
        int32_t result = next_block(t);
        if (result == 0) {
            result = step(topDown ? frames - done - n : done, n);
        }
        if (result != 0) {
            return result;
        }
        done += n;
    }
    return 0;
}

// Blocks written to document frames at, at + 1, ...; fill(n) puts the next n frames into the
// buffer first.
template <typename Fill>
int32_t fill_document(Transfer& t, uint32_t at, uint32_t frames, Fill fill) {
    return each_block(t, frames, false, [&](uint32_t offset, uint32_t n) {
        const int32_t result = fill(n);
        return result == 0 ? stream_frames(t, at + offset, n, true) : result;
    });
}

// Stored frames from the file's position written to document frames at, at + 1, ...
int32_t file_to_document(Transfer& t, uint32_t at, uint32_t frames) {
    return fill_document(t, at, frames, [&](uint32_t n) {
        return read_exact(t.file, std::span(t.buffer, size_t{n} * t.frameBytes)) ? 0
                                                                                 : t.shortFileRead;
    });
}

// Document frames from .. from + frames - 1 copied to to ..; from the top down when moving up
// over themselves.
int32_t move_document(Transfer& t, uint32_t from, uint32_t to, uint32_t frames, bool topDown) {
    return each_block(t, frames, topDown, [&](uint32_t offset, uint32_t n) {
        const int32_t result = stream_frames(t, from + offset, n, false);
        return result == 0 ? stream_frames(t, to + offset, n, true) : result;
    });
}

// Runs body with a transfer over one stream buffer; -8 without buffer.
template <typename Body>
int32_t with_transfer(AUDIOSTREAM* stream, FileHandle file, ProgressProc progress,
                      int32_t shortFileRead, bool* touched, Body body) {
    const uint32_t block = 2 * KvAudioStream_GetMetric(stream, KV_METRIC_FRAMES_PER_BUFFER);
    void* buffer = block != 0 ? KvAudioStream_GetBuffer(stream, block) : nullptr;
    if (buffer == nullptr) {
        return KVERR_NOMEM;
    }
    Transfer t{stream,
               file,
               static_cast<std::byte*>(buffer),
               block,
               KvAudioStream_GetMetric(stream, KV_METRIC_VIEW_FRAME_BYTES),
               progress,
               shortFileRead,
               touched};
    const int32_t result = body(t);
    KvAudioStream_ReleaseBuffer(stream, buffer);
    return result;
}

// Stored frames from the file (or silence) written over the stream's frames from its position.
int32_t write_from_position(AUDIOSTREAM* stream, FileHandle file, uint32_t frames,
                            ProgressProc progress, bool silent) {
    if (frames == 0) {
        return 0;
    }
    uint32_t position = 0;
    KvAudioStream_Seek(stream, 0, KV_SEEK_CUR, &position);
    return with_transfer(stream, file, progress, KVERR_READ, nullptr, [&](Transfer& t) {
        if (const int32_t stop = announce_blocks(t, blocks_of(frames, t.block)); stop != 0) {
            return stop;
        }
        if (!silent) {
            return file_to_document(t, position, frames);
        }
        std::fill_n(t.buffer, size_t{t.block} * t.frameBytes, std::byte{0});
        return fill_document(t, position, frames, [](uint32_t) { return 0; });
    });
}

} // namespace

int32_t open_stream_at(PCM* pcm, uint32_t mode, uint32_t first, edit::StreamPtr& out) {
    AUDIOSTREAM* opened = nullptr;
    int32_t result = KvAudioStream_Open(&opened, pcm, 0, 0, KV_VIEW_NONE, mode);
    out.reset(opened);
    if (result == 0) {
        result = KvAudioStream_Seek(opened, static_cast<int32_t>(first), KV_SEEK_SET, nullptr);
    }
    return result;
}

int32_t write_samples_to_file(FileHandle file, AUDIOSTREAM* stream, uint32_t frames,
                              ProgressProc progress) {
    if (frames == 0) {
        return 0;
    }
    return with_transfer(stream, file, progress, KVERR_READ, nullptr, [&](Transfer& t) {
        if (const int32_t stop = announce_blocks(t, blocks_of(frames, t.block)); stop != 0) {
            return stop;
        }
        return each_block(t, frames, false, [&](uint32_t, uint32_t n) {
            uint32_t got = 0;
            int32_t result = KvAudioStream_Read(stream, t.buffer, n, &got);
            if (result == 0 && got < n) {
                result = KVERR_READ;
            }
            if (result == 0 && !write_exact(file, std::span(t.buffer, size_t{n} * t.frameBytes))) {
                result = KVERR_WRITE;
            }
            return result;
        });
    });
}

int32_t overwrite_samples(AUDIOSTREAM* stream, FileHandle file, uint32_t frames,
                          ProgressProc progress) {
    return write_from_position(stream, file, frames, progress, false);
}

int32_t silence_samples(AUDIOSTREAM* stream, uint32_t frames, ProgressProc progress) {
    return write_from_position(stream, kNoFile, frames, progress, true);
}

int32_t insert_samples(AUDIOSTREAM* stream, uint32_t first, FileHandle file, uint32_t frames,
                       ProgressProc progress, bool* touched) {
    if (frames == 0) {
        return 0;
    }
    const int64_t stored = file_position(file);
    if (stored < 0) {
        return KVUNDO_NORECIPE;
    }
    const uint32_t length = KvAudioStream_GetLength(stream);
    const uint32_t end = first + frames;
    const int32_t result = with_transfer(stream, file, progress, -4, touched, [&](Transfer& t) {
        const uint32_t tail = length - first;
        if (const int32_t stop =
                announce_blocks(t, blocks_of(frames, t.block) + blocks_of(tail, t.block));
            stop != 0) {
            return stop;
        }
        int32_t r = 0;
        if (length < end) {
            if (!seek_to(file, stored + int64_t{tail} * t.frameBytes)) {
                return -4;
            }
            r = file_to_document(t, length, frames - tail);
            if (r == 0) {
                r = move_document(t, first, end, tail, false);
            }
            if (r == 0) {
                r = seek_to(file, stored) ? file_to_document(t, first, tail) : -4;
            }
        } else {
            r = move_document(t, length - frames, length, frames, false);
            if (r == 0) {
                r = move_document(t, first, end, length - frames - first, true);
            }
            if (r == 0) {
                r = seek_to(file, stored) ? file_to_document(t, first, frames) : -4;
            }
        }
        return r;
    });
    if (result == 0 &&
        !seek_to(file, stored + int64_t{frames} *
                                    KvAudioStream_GetMetric(stream, KV_METRIC_VIEW_FRAME_BYTES))) {
        return -4;
    }
    return result;
}

} // namespace klv::undo
