// A plain reference of the paste family for the tests: the channel maps, MulDiv, the ramps, and
// a cut file written byte by byte.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "edit_document.h"
#include "klv_paste.h"

namespace klv::test {

inline int64_t ref_mul_div(int64_t x, int64_t y, int64_t d) {
    return static_cast<int64_t>(std::roundl(static_cast<long double>(x) * y / d));
}

inline int16_t ref_clip(int64_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// Ramp level (in units of 1/838,860,000) at frame t of a ramp from a to b over n frames: the
// level change times t / n, rounded half away from zero with integer quotient and remainder.
inline int64_t ref_ramp(int32_t a, int32_t b, uint64_t t, uint64_t n) {
    if (t >= n) {
        return int64_t{b} * 83886;
    }
    const int64_t change = int64_t{b - a} * 83886;
    const uint64_t magnitude = static_cast<uint64_t>(change < 0 ? -change : change) * t;
    uint64_t q = magnitude / n;
    if (2 * (magnitude % n) >= n) {
        ++q;
    }
    return int64_t{a} * 83886 + (change < 0 ? -static_cast<int64_t>(q) : static_cast<int64_t>(q));
}

inline int16_t ref_at_ramp(int16_t s, int64_t level) {
    return ref_clip(ref_mul_div(s, level, 838860000));
}

// Frames of samples, one vector per frame.
using Frames = std::vector<std::vector<int16_t>>;

inline Frames to_frames(const std::vector<int16_t>& samples, uint32_t channels) {
    Frames frames(samples.size() / channels);
    for (size_t f = 0; f < frames.size(); ++f) {
        frames[f].assign(samples.begin() + static_cast<ptrdiff_t>(f * channels),
                         samples.begin() + static_cast<ptrdiff_t>((f + 1) * channels));
    }
    return frames;
}

inline std::vector<int16_t> to_samples(const Frames& frames) {
    std::vector<int16_t> samples;
    for (const auto& f : frames) {
        samples.insert(samples.end(), f.begin(), f.end());
    }
    return samples;
}

// One source frame under a channel map, as the map table gives it.
inline std::vector<int16_t> ref_map(const std::vector<int16_t>& in, uint32_t map) {
    const int16_t a = in[0];
    const int16_t b = in.size() > 1 ? in[1] : 0;
    switch (map) {
    case 1:
        return {a, a};
    case 2:
        return {a, 0};
    case 3:
        return {0, a};
    case 4:
        return {static_cast<int16_t>((a + b) >> 1)};
    case 5:
        return {a};
    case 6:
        return {b};
    case 7:
        return {a, 0};
    case 8:
        return {0, b};
    case 9:
        return {0, a};
    case 10:
        return {a, a};
    case 11:
        return {b, 0};
    case 12:
        return {b, b};
    default:
        return in;
    }
}

// The target channels a map's audio goes into: -1 all, else the channel.
inline int ref_receiving(uint32_t map, uint32_t targetChannels) {
    if (targetChannels == 1) {
        return -1;
    }
    if (map == 2 || map == 7 || map == 11) {
        return 0;
    }
    if (map == 3 || map == 8 || map == 9) {
        return 1;
    }
    return -1;
}

// Writes a cut file of the given samples: the 2,536-byte header (rate at 40, channels at 44, bits
// at 48, samples at 56, frames at 60) and the 16-bit data. frames overrides the header's count.
inline void write_cut_file(const std::string& path, uint32_t rate, uint32_t channels,
                           const std::vector<int16_t>& samples, int64_t frames = -1) {
    std::vector<uint8_t> bytes(2536, 0);
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    const auto count = frames >= 0 ? static_cast<uint32_t>(frames)
                                   : static_cast<uint32_t>(samples.size() / channels);
    put32(40, rate);
    put32(44, channels);
    put32(48, 16);
    put32(56, count * channels);
    put32(60, count);
    for (int16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s)));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    write_file_bytes(path, bytes);
}

// A target document whose cut file lies beside it.
struct PasteTarget {
    EditDocument doc;
    std::string cutPath;
    uint32_t rate = 0;
    PasteTarget(const std::vector<int16_t>& samples, uint32_t channels) : doc(samples, channels) {
        cutPath = doc.dir.file("KALVOCUT.TMP");
        std::strncpy(doc.pcm.cutPath, cutPath.c_str(), sizeof(doc.pcm.cutPath) - 1);
    }
    [[nodiscard]] PASTEPARAMS params(uint32_t mode, uint32_t position, uint32_t map = 0) {
        PASTEPARAMS p{};
        p.target = &doc.pcm;
        p.mode = mode;
        p.position = position;
        p.channelMap = map;
        p.sampleRate = &rate;
        return p;
    }
    // The record's length matches the whole frames its file holds (a write that stopped inside
    // a frame leaves that frame's first bytes behind the data).
    [[nodiscard]] bool record_matches_file() const {
        return doc.file_samples().size() / doc.pcm.channels == doc.pcm.frames &&
               doc.pcm.samples == doc.pcm.frames * doc.pcm.channels;
    }
};

} // namespace klv::test
