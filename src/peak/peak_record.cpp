// The document's peak record: creation, adoption of a kept file, release, sizing and adjustment
// to format changes.
#include <array>
#include <cstring>
#include <new>

#include "document/stream_internal.h"
#include "frame/lifecycle.h"
#include "klv_paths.h"
#include "klv_stream.h"
#include "peak/peak_internal.h"
#include "platform/heap.h"

namespace klv::peak {
namespace {

namespace pf = klv::platform;

// Manages the life of a document's peak record and the file behind it. A record comes from
// KvPeak_Create, with a fresh file, or from KvPeak_OpenExisting, which adopts a kept file whose
// header matches; KvPeak_Free ends it and either keeps or deletes the file. In between, the cached
// window is written back before the file is resized or the element shape changes, because its
// offsets follow the shape in force. Data that cannot be brought up to date is marked not current.
// The path is stored only once the file belongs to the record, since a release may delete whatever
// the path names.
void adopt_path(PEAKREC& rec, const char* path) {
    std::strncpy(rec.path, path, kPathBytes - 1);
    rec.path[kPathBytes - 1] = '\0';
}

// Writes the header at offset 0 with the sample file's present date. False when it could not.
bool write_header(PEAKREC& rec, const PCM& pcm) {
    const pf::FileHandle file = peak_file(rec, pf::kReadWrite);
    if (file == pf::kNoFile) {
        return false;
    }
    // Stamped just before writing, because header_matches later compares this date with the sample
    // file's. A header still carrying date 0 is refused there.
    rec.header.date = DosGetDateTime(pcm.tempPath);
    std::array<std::byte, KV_PEAK_HEADER_BYTES> bytes{};
    serialize_header(rec.header, bytes);
    if (pf::file_write_at(file, bytes, 0) != static_cast<int64_t>(bytes.size())) {
        return false;
    }
    // Cleared only after a complete write, so a failed one leaves the header due.
    rec.headerDirty = 0;
    return true;
}

// Reads the document's frames [first, first + count) through an open stream of the document, or
// through one opened for the purpose when it has none.
int32_t read_document_frames(PCM* pcm, std::byte* buffer, uint32_t first, uint32_t count) {
    if (pcm->streams != nullptr) {
        return document::PcmReadRawFrames(pcm, buffer, first, count, nullptr);
    }
    // The read takes the document, not this stream; the stream merely has to be open while the
    // read runs, and it is closed whatever the result.
    AUDIOSTREAM* stream = nullptr;
    const int32_t opened = KvAudioStream_Open(&stream, pcm, 16, 0, KV_VIEW_NONE, KV_STREAM_READ);
    if (opened != 0) {
        return opened;
    }
    const int32_t result = document::PcmReadRawFrames(pcm, buffer, first, count, nullptr);
    KvAudioStream_Close(stream);
    return result;
}

// Computes the last element again from the document's samples after a shrink cut it short.
bool recompute_last_element(PCM* pcm, PEAKREC& rec, uint32_t frames) {
    const uint32_t spe = rec.header.framesPerElement;
    // Finds the start of the element holding the last frame: 600 frames at 256 per element give
    // start 512 and count 88. The caller must pass at least 1 frame, or the subtraction wraps.
    const uint32_t start = (frames - 1) / spe * spe;
    const uint32_t count = frames - start;
    const std::span<std::byte> scratch = scratch_buffer();
    // The samples are read from the document as it stands, so its length must already be the new
    // one, and the short element must fit the scratch buffer.
    if (frames != pcm->frames || scratch.size() < size_t{count} * rec.header.channels * 2 ||
        read_document_frames(pcm, scratch.data(), start, count) != 0) {
        return false;
    }
    // The frames handed over cover the whole element, so the update reads nothing more.
    return KvPeak_Update(pcm, scratch.data(), start, count) == 0 && rec.header.frames == frames;
}

} // namespace

std::span<std::byte> scratch_buffer() {
    const frame::KernelState& state = frame::kernel_state();
    if (state.scratch == nullptr) {
        return {};
    }
    return {static_cast<std::byte*>(state.scratch), state.scratchSize};
}

pf::FileHandle peak_file(PEAKREC& rec, uint32_t access) {
    PeakRecordBlock& block = record_block(rec);
    const bool write = access != pf::kRead;
    // A handle open for writing also serves reads, but a read-only one must be replaced when write
    // access is asked for.
    if (block.file != pf::kNoFile && (block.fileWritable != 0 || !write)) {
        return block.file;
    }
    const pf::FileHandle opened = pf::file_open(rec.path, write ? pf::kReadWrite : pf::kRead);
    // The old handle is closed only after the new opening has succeeded, so a failed upgrade to
    // write access leaves reading possible. Callers should not hold on to a handle across a later
    // call, which may close it.
    if (opened != pf::kNoFile) {
        close_peak_file(rec);
        block.file = opened;
        block.fileWritable = write ? 1 : 0;
    }
    return opened;
}

void close_peak_file(PEAKREC& rec) {
    PeakRecordBlock& block = record_block(rec);
    if (block.file != pf::kNoFile) {
        pf::file_close(block.file);
        block.file = pf::kNoFile;
    }
}

// Overwrites pcm->peak without releasing an earlier record, so callers run KvPeak_Free first. The
// record starts zeroed, which gives it an empty path, no coverage and a clean window.
PEAKREC* PeakNewRecord(PCM* pcm) {
    void* memory = pf::global_alloc_locked(sizeof(PeakRecordBlock));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* block = new (memory) PeakRecordBlock{};
    block->file = pf::kNoFile;
    PEAKREC* rec = &block->rec;
    set_shape(*rec, pcm->channels);
    empty_window(*rec);
    pcm->peak = rec;
    return rec;
}

bool write_back_window(PEAKREC& rec) {
    if (rec.cacheDirty == 0) {
        return true;
    }
    const pf::FileHandle file = peak_file(rec, pf::kReadWrite);
    if (file == pf::kNoFile) {
        return false;
    }
    const size_t bytes = size_t{rec.cacheCount} * rec.elementBytes;
    // Window elements lie in the file at their own index: with a data offset of 64 and 8-byte
    // elements, a window starting at element 10 is written at 144. A short write counts as failure
    // and keeps the window dirty for another try.
    if (pf::file_write_at(file, std::span(rec.cache, bytes), element_offset(rec, rec.cacheFirst)) !=
        static_cast<int64_t>(bytes)) {
        return false;
    }
    rec.cacheDirty = 0;
    return true;
}

// A document without peak data has nothing to flush, which counts as success. When the write fails
// the window is not emptied, even with reset, so its elements are not lost.
int32_t PeakFlushCache(PCM* pcm, bool reset) {
    PEAKREC* rec = peak_record(pcm);
    if (rec == nullptr) {
        return 0;
    }
    if (!write_back_window(*rec)) {
        return -1;
    }
    if (reset) {
        empty_window(*rec);
    }
    return 0;
}

// Needs an existing record, which is not checked here. 600 frames at 256 per element need 3
// elements, so a stereo file with data offset 64 becomes 88 bytes long. Updating header.frames is
// left to the caller.
int32_t peak_resize(PCM* pcm, uint32_t frames) {
    PEAKREC* rec = peak_record(pcm);
    const pf::FileHandle file = peak_file(*rec, pf::kReadWrite);
    if (file == pf::kNoFile) {
        return -1;
    }
    const uint64_t bytes =
        element_offset(*rec, element_count(frames, rec->header.framesPerElement));
    return pf::file_set_size(file, bytes) ? 0 : -1;
}

} // namespace klv::peak

