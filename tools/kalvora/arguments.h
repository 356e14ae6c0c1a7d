// The command line: `kalvora info FILE...` and
// `kalvora convert IN OUT [--bits 8|16|24|32|float] [--channels 1|2]`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media_arguments.h"
#include "sample_format.h"
#include "status.h"

namespace kalvora {

enum class Command { help, info, convert, peaks, play, record };

struct Arguments {
    Command command = Command::help;
    std::vector<std::string> files;   // info: the files; convert: IN and OUT
    std::optional<SampleFormat> bits; // convert: output format, else the input's
    std::optional<uint32_t> channels; // convert: output channels, else the input's
    MediaOptions media;               // peaks, play, record
};

// Fails with kExitUsage and the reason for a wrong command line.
Status parse_arguments(std::span<const char* const> args, Arguments& out);

extern const char* const kUsage;

} // namespace kalvora
