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

} // namespace klv::test