using namespace klv::peak;
namespace pf = klv::platform;

extern "C" {

KLVAPI int32_t KvPeak_Create(PCM* pcm) noexcept {
    if (pcm == nullptr) {
        return -1;
    }
    // Comes before the new record because an earlier one may still have elements to flush and a
    // file to keep or delete.
    KvPeak_Free(pcm, 0);
    const uint32_t spe = frames_per_element_setting();
    if (!shape_usable(pcm->channels, spe)) {
        return -1;
    }
    PEAKREC* rec = PeakNewRecord(pcm);
    if (rec == nullptr) {
        return KVERR_NOMEM;
    }
    // The header passed to the new file has date 0 and 0 frames, so the file cannot pass
    // header_matches until the header is written again with a date.
    rec->headerDirty = 1;
    rec->temporary = 1;
    PEAKHEADER& h = rec->header;
    std::memcpy(h.magic, "KVPK", 4);
    h.version = KV_PEAK_VERSION;
    h.dataOffset = KV_PEAK_HEADER_BYTES;
    h.valueBits = KV_PEAK_VALUE_BITS;
    h.channels = pcm->channels;
    h.framesPerElement = spe;

    std::array<char, kPathBytes> name{};
    // Only a read-only or direct document gets a kept file, which may replace an existing one. If
    // that fails, the temporary file below is tried, and that one must be new.
    if ((pcm->readOnly != 0 || pcm->direct != 0) &&
        PeakMakeFileName(pcm, name.data(), false) == 0 &&
        PeakCreateFile(name.data(), h, false) == 0) {
        rec->temporary = 0;
        adopt_path(*rec, name.data());
        return 0;
    }
    if (PeakMakeFileName(pcm, name.data(), true) == 0 &&
        PeakCreateFile(name.data(), h, true) == 0) {
        adopt_path(*rec, name.data());
        return 0;
    }
    // The path is still empty here, so this releases the record without deleting a file.
    KvPeak_Free(pcm, 0);
    return -1;
}

KLVAPI int32_t KvPeak_OpenExisting(PCM* pcm) noexcept {
    if (pcm == nullptr || (pcm->readOnly == 0 && pcm->direct == 0)) {
        return -1;
    }
    KvPeak_Free(pcm, 0);
    PEAKREC* rec = PeakNewRecord(pcm);
    if (rec == nullptr) {
        return KVERR_NOMEM;
    }
    std::array<char, kPathBytes> name{};
    bool matches = false;
    if (PeakMakeFileName(pcm, name.data(), false) == 0) {
        // A direct document asks for write access at once, so a kept file that cannot be opened
        // for writing counts as no match. This handle closes at the end of the block; peak_file
        // opens the file again when first needed.
        pf::File file(pf::file_open(name.data(), pcm->readOnly != 0 ? pf::kRead : pf::kReadWrite));
        std::array<std::byte, KV_PEAK_HEADER_BYTES> bytes{};
        if (file && pf::file_read_at(file.get(), bytes, 0) == static_cast<int64_t>(bytes.size())) {
            const int64_t size = pf::file_size(file.get());
            // Replaces the zeroed header before the check. If the check fails, the whole record is
            // released, so the unaccepted values are not used.
            rec->header = parse_header(bytes);
            matches = size >= 0 && header_matches(rec->header, *pcm, static_cast<uint64_t>(size));
        }
    }
    if (!matches) {
        // No path is stored yet, so the release leaves the file alone.
        KvPeak_Free(pcm, 0);
        return -1;
    }
    set_shape(*rec, rec->header.channels);
    rec->temporary = 0;
    adopt_path(*rec, name.data());
    return 0;
}

KLVAPI int32_t KvPeak_Free(PCM* pcm, int32_t discard) noexcept {
    PEAKREC* rec = peak_record(pcm);
    if (rec == nullptr) {
        return 0;
    }
    // Elements that could not be written would leave a kept file that is not what it claims.
    const bool flushed = PeakFlushCache(pcm, true) == 0;
    // A file is kept only if it has a path, is not temporary, was not discarded, took the last
    // flush and covers the document's exact length. Data marked not current fails the length test
    // for any ordinary length, so its file is deleted.
    bool keep = rec->path[0] != '\0' && rec->temporary == 0 && discard == 0 && flushed &&
                rec->header.frames == pcm->frames;
    if (keep && (rec->headerDirty != 0 || rec->header.date != DosGetDateTime(pcm->filePath))) {
        keep = write_header(*rec, *pcm);
    }
    // Comes after the header write, which needs the file open, and before the deletion, so that
    // the record no longer holds it open.
    close_peak_file(*rec);
    if (!keep && rec->path[0] != '\0') {
        pf::file_delete(rec->path);
    }
    pcm->peak = nullptr;
    pf::global_free_locked(&record_block(*rec));
    return 0;
}

// True as soon as a record exists, even when its elements are out of date;
// KvPeak_IsPeakDataCurrent tells the difference.
KLVAPI int32_t KvPeak_HasPeakData(const PCM* pcm) noexcept {
    return peak_record(pcm) != nullptr ? 1 : 0;
}

KLVAPI int32_t KvPeak_IsPeakDataCurrent(const PCM* pcm) noexcept {
    const PEAKREC* rec = peak_record(pcm);
    // The explicit test for kNotCurrent keeps the marker from passing as a match should the
    // document's length hold the same value.
    return rec != nullptr && rec->header.frames != kNotCurrent && rec->header.frames == pcm->frames
               ? 1
               : 0;
}

KLVAPI int32_t KvPeak_GetCellsPerElement(const PCM* pcm) noexcept {
    const PEAKREC* rec = peak_record(pcm);
    return rec != nullptr ? static_cast<int32_t>(rec->header.framesPerElement) : -1;
}

KLVAPI int32_t KvPeak_SetSize(PCM* pcm, uint32_t frames) noexcept {
    PEAKREC* rec = peak_record(pcm);
    // The flush must precede the resize: a dirty window written back afterwards could extend the
    // file again past its new end.
    if (rec == nullptr || PeakFlushCache(pcm, true) != 0 || peak_resize(pcm, frames) != 0) {
        return -1;
    }
    const uint32_t covered = rec->header.frames;
    rec->headerDirty = 1;
    // The marker survives any resize, since a new size does not make unreliable elements right.
    if (covered == kNotCurrent) {
        return 0;
    }
    if (frames > covered) {
        // The elements gained summarise frames nobody has looked at.
        mark_not_current(*rec);
        return 0;
    }
    // Set before the recomputation, which expects the new coverage. Going from 1000 to 600 frames
    // at 256 per element leaves a third element that still summarises frames past 600, so it is
    // computed again; going to 512 ends on an element boundary and needs nothing.
    rec->header.frames = frames;
    if (frames < covered && frames % rec->header.framesPerElement != 0 &&
        !recompute_last_element(pcm, *rec, frames)) {
        mark_not_current(*rec);
    }
    return 0;
}

KLVAPI int32_t KvPeak_ChangeAttribs(PCM* pcm) noexcept {
    PEAKREC* rec = peak_record(pcm);
    if (rec == nullptr) {
        return -1;
    }
    if (rec->header.channels == pcm->channels && rec->header.frames == pcm->frames) {
        return 0;
    }
    // Done while the old shape is in force, because the window's byte count and file offset come
    // from elementBytes, which set_shape may change below.
    if (PeakFlushCache(pcm, true) != 0) {
        return -1;
    }
    if (rec->header.channels != pcm->channels) {
        // The elements hold the old channel layout until the host rebuilds them. A channel count
        // the record cannot take keeps the old shape, so that nothing is sized from it.
        if (shape_usable(pcm->channels, rec->header.framesPerElement)) {
            set_shape(*rec, pcm->channels);
        }
        mark_not_current(*rec);
    }
    // Shrinking recomputes the new last element; growing leaves the peak data not current.
    KvPeak_SetSize(pcm, pcm->frames);
    return 0;
}

} // extern "C"
