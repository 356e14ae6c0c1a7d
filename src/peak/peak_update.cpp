// Recomputing the peak elements that frames just written to a document touch.
#include <algorithm>
#include <array>
#include <cstring>

#include "document/stream_internal.h"
#include "peak/peak_internal.h"
#include "peak/peak_scan.h"

namespace klv::peak {
namespace {

namespace pf = klv::platform;

// One update: the record, the elements of the written range and whether they are still known to
// be right. Every element the written range touches is computed whole (from the new frames and,
// where needed, the document's other frames of it), so the window never reads them from the file:
// it grows over them while it has room, and after a move holds only what this update computes.
struct UpdatePass {
    PEAKREC& rec;
    uint32_t total;        // elements of the document as long as it now is
    uint32_t last;         // the last element the written range touches
    uint32_t coveredAtEnd; // elements the file or window holds for the frames covered so far
    bool reliable = true;

    // The slot of element e in the window, moving the window when needed; null when the peak
    // file cannot be opened or the window written back.
    std::byte* slot(uint32_t e) {
        if (!holds(e) && !grow(e) && !move_to(e)) {
            return nullptr;
        }
        rec.cacheDirty = 1;
        return rec.cache + size_t{e - rec.cacheFirst} * rec.elementBytes;
    }

    [[nodiscard]] bool holds(uint32_t e) const {
        return rec.cacheCount != 0 && e >= rec.cacheFirst && e - rec.cacheFirst < rec.cacheCount;
    }

    // Widens the window to hold e and as many of the elements after it up to `last` as there is
    // room for, when the window and e fit one window together. Elements it gains that this
    // update does not compute (between the window and e) are read from the file.
    bool grow(uint32_t e) {
        const uint32_t capacity = rec.cacheCapacity;
        const uint32_t first = rec.cacheFirst;
        if (rec.cacheCount == 0 || first == kCacheEmpty || first + rec.cacheCount > total) {
            return false;
        }
        const uint32_t end = first + rec.cacheCount;
        if (e >= first ? e - first >= capacity : end - e > capacity) {
            return false;
        }
        const uint32_t newFirst = std::min(first, e);
        const uint32_t newEnd = std::min(std::max(end, last + 1), newFirst + capacity);
        const size_t eb = rec.elementBytes;
        if (newFirst < first) {
            std::memmove(rec.cache + (first - newFirst) * eb, rec.cache, rec.cacheCount * eb);
        }
        rec.cacheFirst = newFirst;
        rec.cacheCount = newEnd - newFirst;
        // The elements gained that lie outside [e, last]: after the old window when e lies
        // beyond it, before it when the range stops short of it.
        if (e > end) {
            fill(end, e);
        } else if (last + 1 < first) {
            fill(last + 1, first);
        }
        return true;
    }

    // Slots [from, to) of the window as the file holds them; zero where it holds nothing.
    void fill(uint32_t from, uint32_t to) {
        std::byte* at = rec.cache + size_t{from - rec.cacheFirst} * rec.elementBytes;
        const size_t bytes = size_t{to - from} * rec.elementBytes;
        int64_t got = 0;
        if (from < coveredAtEnd) {
            const pf::FileHandle file = peak_file(rec, pf::kReadWrite);
            got = file != pf::kNoFile
                      ? pf::file_read_at(file, std::span(at, bytes), element_offset(rec, from))
                      : -1;
        }
        const size_t read = got > 0 ? static_cast<size_t>(got) : 0;
        std::memset(at + read, 0, bytes - read);
        // Elements the file should hold but did not give are unknown now.
        if (from + read / rec.elementBytes < std::min(to, coveredAtEnd)) {
            reliable = false;
        }
    }

    // Writes the window back and starts a new one at e, holding the elements up to `last` that
    // fit.
    bool move_to(uint32_t e) {
        if (peak_file(rec, pf::kReadWrite) == pf::kNoFile || !write_back_window(rec)) {
            return false;
        }
        rec.cacheFirst = e;
        rec.cacheCount = std::min(last - e + 1, rec.cacheCapacity);
        std::memset(rec.cache, 0, size_t{rec.cacheCount} * rec.elementBytes);
        return true;
    }
};

} // namespace

} // namespace klv::peak

using namespace klv::peak;

extern "C" {

KLVAPI int32_t KvPeak_Update(PCM* pcm, const void* samples, uint32_t firstFrame,
                             uint32_t frames) noexcept {
    if (frames == 0) {
        return 0;
    }
    PEAKREC* rec = peak_record(pcm);
    if (rec == nullptr) {
        return -1;
    }
    const uint32_t length = pcm->frames;
    const uint32_t channels = rec->header.channels;
    const uint32_t spe = rec->header.framesPerElement;
    if (channels != pcm->channels || samples == nullptr || firstFrame >= length) {
        mark_not_current(*rec);
        return 0;
    }
    const uint32_t covered = rec->header.frames;
    frames = std::min(frames, length - firstFrame);
    const uint32_t end = firstFrame + frames;
    // The peak data stays current when it was, or when the write carries it on to the end of the
    // document from within what it covered.
    bool current =
        covered != kNotCurrent &&
        (covered == length || (covered < length && firstFrame <= covered && end == length));

    UpdatePass pass{*rec, static_cast<uint32_t>(element_count(length, spe)), (end - 1) / spe,
                    covered == kNotCurrent ? 0u
                                           : static_cast<uint32_t>(element_count(covered, spe))};
    const std::span<std::byte> scratch = scratch_buffer();
    const auto* in = static_cast<const std::byte*>(samples);
    const size_t frameBytes = size_t{channels} * 2;
    std::array<ChannelRange, KV_PEAK_CACHE_BYTES / 4> storage;
    const std::span<ChannelRange> ranges(storage.data(), channels);

    int32_t result = 0;
    for (uint32_t position = firstFrame; position < end;) {
        const uint32_t e = position / spe;
        const uint32_t elementStart = e * spe;
        const uint32_t elementEnd =
            static_cast<uint32_t>(std::min<uint64_t>(uint64_t{elementStart} + spe, length));
        const uint32_t n = std::min(elementEnd, end) - position;
        std::byte* slot = pass.slot(e);
        if (slot == nullptr) {
            result = -1;
            current = false;
            break;
        }
        // Whole elements that the window already holds are summarised in one pass.
        if (n == spe) {
            const uint32_t run =
                std::min((end - position) / spe, rec->cacheFirst + rec->cacheCount - e);
            if (scan_elements(in, run, size_t{spe} * channels, channels, slot)) {
                in += size_t{run} * spe * frameBytes;
                position += run * spe;
                continue;
            }
        }
        std::fill(ranges.begin(), ranges.end(), kEmptyRange);
        if (n < elementEnd - elementStart) {
            // The element's other frames come from the document itself.
            const uint32_t count = elementEnd - elementStart;
            if (scratch.size() >= count * frameBytes &&
                klv::document::PcmReadRawFrames(pcm, scratch.data(), elementStart, count,
                                                nullptr) == 0) {
                take_in(ranges, scratch.data(), position - elementStart);
                take_in(ranges, scratch.data() + (position + n - elementStart) * frameBytes,
                        elementEnd - position - n);
            } else {
                current = false;
            }
        }
        take_in(ranges, in, n);
        store_element(slot, ranges);
        in += n * frameBytes;
        position += n;
    }
    rec->headerDirty = 1;
    rec->header.frames = current && pass.reliable ? length : kNotCurrent;
    return result;
}

} // extern "C"
