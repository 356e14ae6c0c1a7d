// A document over a temporary sample file holding given 16-bit samples, for the editing tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "klv_cache.h"
#include "klv_document.h"
#include "klv_peak.h"
#include "klv_stream.h"
#include "test_support.h"

namespace klv::test {

constexpr uint32_t kEditDataOffset = 44;

// A repeatable signal reaching both 16-bit limits.
inline std::vector<int16_t> ramp_samples(size_t count, uint32_t seed = 1) {
    std::vector<int16_t> samples(count);
    uint32_t x = seed;
    for (size_t i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u;
        samples[i] = static_cast<int16_t>(x >> 16);
    }
    if (count > 2) {
        samples[1] = -32768;
        samples[2] = 32767;
    }
    return samples;
}

struct EditDocument {
    TempDir dir;
    PCM pcm{};
    std::string path;

    EditDocument(const std::vector<int16_t>& samples, uint32_t channels) {
        path = dir.file("doc.tmp");
        std::vector<uint8_t> bytes(kEditDataOffset + samples.size() * 2, 0);
        std::memcpy(bytes.data(), "RIFF", 4);
        std::memcpy(bytes.data() + 8, "STMP", 4);
        if (!samples.empty()) {
            std::memcpy(bytes.data() + kEditDataOffset, samples.data(), samples.size() * 2);
        }
        write_file_bytes(path, bytes);
        pcm.rate = 44100;
        pcm.channels = channels;
        pcm.bits = 16;
        pcm.dataOffset = kEditDataOffset;
        pcm.sel2Start = pcm.sel2End = -1;
        pcm.cacheFirst = pcm.cacheLast = KV_CACHE_EMPTY;
        KvAudio_SetChannelLength(&pcm, channels != 0 ? uint32_t(samples.size() / channels) : 0);
        std::strncpy(pcm.tempPath, path.c_str(), sizeof(pcm.tempPath) - 1);
    }
    EditDocument(const EditDocument&) = delete;
    EditDocument& operator=(const EditDocument&) = delete;
    ~EditDocument() {
        while (pcm.streams != nullptr) {
            KvAudioStream_Close(pcm.streams);
        }
        FreeFileCache(&pcm);
        KvPeak_Free(&pcm, 1);
    }

    // Every sample of the file from the data offset on.
    [[nodiscard]] std::vector<int16_t> file_samples() const {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const auto size = static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0));
        std::vector<int16_t> samples(size > kEditDataOffset ? (size - kEditDataOffset) / 2 : 0);
        in.seekg(kEditDataOffset);
        in.read(reinterpret_cast<char*>(samples.data()),
                static_cast<std::streamsize>(samples.size() * 2));
        return samples; // little-endian host
    }
    // The samples the document holds by its record: frames * channels from the file.
    [[nodiscard]] std::vector<int16_t> document_samples() const {
        std::vector<int16_t> samples = file_samples();
        samples.resize(size_t{pcm.frames} * pcm.channels);
        return samples;
    }
};

// The document's peak data is current and holds each element's true minimum and maximum, read
// through the draw data at one element per column (which writes the element cache back first).
inline void expect_peaks_match_samples(EditDocument& doc) {
    ASSERT_EQ(KvPeak_IsPeakDataCurrent(&doc.pcm), 1);
    const std::vector<int16_t> samples = doc.document_samples();
    const uint32_t frames = doc.pcm.frames;
    const uint32_t channels = doc.pcm.channels;
    const auto perElement = static_cast<uint32_t>(KvPeak_GetCellsPerElement(&doc.pcm));
    const uint32_t elements = (frames + perElement - 1) / perElement;
    std::vector<KVPEAKCOLUMN> columns(std::max(elements, 1u));
    ASSERT_EQ(KvPeak_GetDrawData(&doc.pcm, perElement, columns.data(), 0, elements),
              static_cast<int32_t>(elements));
    for (uint32_t e = 0; e < elements; ++e) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            int32_t lo = 32767;
            int32_t hi = -32768;
            for (uint32_t f = e * perElement; f < std::min(frames, (e + 1) * perElement); ++f) {
                lo = std::min<int32_t>(lo, samples[size_t{f} * channels + ch]);
                hi = std::max<int32_t>(hi, samples[size_t{f} * channels + ch]);
            }
            ASSERT_EQ(columns[e].minimum[ch], lo) << "element " << e << " channel " << ch;
            ASSERT_EQ(columns[e].maximum[ch], hi) << "element " << e << " channel " << ch;
        }
    }
}

} // namespace klv::test
