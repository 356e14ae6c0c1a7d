// Minimum and maximum per screen column, taken from the peak elements.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "peak/peak_internal.h"

namespace klv::peak {
namespace {

namespace pf = klv::platform;

// Merges k elements of Channels channels: per channel the smallest minimum and the largest
// maximum. Lane l of a block holds the minimum (l even) or maximum (l odd) of channel l / 2 %
// Channels, so both running values are kept for every lane and the right one picked at the end.
template <uint32_t Channels>
void merge_lanes(std::span<ChannelRange> ranges, const std::byte* elements, uint32_t k) {
    constexpr uint32_t kValues = Channels * 2;
    constexpr uint32_t kLanes = 32;
    static_assert(kLanes % kValues == 0);
    int16_t lo[kLanes];
    int16_t hi[kLanes];
    std::fill(std::begin(lo), std::end(lo), int16_t{32767});
    std::fill(std::begin(hi), std::end(hi), int16_t{-32768});
    const size_t count = size_t{k} * kValues;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + kLanes <= count; i += kLanes) {
            int16_t block[kLanes];
            std::memcpy(block, elements + i * 2, sizeof(block));
            for (uint32_t l = 0; l < kLanes; ++l) {
                lo[l] = std::min(lo[l], block[l]);
                hi[l] = std::max(hi[l], block[l]);
            }
        }
    }
    for (; i < count; ++i) {
        const int16_t v = load_i16(elements + i * 2);
        const auto l = static_cast<uint32_t>(i % kValues);
        lo[l] = std::min(lo[l], v);
        hi[l] = std::max(hi[l], v);
    }
    for (uint32_t l = 0; l < kLanes; ++l) {
        ChannelRange& r = ranges[l / 2 % Channels];
        if (l % 2 == 0) {
            r.minimum = std::min(r.minimum, lo[l]);
        } else {
            r.maximum = std::max(r.maximum, hi[l]);
        }
    }
}

void merge(std::span<ChannelRange> ranges, const std::byte* elements, uint32_t k) {
    std::fill(ranges.begin(), ranges.end(), kEmptyRange);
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
    pf::File file(pf::file_open(rec->path, pf::kRead));
    if (!file) {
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
    columnCount = std::min(columnCount, (total - first + perColumn - 1) / perColumn);
    std::array<ChannelRange, 2> storage;
    const std::span<ChannelRange> ranges(storage.data(), channels);
    uint32_t col = 0;
    while (col < columnCount) {
        const uint64_t e = first + uint64_t{col} * perColumn;
        const uint64_t wanted = std::min<uint64_t>(
            {uint64_t{columnCount - col} * perColumn, perRead, total - e});
        const int64_t got = pf::file_read_at(file.get(), scratch.first(wanted * eb),
                                             element_offset(*rec, e));
        const uint32_t n = got > 0 ? static_cast<uint32_t>(got / eb) : 0;
        if (n == 0) {
            break;
        }
        for (uint32_t used = 0; used < n && col < columnCount; ++col) {
            const uint32_t k = std::min(perColumn, n - used);
            merge(ranges, scratch.data() + size_t{used} * eb, k);
            fill_column(columns[col], ranges);
            used += k;
        }
    }
    return static_cast<int32_t>(col);
}

} // extern "C"
