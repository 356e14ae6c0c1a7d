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

// One update: the record, the peak file (opened the first time the window moves) and whether
// the elements are still known to be right.
struct UpdatePass {
    PEAKREC& rec;
    uint32_t total;        // elements of the document as long as it now is
    uint32_t coveredAtEnd; // elements the file or window holds for the frames covered so far
    uint32_t coveredFrames;
    pf::File file{};
    bool reliable = true;

    // The slot of element e in the window, moving the window when needed; null when the peak
    // file cannot be opened or the window written back.
    std::byte* slot(uint32_t e, uint32_t position) {
        if (!holds(e) && !extend(e, position) && !move_to(e)) {
            return nullptr;
        }
        rec.cacheDirty = 1;
        return rec.cache + size_t{e - rec.cacheFirst} * rec.elementBytes;
    }

    [[nodiscard]] bool holds(uint32_t e) const {
        return rec.cacheCount != 0 && e >= rec.cacheFirst && e - rec.cacheFirst < rec.cacheCount;
    }

    // New elements at the end of the peak data join the window without reading.
    bool extend(uint32_t e, uint32_t position) {
        if (rec.cacheFirst == kCacheEmpty || e != rec.cacheFirst + rec.cacheCount ||
            coveredFrames > position || rec.cacheCount >= rec.cacheCapacity) {
            return false;
        }
        const uint32_t count = std::min(total - rec.cacheFirst, rec.cacheCapacity);
        std::memset(rec.cache + size_t{rec.cacheCount} * rec.elementBytes, 0,
                    size_t{count - rec.cacheCount} * rec.elementBytes);
        rec.cacheCount = count;
        return true;
    }

    bool move_to(uint32_t e) {
        if (!file) {
            file.reset(pf::file_open(rec.path, pf::kReadWrite));
            if (!file) {
                return false;
            }
        }
        const size_t held = size_t{rec.cacheCount} * rec.elementBytes;
        if (rec.cacheDirty != 0 &&
            pf::file_write_at(file.get(), std::span(rec.cache, held),
                              element_offset(rec, rec.cacheFirst)) != static_cast<int64_t>(held)) {
            return false;
        }
        rec.cacheDirty = 0;
        const uint32_t capacity = rec.cacheCapacity;
        uint32_t first = e;
        if (rec.cacheFirst == kCacheEmpty || rec.cacheFirst > e) {
            first = e >= capacity ? e - capacity + 1 : 0;
        }
        const uint32_t count = std::min(total - first, capacity);
        const size_t bytes = size_t{count} * rec.elementBytes;
        const int64_t got =
            pf::file_read_at(file.get(), std::span(rec.cache, bytes), element_offset(rec, first));
        const size_t read = got > 0 ? static_cast<size_t>(got) : 0;
        std::memset(rec.cache + read, 0, bytes - read);
        // Elements the file should hold but did not give are unknown now.
        if (first + read / rec.elementBytes < std::min(first + count, coveredAtEnd)) {
            reliable = false;
        }
        rec.cacheFirst = first;
        rec.cacheCount = count;
        return true;
    }
};

} // namespace

int32_t PeakReadFrames(PCM* pcm, void* buffer, uint32_t firstFrame, uint32_t count, uint32_t* got) {
    return document::PcmReadRawFrames(pcm, buffer, firstFrame, count, got);
}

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

    UpdatePass pass{
        *rec, static_cast<uint32_t>(element_count(length, spe)),
        covered == kNotCurrent ? 0u : static_cast<uint32_t>(element_count(covered, spe)), covered};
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
        std::byte* slot = pass.slot(e, position);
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
                PeakReadFrames(pcm, scratch.data(), elementStart, count, nullptr) == 0) {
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
