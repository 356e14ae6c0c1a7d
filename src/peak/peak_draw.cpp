// Minimum and maximum per screen column, taken from the peak elements.
#include <algorithm>
#include <array>

#include "peak/peak_internal.h"
#include "peak/peak_scan.h"

namespace klv::peak {
namespace {

namespace pf = klv::platform;

// Merges k elements of Channels channels: per channel the smallest minimum and the largest
// maximum. Lane p of the scan holds the values at position p of the elements: the minimum (p
// even) or maximum (p odd) of channel p / 2.
template <uint32_t Channels>
void merge_lanes(std::span<ChannelRange> ranges, const std::byte* elements, uint32_t k) {
    constexpr uint32_t kValues = Channels * 2;
    LaneExtremes lanes;
    reset_lanes(lanes);
    const size_t count = size_t{k} * kValues;
    for (size_t i = scan_lanes(elements, count, kValues, lanes); i < count; ++i) {
        const int16_t v = load_i16(elements + i * 2);
        const size_t p = i % kValues;
        lanes.lo[p] = std::min(lanes.lo[p], v);
        lanes.hi[p] = std::max(lanes.hi[p], v);
    }
    for (uint32_t ch = 0; ch < Channels; ++ch) {
        ranges[ch].minimum = std::min(ranges[ch].minimum, lanes.lo[ch * 2]);
        ranges[ch].maximum = std::max(ranges[ch].maximum, lanes.hi[ch * 2 + 1]);
    }
}

// Widens ranges by k elements.
void merge(std::span<ChannelRange> ranges, const std::byte* elements, uint32_t k) {
    if (ranges.size() == 1) {
        merge_lanes<1>(ranges, elements, k);
    } else {
        merge_lanes<2>(ranges, elements, k);
    }
}

void fill_column(KVPEAKCOLUMN& column, std::span<const ChannelRange> ranges) {
    for (size_t ch = 0; ch < ranges.size(); ++ch) {
        column.minimum[ch] = ranges[ch].minimum;
        column.maximum[ch] = ranges[ch].maximum;
    }
}

} // namespace
} // namespace klv::peak

using namespace klv::peak;
namespace pf = klv::platform;

extern "C" {

KLVAPI int32_t KvPeak_GetDrawData(PCM* pcm, uint32_t framesPerColumn, KVPEAKCOLUMN* columns,
                                  uint32_t startFrame, uint32_t columnCount) noexcept {
    PEAKREC* rec = peak_record(pcm);
    if (rec == nullptr || KvPeak_IsPeakDataCurrent(pcm) == 0 || columns == nullptr ||
        rec->header.framesPerElement > framesPerColumn || columnCount > KV_PEAK_MAX_COLUMNS) {
        return 0;
    }
    // Columns hold two channels at most.
    const uint32_t channels = rec->header.channels;
    if (channels > 2) {
        return 0;
    }
    if (PeakFlushCache(pcm, false) != 0) {
        mark_not_current(*rec);
        return 0;
    }
    const std::span<std::byte> scratch = scratch_buffer();
    if (scratch.empty()) {
        return 0;
    }
    const pf::FileHandle file = peak_file(*rec, pf::kRead);
    if (file == pf::kNoFile) {
        mark_not_current(*rec);
        return 0;
    }
    const uint32_t spe = rec->header.framesPerElement;
    const uint32_t eb = rec->elementBytes;
    const auto perRead = static_cast<uint32_t>(scratch.size() / eb);
    const uint32_t first = startFrame / spe;
    const auto total = static_cast<uint32_t>(element_count(pcm->frames, spe));
    const uint32_t perColumn = framesPerColumn / spe;
    if (first >= total) {
        return 0;
    }
    // Counted in 64 bits: with one frame per element a column may span 0xFFFFFFFF elements.
    columnCount = static_cast<uint32_t>(
        std::min<uint64_t>(columnCount, element_count(total - first, perColumn)));
    // Elements are read in batches of the scratch buffer and merged column by column; a column
    // that a batch cuts short takes the rest of its elements from the next batch.
    const uint64_t end = std::min<uint64_t>(total, first + uint64_t{columnCount} * perColumn);
    std::array<ChannelRange, 2> storage;
    const std::span<ChannelRange> ranges(storage.data(), channels);
    std::fill(ranges.begin(), ranges.end(), kEmptyRange);
    uint32_t col = 0;
    uint32_t inColumn = 0;
    uint64_t e = first;
    while (e < end) {
        const auto wanted = static_cast<size_t>(std::min<uint64_t>(perRead, end - e));
        const int64_t got =
            pf::file_read_at(file, scratch.first(wanted * eb), element_offset(*rec, e));
        const uint32_t n = got > 0 ? static_cast<uint32_t>(got / eb) : 0;
        if (n == 0) {
            break;
        }
        for (uint32_t used = 0; used < n;) {
            const uint32_t k = std::min(perColumn - inColumn, n - used);
            merge(ranges, scratch.data() + size_t{used} * eb, k);
            used += k;
            inColumn += k;
            if (inColumn == perColumn) {
                fill_column(columns[col++], ranges);
                std::fill(ranges.begin(), ranges.end(), kEmptyRange);
                inColumn = 0;
            }
        }
        e += n;
    }
    // The last column of the document may hold fewer elements.
    if (inColumn > 0 && e == end) {
        fill_column(columns[col++], ranges);
    }
    return static_cast<int32_t>(col);
}

} // extern "C"
