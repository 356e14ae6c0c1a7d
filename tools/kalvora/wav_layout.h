// The RIFF structure of a sound file, walked through the kernel's RIFF calls: every chunk with
// its size, the `fmt ` chunk's data, where the samples are, and the INFO texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

namespace kalvora {

struct ChunkEntry {
    uint32_t code = 0;
    uint32_t size = 0;     // the chunk's size field
    uint32_t listType = 0; // for a LIST chunk
    int depth = 0;         // 0 for chunks of the form, 1 inside a LIST
    uint32_t present = 0;  // bytes of data the file actually holds (less than size when cut off)
    uint32_t offset = 0;   // file offset of the chunk's data
};

struct InfoItem {
    uint32_t code = 0;
    std::string text;
};

struct WavLayout {
    uint32_t formType = 0;
    std::vector<ChunkEntry> chunks;
    std::vector<InfoItem> info; // the items of the LIST "INFO" chunks, in file order
    std::vector<uint8_t> fmt;   // the data of the first `fmt ` chunk
    bool hasFmt = false;
    bool hasData = false;
    uint32_t dataOffset = 0;  // file offset of the first sample
    uint32_t dataSize = 0;    // the data chunk's size field
    uint32_t dataPresent = 0; // bytes of sample data the file holds
};

// Reads the structure of an open file. Fails with kExitNoInput when it cannot be read and with
// kExitNotWave when it is not a RIFF "WAVE" file or its chunks are damaged.
Status read_layout(int fd, const std::string& path, WavLayout& out);

// Checks that the layout has the chunks a WAV file needs.
Status require_wave_chunks(const WavLayout& layout, const std::string& path);

} // namespace kalvora
