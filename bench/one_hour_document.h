// The one-hour stereo 16-bit document of the editing benchmarks: a temporary sample file in
// $TMPDIR holding a repeating pattern, and its document record.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_document.h"
#include "bench_tmp.h"
#include "klv_document.h"

namespace klv::bench {

inline constexpr uint32_t kHourRate = 44100;
inline constexpr uint32_t kHourChannels = 2;
inline constexpr uint32_t kHourFrames = 3600 * kHourRate;
inline constexpr uint32_t kHourDataOffset = 44;

// Creates the file `name` in $TMPDIR (the program ends on failure), fills pcm for it and returns
// its path; *fd (optional) receives the file open for reading and writing, else it is closed.
inline std::string make_one_hour_document(const char* name, PCM& pcm, int* fd = nullptr) {
    const std::string path = bench_tmp_path(name);
    const int file = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    if (file < 0) {
        std::perror(name);
        std::exit(1);
    }
    std::vector<int16_t> samples(1 << 19);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(i * 37);
    }
    const uint64_t dataBytes = uint64_t{kHourFrames} * kHourChannels * 2;
    bool ok = ::pwrite(file, "RIFF\0\0\0\0STMP", 12, 0) == 12;
    for (uint64_t at = 0; ok && at < dataBytes; at += samples.size() * 2) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(samples.size() * 2, dataBytes - at));
        ok = ::pwrite(file, samples.data(), n, static_cast<off_t>(kHourDataOffset + at)) ==
             static_cast<ssize_t>(n);
    }
    if (!ok) {
        std::perror(name);
        std::remove(path.c_str());
        std::exit(1);
    }
    if (fd != nullptr) {
        *fd = file;
    } else {
        ::close(file);
    }
    describe_document(pcm, path, kHourRate, kHourChannels, kHourDataOffset, kHourFrames);
    return path;
}

} // namespace klv::bench
