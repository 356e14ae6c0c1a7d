// CutFromTmpFile and its workers: copies of a range into the cut file and deletes of a range.
#include <algorithm>

#include "edit/block_stream.h"
#include "edit/cut_file.h"
#include "edit/edit_messages.h"
#include "edit/space_ops.h"
#include "klv_buffers.h"
#include "klv_document.h"
#include "klv_tmpfiles.h"
#include "platform/files.h"
#include "platform/ui_model.h"

namespace klv::edit {
namespace {

// Carries out cut, copy, delete and crop on a document's sample stream. CutFromTmpFile hands over
// to cut_from_tmp_file, which checks mode, access, range and channels in that order before it
// opens the stream, and run_mode then picks the workers. Copies pass through a CutFileWriter,
// whose destructor repairs or removes an incomplete cut file on every early return. Deletes slide
// the later frames down and then shorten the stream. Both workers share the one transfer buffer of
// the EditStream, so they run one after the other.
bool single_channel(uint32_t mode) {
    return mode == KV_CUT_COPY_LEFT || mode == KV_CUT_COPY_RIGHT;
}

// The cut-file stream of one copy. A copy that does not complete leaves a header that claims only
// the frames the file holds; when even that header cannot be written the file is removed, so
// that no later paste reads frames that were never written.
class CutFileWriter {
public:
    CutFileWriter(const PCM& source, uint32_t channels) : source_(source), channels_(channels) {}
    CutFileWriter(const CutFileWriter&) = delete;
    CutFileWriter& operator=(const CutFileWriter&) = delete;
    ~CutFileWriter() { finish(false); }

    // Writes a header that already claims all the frames, before any data is there. If that write
    // fails, stream_ is already set, so the destructor still runs its cleanup.
    int32_t create(uint32_t frames) {
        cut_header_build(source_, channels_, frames);
        AUDIOATTRIBS attribs{};
        KvAudio_InitAttribs(&attribs, sizeof attribs, 0, 0, source_.rate, 16, channels_);
        if (KvAudioStream_OpenFile(&stream_, source_.cutPath, KV_CUT_HEADER_BYTES, 0, &attribs, 16,
                                   0, KV_VIEW_NONE, KV_STREAM_CREATE | KV_STREAM_READWRITE) != 0) {
            // With a null stream, the destructor's finish leaves the file at cutPath alone.
            stream_ = nullptr;
            // A file created without its header would be taken for a clipboard of garbage; an
            // old cut file that could not be opened is still whole and stays.
            if (cut_file_read_header(source_.cutPath, nullptr) != KVERR_OK) {
                platform::file_delete(source_.cutPath);
            }
            return KVERR_UNAVAILABLE;
        }
        return cut_header_write(stream_->file);
    }

    [[nodiscard]] AUDIOSTREAM* get() const { return stream_; }
    // The frames that have reached the file.
    void written(uint32_t frames) { framesWritten_ = frames; }

