// A document over a temporary sample file, for the stream and cache tests.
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

constexpr uint32_t kDataOffset = 44;

// The sample every generated document holds at (frame, channel).
inline int16_t pattern(uint32_t frame, uint32_t channel) {
    return static_cast<int16_t>(static_cast<int32_t>((frame * 7u + channel * 5003u) % 60000u) -
                                30000);
}

// A 12-byte "RIFF" header with the given form type, padded with zeros to dataOffset.
inline std::vector<uint8_t> sample_file_header(const char* form, uint32_t dataOffset) {
    std::vector<uint8_t> bytes(dataOffset, 0);
    std::memcpy(bytes.data(), "RIFF", 4);
    std::memcpy(bytes.data() + 8, form, 4);
    return bytes;
}

// A 16-bit document record over the sample file at path, with an empty cache window.
inline void init_document_record(PCM& pcm, const std::string& path, uint32_t frames,
                                 uint32_t channels) {
    pcm.rate = 44100;
    pcm.channels = channels;
    pcm.bits = 16;
    pcm.dataOffset = kDataOffset;
    pcm.cacheFirst = pcm.cacheLast = KV_CACHE_EMPTY;
    KvAudio_SetChannelLength(&pcm, frames);
    std::strncpy(pcm.tempPath, path.c_str(), sizeof(pcm.tempPath) - 1);
}

// Closes every stream left on the document and frees its cache.
inline void close_document(PCM& pcm) {
    while (pcm.streams != nullptr) {
        KvAudioStream_Close(pcm.streams);
    }
    FreeFileCache(&pcm);
}

struct Document {
    TempDir dir;
    PCM pcm{};
    std::string path;

    explicit Document(uint32_t frames, uint32_t channels = 2, const char* name = "doc.tmp") {
        path = dir.file(name);
        std::vector<uint8_t> bytes = sample_file_header("STMP", kDataOffset);
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                const auto v = static_cast<uint16_t>(pattern(f, ch));
                bytes.push_back(static_cast<uint8_t>(v));
                bytes.push_back(static_cast<uint8_t>(v >> 8));
            }
        }
        write_file_bytes(path, bytes);
        init_document_record(pcm, path, frames, channels);
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() { close_document(pcm); }

    // The samples the file holds, from the data offset on.
    [[nodiscard]] std::vector<int16_t> file_samples() const {
        const std::vector<uint8_t> bytes = read_file_bytes(path);
        std::vector<int16_t> samples;
        for (size_t i = kDataOffset; i + 1 < bytes.size(); i += 2) {
            samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
        }
        return samples;
    }
    [[nodiscard]] int16_t file_sample(uint32_t frame, uint32_t channel) const {
        return file_samples().at(size_t{frame} * pcm.channels + channel);
    }
    [[nodiscard]] size_t file_size() const { return read_file_bytes(path).size(); }
};

// Opens a stream on the document or fails the test.
inline AUDIOSTREAM* open_stream(PCM& pcm, uint32_t viewBits = 16, uint32_t viewFlags = 0,
                                uint32_t viewMode = KV_VIEW_NONE,
                                uint32_t mode = KV_STREAM_READWRITE) {
    AUDIOSTREAM* stream = nullptr;
    EXPECT_EQ(KvAudioStream_Open(&stream, &pcm, viewBits, viewFlags, viewMode, mode), 0);
    return stream;
}

inline AUDIOATTRIBS attribs(uint32_t bits, uint32_t flags, uint32_t channels,
                            uint32_t rate = 44100) {
    AUDIOATTRIBS a{};
    KvAudio_InitAttribs(&a, sizeof(a), 0, flags, rate, bits, channels);
    return a;
}

} // namespace klv::test
