// The peak record, its file and its element cache window, shared by the peak calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/lifecycle.h"
#include "klv_peak.h"
#include "platform/files.h"

namespace klv::peak {

inline constexpr uint32_t kCacheEmpty = 0xFFFFFFFFu;
// Frames of peak data that a failure left unreliable: never equal to a document's length, and
// kept by updates and resizes until a rebuild computes everything afresh.
inline constexpr uint32_t kNotCurrent = 0xFFFFFFFFu;
inline constexpr size_t kPathBytes = 260;

// One per document at most, behind PCM.peak.
struct PEAKREC {
    PEAKHEADER header;      // as it will be written
    uint32_t headerDirty;   // the header in the file is out of date
    uint32_t temporary;     // deleted when the record is released
    char path[kPathBytes];  // empty until a file is adopted or created
    uint32_t elementBytes;  // channels x 4
    uint32_t cacheDirty;    // the window holds elements not yet in the file
    uint32_t cacheFirst;    // first cached element, kCacheEmpty when empty
    uint32_t cacheCount;    // cached elements
    uint32_t cacheBytes;    // KV_PEAK_CACHE_BYTES
    uint32_t cacheCapacity; // cacheBytes / elementBytes
    std::byte cache[KV_PEAK_CACHE_BYTES];
};

static_assert(offsetof(PEAKREC, headerDirty) == 64 && offsetof(PEAKREC, path) == 72 &&
                  offsetof(PEAKREC, elementBytes) == 332 && offsetof(PEAKREC, cache) == 356 &&
                  sizeof(PEAKREC) == 4452,
              "PEAKREC layout");

// The block a peak record lives in: the record as documented, then the peak file, opened at its
// first use and kept open until the record is released, so that the updates of stream writes do
// not open the file again each time.
struct PeakRecordBlock {
    PEAKREC rec;
    platform::FileHandle file;
    uint32_t fileWritable;
};
static_assert(offsetof(PeakRecordBlock, rec) == 0, "the record opens its block");

inline PeakRecordBlock& record_block(PEAKREC& rec) {
    return *reinterpret_cast<PeakRecordBlock*>(&rec);
}

// The peak file opened with at least access (platform::kRead or platform::kReadWrite), kNoFile
// when it cannot be opened.
platform::FileHandle peak_file(PEAKREC& rec, uint32_t access);
// Closes the peak file if it is open.
void close_peak_file(PEAKREC& rec);

inline PEAKREC* peak_record(const PCM* pcm) {
    return pcm != nullptr ? static_cast<PEAKREC*>(pcm->peak) : nullptr;
}

// Elements needed for frames frames (64-bit: frames and framesPerElement come from files too).
inline uint64_t element_count(uint64_t frames, uint32_t framesPerElement) {
    return (frames + framesPerElement - 1) / framesPerElement;
}

inline uint64_t element_offset(const PEAKREC& rec, uint64_t element) {
    return uint64_t{rec.header.dataOffset} + element * rec.elementBytes;
}

// Whether a record of this shape can work: a cache window of at least one element and an element
// whose frames fit the kernel scratch buffer (for the neighbour reads of an update).
inline bool shape_usable(uint32_t channels, uint32_t framesPerElement) {
    return channels >= 1 && channels <= KV_PEAK_CACHE_BYTES / 4 && framesPerElement >= 1 &&
           uint64_t{framesPerElement} * channels * 2 <= frame::kScratchBytes;
}

void set_shape(PEAKREC& rec, uint32_t channels);

// framesPerElement of new and rebuilt peak data: 1 << metric 2048 (6..12, default 8).
uint32_t frames_per_element_setting();

// Marks the peak data unreliable until it is rebuilt.
inline void mark_not_current(PEAKREC& rec) {
    rec.header.frames = kNotCurrent;
    rec.headerDirty = 1;
}

// The 64 header bytes of the file, little-endian.
void serialize_header(const PEAKHEADER& header, std::span<std::byte, KV_PEAK_HEADER_BYTES> out);
PEAKHEADER parse_header(std::span<const std::byte, KV_PEAK_HEADER_BYTES> bytes);

// Whether a header read from a kept file may be trusted for the document: every field check,
// and a file of fileBytes holding every element the header announces.
bool header_matches(const PEAKHEADER& header, const PCM& pcm, uint64_t fileBytes);

// Peak file names: the kept ".kvk" beside the document's sound file, or the first free temporary
// name. 0, or -1 when no name can be made.
int32_t PeakMakeFileName(const PCM* pcm, char* path, bool temporary);
// Creates the file with header (and the zero bytes up to dataOffset). With mustBeNew an existing
// file is never replaced. 0, or -1 (a partly written file is deleted).
int32_t PeakCreateFile(const char* path, const PEAKHEADER& header, bool mustBeNew);

PEAKREC* PeakNewRecord(PCM* pcm);
// Writes the window to the file when it is dirty. False when it could not (the window stays
// dirty).
bool write_back_window(PEAKREC& rec);
// Forgets what the window holds.
inline void empty_window(PEAKREC& rec) {
    rec.cacheFirst = kCacheEmpty;
    rec.cacheCount = 0;
}
// Writes the window back when dirty; with reset also empties it. 0, or -1 (the window stays
// dirty).
int32_t PeakFlushCache(PCM* pcm, bool reset);
// Sizes the peak file for frames and records the new coverage without recomputing anything.
int32_t peak_resize(PCM* pcm, uint32_t frames);

// The kernel scratch buffer, empty when the kernel has not been started.
std::span<std::byte> scratch_buffer();

// Running minimum and maximum of each channel over frames of 16-bit little-endian samples.
struct ChannelRange {
    int16_t minimum;
    int16_t maximum;
};
inline constexpr ChannelRange kEmptyRange{32767, -32768};

void take_in(std::span<ChannelRange> ranges, const std::byte* samples, uint32_t frames);

// Element slots: each channel's minimum then maximum, signed 16-bit little-endian.
void store_element(std::byte* slot, std::span<const ChannelRange> ranges);

inline int16_t load_i16(const std::byte* at) {
    return static_cast<int16_t>(static_cast<uint16_t>(std::to_integer<uint16_t>(at[0]) |
                                                      std::to_integer<uint16_t>(at[1]) << 8));
}
inline void store_i16(std::byte* at, int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    at[0] = static_cast<std::byte>(v & 0xFFu);
    at[1] = static_cast<std::byte>(v >> 8);
}

} // namespace klv::peak
