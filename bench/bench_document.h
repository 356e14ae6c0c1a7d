// The document record of a benchmark's 16-bit sample file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "klv_document.h"

namespace klv::bench {

// Describes the 16-bit samples at dataOffset of the file at path in pcm: rate, channels and
// frames, an empty cache window, the file as the temporary sample file.
inline void describe_document(PCM& pcm, const std::string& path, uint32_t rate, uint32_t channels,
                              uint32_t dataOffset, uint32_t frames) {
    pcm.rate = rate;
    pcm.channels = channels;
    pcm.bits = 16;
    pcm.dataOffset = dataOffset;
    pcm.cacheFirst = pcm.cacheLast = KV_CACHE_EMPTY;
    KvAudio_SetChannelLength(&pcm, frames);
    std::strncpy(pcm.tempPath, path.c_str(), sizeof(pcm.tempPath) - 1);
}

} // namespace klv::bench