    // Closes the file; after a failure its header is cut back to the frames written.
    void finish(bool complete) {
        if (stream_ == nullptr) {
            return;
        }
        bool keep = true;
        if (!complete) {
            // The buffer is rebuilt because it still describes the full count. If 300 of 1000
            // frames were written, the new header claims 300; before any call to written it claims
            // 0.
            cut_header_build(source_, channels_, framesWritten_);
            keep = cut_header_write(stream_->file) == KVERR_OK;
        }
        KvAudioStream_Close(stream_);
        // Makes a second finish a no-op. Without it the destructor would follow a successful
        // finish(true) by using a closed stream.
        stream_ = nullptr;
        if (!keep) {
            platform::file_delete(source_.cutPath);
        }
    }

private:
    const PCM& source_;
    uint32_t channels_;
    AUDIOSTREAM* stream_ = nullptr;
    uint32_t framesWritten_ = 0;
};

} // namespace

int32_t CopyToCutFile(AUDIOSTREAM* stream, PCM* pcm, uint32_t firstFrame, uint32_t frameCount,
                      uint32_t mode, ProgressProc progressProc, void* buffer,
                      uint32_t blockFrames) {
    const Progress progress(progressProc);
    const bool single = single_channel(mode);
    CutFileWriter cut(*pcm, single ? 1 : pcm->channels);
    if (const int32_t result = cut.create(frameCount); result != 0) {
        return result;
    }
    if (!progress.start(frameCount)) {
        return KVERR_CANCELLED;
    }
    const BlockMove toCut{stream, cut.get(), buffer, blockFrames, KVERR_SHORT};
    const auto step = [&](uint32_t copied) { return progress.step(copied); };
    const auto reduce = [&](void* block, uint32_t frames) {
        // The size is in bytes, four for each 16-bit stereo frame, so 1000 frames pass 4000. This
        // relies on the caller having refused single-channel modes for a mono document.
        if (single) {
            StereoToMono16Bit(block, frames * 4,
                              mode == KV_CUT_COPY_LEFT ? KV_RESHAPE_FIRST : KV_RESHAPE_SECOND);
        }
    };
    uint32_t copied = 0;
    const int32_t result =
        move_blocks(toCut, firstFrame, 0, frameCount, false, step, reduce, &copied);
    // Has to come before the result is tested, since the destructor takes its frame count from
    // here when the copy failed or was stopped.
    cut.written(copied);
    if (result != 0) {
        return result;
    }
    // Closes the file before the message goes out, so that a window reacting to it does not find
    // the writer's stream still open.
    cut.finish(true);
    platform::ui::post_message(pcm->frameWindow, KV_MSG_CUT_FILE_CHANGED, 1, 0);
    return 0;
}

// Closes the gap by moving the tail down, then cuts the length. For 100 frames with 30 deleted
// from frame 20, frames 50 to 99 move to 20 and the new length is 70. A stop or failure during the
// move returns before the length changes.
int32_t DeleteFromTmpFile(AUDIOSTREAM* stream, PCM* /*pcm*/, uint32_t firstFrame,
                          uint32_t frameCount, ProgressProc progressProc, void* buffer,
                          uint32_t blockFrames) {
    const uint32_t len = KvAudioStream_GetLength(stream);
    if (frameCount == 0 || firstFrame >= len) {
        return 0;
    }
    // A range that reaches or passes the end has no tail to move, so truncation is enough. The
    // 64-bit sum cannot wrap, and once this test fails, end is known to fit in 32 bits.
    if (uint64_t{firstFrame} + frameCount >= len) {
        return KvAudioStream_SetSize(stream, firstFrame);
    }
    const uint32_t end = firstFrame + frameCount;
    const uint32_t tail = len - end;
    const Progress progress(progressProc);
    if (!progress.start(tail)) {
        return KVERR_CANCELLED;
    }
    const BlockMove down{stream, stream, buffer, blockFrames};
    if (const int32_t result = move_blocks(down, end, firstFrame, tail, false,
                                           [&](uint32_t moved) { return progress.step(moved); });
        result != 0) {
        return result;
    }
    return KvAudioStream_SetSize(stream, len - frameCount);
}

namespace {

int32_t run_mode(const EditStream& stream, PCM* pcm, uint32_t first, uint32_t count, uint32_t last,
                 uint32_t mode, ProgressProc progress) {
    AUDIOSTREAM* s = stream.get();
    void* buffer = stream.buffer;
    const uint32_t block = stream.blockFrames;
    switch (mode) {
    case KV_CUT_CUT:
        // The copy comes first, so a failed or stopped copy returns with the document still whole.
        if (const int32_t result =
                CopyToCutFile(s, pcm, first, count, mode, progress, buffer, block);
            result != 0) {
            return result;
        }
        return DeleteFromTmpFile(s, pcm, first, count, progress, buffer, block);
    case KV_CUT_DELETE:
        return DeleteFromTmpFile(s, pcm, first, count, progress, buffer, block);
    case KV_CUT_CROP: {
        // Everything after the range (the count always reaches the end), then everything before.
        if (uint64_t{last} + 1 < stream.length()) {
            if (const int32_t result =
                    DeleteFromTmpFile(s, pcm, last + 1, stream.length(), progress, buffer, block);
                result != 0) {
                return result;
            }
        }
        // The front goes last because removing it renumbers the frames that last refers to.
        // Keeping 20 to 59 of 100 frames first truncates to 60, then moves those 40 frames to 0
        // and truncates to 40.
        return DeleteFromTmpFile(s, pcm, 0, first, progress, buffer, block);
    }
    default:
        return CopyToCutFile(s, pcm, first, count, mode, progress, buffer, block);
    }
}

int32_t cut_from_tmp_file(PCM* pcm, uint32_t firstFrame, uint32_t lastFrame, uint32_t mode,
                          ProgressProc progress) {
    // Rejecting larger values here matters because run_mode treats any mode it does not list as a
    // copy.
    if (mode > KV_CUT_COPY_RIGHT) {
        return KVERR_WRITE;
    }
    const bool changes = mode == KV_CUT_CUT || mode == KV_CUT_DELETE || mode == KV_CUT_CROP;
    if (changes && pcm->readOnly != 0) {
        return KVERR_ACCESS;
    }
    // The minimum keeps the subtraction from going below zero for a reversed range. First 5 with
    // last 3 is then refused below, first 4 with last 3 passes as an empty range, and 0 to
    // UINT32_MAX is refused because its count needs 33 bits.
    const uint64_t count =
        uint64_t{lastFrame} + 1 - std::min<uint64_t>(firstFrame, uint64_t{lastFrame} + 1);
    if (uint64_t{lastFrame} + 1 < firstFrame || count > UINT32_MAX) {
        return KVERR_RANGE;
    }
    if (!edit_channels_supported(pcm) || (single_channel(mode) && pcm->channels != 2)) {
        return KVERR_UNSUPPORTED;
    }
    EditStream stream;
    // Copies ask for read access alone, which lets them work on a read-only document.
    if (const int32_t result =
            open_edit_stream(pcm, stream, changes ? KV_STREAM_READWRITE : KV_STREAM_READ);
        result != 0) {
        return result;
    }
    return run_mode(stream, pcm, firstFrame, static_cast<uint32_t>(count), lastFrame, mode,
                    progress);
}

} // namespace
} // namespace klv::edit

KLVAPI int32_t CutFromTmpFile(PCM* pcm, uint32_t firstFrame, uint32_t lastFrame, uint32_t mode,
                              ProgressProc progress) noexcept {
    // Null is turned away before pcm->readOnly can be read, and without a message box.
    if (pcm == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    return klv::edit::report_edit_failure(
        klv::edit::cut_from_tmp_file(pcm, firstFrame, lastFrame, mode, progress));
}
