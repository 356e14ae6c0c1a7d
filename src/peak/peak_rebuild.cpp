// Computing every peak element of a document afresh, in one sequential pass over its samples.
#include <algorithm>
#include <array>
#include <memory>

#include "klv_stream.h"
#include "peak/peak_internal.h"
#include "peak/peak_scan.h"
#include "platform/heap.h"
#include "platform/ui_model.h"

namespace klv::peak {
namespace {

namespace pf = klv::platform;

// Rebuilds a document's peak data by reading all its samples through a stream, reducing them to
// elements and writing these to the peak file in large blocks. KvPeak_Rebuild first empties the
// old data and sets the new shape, then rebuild does the pass and records the coverage only after
// the last write. Any failure or cancellation after the record is found ends in the release of the
// record and the deletion of its file, so no half-computed peaks remain.
constexpr size_t kOutputBytes = 32768;

// The platform's wait cursor while no progress callback shows that work goes on.
class WaitCursor {
public:
    explicit WaitCursor(bool show) : shown_(show) {
        if (shown_) {
            previous_ = pf::ui::set_cursor(pf::ui::kCursorWait);
        }
    }
    // A copy would restore the cursor a second time.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    ~WaitCursor() {
        if (shown_) {
            pf::ui::set_cursor(previous_);
        }
    }

private:
    bool shown_;
    uint32_t previous_ = 0;
};

// Lets the unique_ptr in rebuild close the stream on every return path after the opening.
struct StreamCloser {
    void operator()(AUDIOSTREAM* stream) const { KvAudioStream_Close(stream); }
};

// Cuts frames frames into elements of spe frames, stored from out on; returns the elements.
uint32_t summarise(std::span<const std::byte> samples, uint32_t frames, uint32_t channels,
                   uint32_t spe, std::byte* out) {
    const size_t frameBytes = size_t{channels} * 2;
    const size_t elementBytes = size_t{channels} * 4;
    uint32_t whole = frames / spe;
    // The block scan refuses more than two channels or an element size that is not a multiple of
    // 32 values. Setting whole to 0 then sends every element through the loop below.
    if (!scan_elements(samples.data(), whole, size_t{spe} * channels, channels, out)) {
        whole = 0;
    }
    std::array<ChannelRange, KV_PEAK_CACHE_BYTES / 4> storage;
    const std::span<ChannelRange> ranges(storage.data(), channels);
    uint32_t elements = whole;
    // Also takes the short element at the end. 600 frames at 256 per element give two whole ones,
    // then one from frame 512 with 88 frames, so 3 is returned.
    for (uint32_t at = whole * spe; at < frames; at += spe, ++elements) {
        std::fill(ranges.begin(), ranges.end(), kEmptyRange);
        take_in(ranges, samples.data() + at * frameBytes, std::min(spe, frames - at));
        store_element(out + elements * elementBytes, ranges);
    }
    return elements;
}

int32_t rebuild(PCM* pcm, PEAKREC& rec, ProgressProc progress) {
    pf::MemPtr<std::byte> output = pf::mem_make<std::byte>(kOutputBytes);
    if (!output) {
        return KVERR_NOMEM;
    }
    AUDIOSTREAM* opened = nullptr;
    void* buffer = nullptr;
    const int32_t openResult =
        KvAudioStream_OpenBuffers(&opened, pcm, 16, 0, KV_VIEW_NONE, KV_STREAM_READ, &buffer, 1, 0);
    if (openResult != 0) {
        return openResult;
    }
    std::unique_ptr<AUDIOSTREAM, StreamCloser> stream(opened);
    // Opening the stream may have written the sample cache back through the update; everything
    // is computed afresh here, so whatever that left in the window must never reach the file.
    rec.cacheDirty = 0;
    empty_window(rec);
    const uint32_t spe = rec.header.framesPerElement;
    const uint32_t channels = rec.header.channels;
    const uint32_t length = KvAudioStream_GetLength(opened);
    // Cut down to whole elements so that no element straddles two reads; just the document's last
    // one may be short. A buffer of 1000 frames at 256 per element gives chunks of 768 frames, or
    // 3 elements.
    const uint32_t chunk = opened->framesPerBuffer / spe * spe;
    const uint32_t elementsPerChunk = chunk / spe;
    const uint32_t outputElements = static_cast<uint32_t>(kOutputBytes / rec.elementBytes);
    // A chunk larger than the output block would never enter the inner loop below, and the outer
    // loop would not end.
    if (chunk == 0 || elementsPerChunk > outputElements) {
        return KVERR_UNSUPPORTED;
    }
    const auto chunks = static_cast<uint32_t>((uint64_t{length} + chunk - 1) / chunk);
    if (progress != nullptr && progress(0, chunks) == 0) {
        return KVERR_CANCELLED;
    }
    // The record keeps ownership of this handle, so it is not closed here.
    const pf::FileHandle file = peak_file(rec, pf::kReadWrite);
    if (file == pf::kNoFile || KvAudioStream_Seek(opened, 0, KV_SEEK_SET, nullptr) != 0) {
        return -1;
    }
    const std::span<const std::byte> samples(static_cast<const std::byte*>(buffer),
                                             size_t{chunk} * channels * 2);
    uint64_t offset = rec.header.dataOffset;
    uint32_t done = 0;
    uint32_t chunkNumber = 0;
    while (done < length) {
        uint32_t held = 0;
        // Fills the output block while a full chunk still fits. In stereo it holds 4096 elements,
        // so chunks of 3 stop at 4095 and the block is written.
        while (held + elementsPerChunk <= outputElements && done < length) {
            if (progress != nullptr && progress(1, chunkNumber) == 0) {
                return KVERR_CANCELLED;
            }
            const uint32_t want = std::min(chunk, length - done);
            uint32_t got = 0;
            if (const int32_t r = KvAudioStream_Read(opened, buffer, want, &got); r != 0) {
                return r;
            }
            if (got < want) {
                return KVERR_READ;
            }
            held += summarise(samples, got, channels, spe,
                              output.get() + size_t{held} * rec.elementBytes);
            done += got;
            ++chunkNumber;
        }
        const size_t bytes = size_t{held} * rec.elementBytes;
        if (pf::file_write_at(file, std::span(output.get(), bytes), offset) !=
            static_cast<int64_t>(bytes)) {
            return -1;
        }
        offset += bytes;
    }
    // Set last, so that the new coverage is claimed only once every element is in the file. An
    // empty document skips the loop and succeeds with 0 frames.
    rec.header.frames = length;
    rec.headerDirty = 1;
    return 0;
}

} // namespace
} // namespace klv::peak

using namespace klv::peak;

extern "C" {

KLVAPI int32_t KvPeak_Rebuild(PCM* pcm, ProgressProc progress) noexcept {
    PEAKREC* rec = peak_record(pcm);
    if (rec == nullptr) {
        return -1;
    }
    // Size 0 flushes and empties the window and cuts the file back to its data offset while the
    // old shape still applies. No partial last element remains, so no samples are read for it.
    if (KvPeak_SetSize(pcm, 0) != 0) {
        KvPeak_Free(pcm, 1);
        return -1;
    }
    // A rebuild follows the present setting and the document's present channel count.
    const uint32_t spe = frames_per_element_setting();
    int32_t result = -1;
    if (shape_usable(pcm->channels, spe)) {
        rec->header.framesPerElement = spe;
        set_shape(*rec, pcm->channels);
        const WaitCursor cursor(progress == nullptr);
        result = rebuild(pcm, *rec, progress);
    }
    // The release also clears pcm->peak, so rec must not be used after it.
    if (result != 0) {
        KvPeak_Free(pcm, 1);
    }
    return result;
}

} // extern "C"
