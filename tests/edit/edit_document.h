// A document over a temporary sample file holding given 16-bit samples, for the editing tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "klv_cache.h"
#include "klv_document.h"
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
        std::vector<uint8_t> bytes(kEditDataOffset, 0);
        std::memcpy(bytes.data(), "RIFF", 4);
        std::memcpy(bytes.data() + 8, "STMP", 4);
        for (int16_t s : samples) {
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s)));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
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
    }

    // Every sample of the file from the data offset on.
    [[nodiscard]] std::vector<int16_t> file_samples() const {
        const std::vector<uint8_t> bytes = read_file_bytes(path);
        std::vector<int16_t> samples;
        for (size_t i = kEditDataOffset; i + 1 < bytes.size(); i += 2) {
            samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
        }
        return samples;
    }
    // The samples the document holds by its record: frames * channels from the file.
    [[nodiscard]] std::vector<int16_t> document_samples() const {
        std::vector<int16_t> samples = file_samples();
        samples.resize(size_t{pcm.frames} * pcm.channels);
        return samples;
    }
};

} // namespace klv::test
