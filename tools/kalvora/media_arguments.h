// The command lines of the media commands:
//   kalvora peaks IN OUT.png [--width W] [--height H] [--format NAME]
//   kalvora play IN [--device NAME] [--from POS] [--to POS] [--format NAME]
//   kalvora record OUT --seconds N [--rate R] [--channels 1|2] [--bits 8|16] [--device NAME]
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "status.h"

namespace kalvora {

struct MediaOptions {
    uint32_t width = 1200; // peaks: the picture's size in pixels
    uint32_t height = 400;
    std::optional<uint32_t> positionFormat; // peaks, play: the kernel's position format code
    std::optional<std::string> device;      // play, record: the device name
    std::optional<std::string> from;        // play: positions as typed
    std::optional<std::string> to;
    double seconds = 0; // record
    uint32_t rate = 44100;
    uint32_t channels = 2;
    uint32_t bits = 16;
};

inline constexpr uint32_t kMinPictureSide = 64;
inline constexpr uint32_t kMaxPictureSide = 16384;
// The longest recording: a day.
inline constexpr double kMaxRecordSeconds = 86400;

// Reads the arguments after the command's name; files receives the file names in order.
// expectedFiles is how many the command takes.
Status parse_media(std::string_view command, std::span<const char* const> args,
                   size_t expectedFiles, std::vector<std::string>& files, MediaOptions& out);

} // namespace kalvora
