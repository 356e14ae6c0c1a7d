// The peak file's header and elements in their little-endian form, the checks a kept file must
// pass, and the minimum/maximum scan over 16-bit samples.
#include <algorithm>
#include <array>
#include <cstring>

#include "klv_paths.h"
#include "klv_settings.h"
#include "peak/peak_internal.h"
#include "peak/peak_scan.h"

namespace klv::peak {
namespace {

// Encodes peak headers and elements, parses headers, decides whether a kept file fits a document,
// and reduces samples to channel extremes. Writing and parsing walk one shared field list, so both
// directions agree on the layout. A parsed header holds counts taken from a file, so
// header_matches must accept it before they are used for sizes or offsets. For samples, take_in
// widens ranges that the caller has set to kEmptyRange, and store_element then turns them into an
// element slot.
constexpr char kMagic[4] = {'K', 'V', 'P', 'K'};

uint32_t load_u32(const std::byte* at) {
    uint32_t value = 0;
    // Starting at the highest byte lets each shift move the earlier ones up: bytes 01 02 00 00
    // give 0x0201, or 513, whatever the host's byte order.
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | std::to_integer<uint32_t>(at[i]);
    }
    return value;
}

void store_u32(std::byte* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::byte>(value >> (8 * i) & 0xFFu);
    }
}

// Header fields after the magic, in file order.
template <typename Header> auto header_words(Header& h) {
    // The order here is the file format. The seven words fill bytes 4 to 31, and the zero fill in
    // serialize_header covers the rest of the header.
    return std::array{&h.version,  &h.dataOffset,       &h.date,  &h.valueBits,
                      &h.channels, &h.framesPerElement, &h.frames};
}

// Widens ranges by values [from, count) of samples, value i belonging to channel i % channels.
inline void take_in_values(std::span<ChannelRange> ranges, const std::byte* samples, size_t from,
                           size_t count, size_t channels) {
    for (size_t i = from; i < count; ++i) {
        const int16_t v = load_i16(samples + i * 2);
        ChannelRange& r = ranges[i % channels];
        r.minimum = std::min(r.minimum, v);
        r.maximum = std::max(r.maximum, v);
    }
}

// Lane p of the scan collects channel p.
template <uint32_t Channels>
void take_in_lanes(std::span<ChannelRange> ranges, const std::byte* samples, uint32_t frames) {
    LaneExtremes lanes;
    reset_lanes(lanes);
    const size_t count = size_t{frames} * Channels;
    const size_t scanned = scan_lanes(samples, count, Channels, lanes);
    for (uint32_t ch = 0; ch < Channels; ++ch) {
        ChannelRange& r = ranges[ch];
        r.minimum = std::min(r.minimum, lanes.lo[ch]);
        r.maximum = std::max(r.maximum, lanes.hi[ch]);
    }
    // The scan stops at a multiple of 32 values, which 1 and 2 both divide, so the remainder still
    // starts on channel 0. With 100 stereo frames, 192 of 200 values are scanned and the last 8
    // are taken here.
    take_in_values(ranges, samples, scanned, count, Channels);
}

} // namespace

void serialize_header(const PEAKHEADER& header, std::span<std::byte, KV_PEAK_HEADER_BYTES> out) {
    std::fill(out.begin(), out.end(), std::byte{0});
    std::memcpy(out.data(), header.magic, 4);
    size_t at = 4;
    for (const uint32_t* word : header_words(header)) {
        store_u32(out.data() + at, *word);
        at += 4;
    }
}

PEAKHEADER parse_header(std::span<const std::byte, KV_PEAK_HEADER_BYTES> bytes) {
    PEAKHEADER header{};
    std::memcpy(header.magic, bytes.data(), 4);
    size_t at = 4;
    for (uint32_t* word : header_words(header)) {
        *word = load_u32(bytes.data() + at);
        at += 4;
    }
    return header;
}

bool header_matches(const PEAKHEADER& header, const PCM& pcm, uint64_t fileBytes) {
    if (std::memcmp(header.magic, kMagic, 4) != 0 || header.version > KV_PEAK_VERSION ||
        header.dataOffset < KV_PEAK_HEADER_BYTES || header.valueBits != KV_PEAK_VALUE_BITS ||
        header.channels != pcm.channels || header.framesPerElement == 0 ||
        header.frames != pcm.frames) {
        return false;
    }
    // A header never stamped (date 0) was not finished; a file whose date cannot be read
    // matches nothing.
    if (header.date == 0 || header.date != DosGetDateTime(pcm.tempPath)) {
        return false;
    }
    if (!shape_usable(header.channels, header.framesPerElement)) {
        return false;
    }
    // Computed in 64 bits because frames can be near the 32-bit limit. For 1000 stereo frames at
    // 256 per element and a data offset of 64, 4 elements of 8 bytes make 96 bytes. A longer file
    // is accepted too.
    const uint64_t needed =
        uint64_t{header.dataOffset} +
        element_count(header.frames, header.framesPerElement) * (uint64_t{header.channels} * 4);
    return fileBytes >= needed;
}

uint32_t frames_per_element_setting() {
    // The metric is an exponent, so the result runs from 64 to 4096 frames, 256 by default.
    return 1u << KvGetMetricEx(2048, 6, 12, 8);
}

// Needs at least one channel, since elementBytes is a divisor. Stereo gives 8-byte elements and a
// 4096-byte window of 512. Cached elements must be flushed or dropped first, as their offsets
// depend on the old size.
void set_shape(PEAKREC& rec, uint32_t channels) {
    rec.header.channels = channels;
    rec.elementBytes = channels * 4;
    rec.cacheBytes = KV_PEAK_CACHE_BYTES;
    rec.cacheCapacity = KV_PEAK_CACHE_BYTES / rec.elementBytes;
}

void take_in(std::span<ChannelRange> ranges, const std::byte* samples, uint32_t frames) {
    switch (ranges.size()) {
    case 1:
        take_in_lanes<1>(ranges, samples, frames);
        return;
    case 2:
        take_in_lanes<2>(ranges, samples, frames);
        return;
    default:
        take_in_values(ranges, samples, 0, size_t{frames} * ranges.size(), ranges.size());
        return;
    }
}

void store_element(std::byte* slot, std::span<const ChannelRange> ranges) {
    for (const ChannelRange& r : ranges) {
        store_i16(slot, r.minimum);
        store_i16(slot + 2, r.maximum);
        slot += 4;
    }
}

} // namespace klv::peak
