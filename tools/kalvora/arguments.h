// The command line: `kalvora info FILE...`,
// `kalvora convert IN OUT [--bits 8|16|24|32|float] [--channels 1|2]` and
// `kalvora edit IN OUT (-e COMMANDS | -f SCRIPT | -i)...`.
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

// The commands of an edit, in the order given: texts of -e, script files of -f, and whether the
// prompt of -i follows them.
struct EditSource {
    bool isFile = false;
    std::string text; // the commands, or the script's path
};

struct EditSources {
    std::vector<EditSource> sources;
    bool interactive = false;
};

enum class Command { help, info, convert, edit, peaks, play, record };

struct Arguments {
    Command command = Command::help;
    std::vector<std::string> files;   // info: the files; convert: IN and OUT
    std::optional<SampleFormat> bits; // convert: output format, else the input's
    std::optional<uint32_t> channels; // convert: output channels, else the input's
    EditSources edit;                 // edit: where the commands come from
    MediaOptions media;               // peaks, play, record
};

// Fails with kExitUsage and the reason for a wrong command line.
Status parse_arguments(std::span<const char* const> args, Arguments& out);

extern const char* const kUsage;

} // namespace kalvora
