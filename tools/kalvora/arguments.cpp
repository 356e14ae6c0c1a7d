/*
 * Turns the words after the program name into an Arguments value, or into a usage error for the
 * first problem found. parse_arguments clears the result, picks the command from the first word
 * and hands the rest to the parser for that command; peaks, play and record share parse_media.
 * Just the form of the command line is judged here, and no file is opened. After an error the
 * result may be partly filled, so callers must look at the Status first.
 */
#include "arguments.h"

#include <string_view>

namespace kalvora {

// Adjacent literals join into one string. A const pointer would be local to this source, but the
// extern declaration in arguments.h makes it visible to others. The accepted values are repeated
// in the parsers below, so a new option or value has to be added in both places.
const char* const kUsage =
    "usage: kalvora info FILE...\n"
    "       kalvora convert IN OUT [--bits 8|16|24|32|float] [--channels 1|2]\n"
    "       kalvora edit IN OUT (-e COMMANDS | -f SCRIPT | -i)...\n"
    "       kalvora peaks IN OUT.png [--width W] [--height H] [--format NAME]\n"
    "       kalvora play IN [--device NAME] [--from POS] [--to POS] [--format NAME]\n"
    "       kalvora record OUT --seconds N [--rate R] [--channels 1|2] [--bits 8|16]\n"
    "                      [--device NAME]\n"
    "\n"
    "info     shows each WAV file's format, length, chunks and INFO texts\n"
    "convert  writes IN to OUT as a WAV file in the chosen sample format and channel count\n"
    "         (the input's by default), keeping its INFO texts\n"
    "edit     opens IN, runs the edit commands (separated by ';' or new lines; 'help' lists\n"
    "         them; -i prompts for more on a terminal) and writes the result to OUT\n"
    "peaks    draws IN's waveform into a PNG picture from the kernel's peak data, with a time\n"
    "         scale, a level scale in dB and IN's markers and regions\n"
    "play     plays IN, or the part from POS to POS, on the sound device\n"
    "record   records N seconds from the sound device into OUT\n"
    "         (ALSA's devices; --device or KLV_WAVE_DEVICE names one, KLV_WAVE_DRIVER the\n"
    "         driver)\n"
    "         POS and the time scale are in the position format NAME (time unless said;\n"
    "         the names of edit's format command, or their numbers 0 to 9)\n"
    "\n"
    "exit status: 0 done, 1 kernel failure, 2 wrong command line or edit command, 3 input\n"
    "missing or unreadable, 4 not a WAV file or damaged, 5 unsupported format, 6 cannot\n"
    "write, 130 interrupted\n";

namespace {

// Matches the whole text, so \"016\" or \"16 \" gives no value. Integer and float samples of 32
// bits are told apart by the word \"float\".
std::optional<SampleFormat> bits_value(std::string_view text) {
    if (text == "8") {
        return SampleFormat::u8;
    }
    if (text == "16") {
        return SampleFormat::i16;
    }
    if (text == "24") {
        return SampleFormat::p24;
    }
    if (text == "32") {
        return SampleFormat::i32;
    }
    if (text == "float") {
        return SampleFormat::f32;
    }
    return std::nullopt;
}

// Options and file names may be mixed in any order, and a repeated option replaces the earlier
// value.
Status parse_convert(std::span<const char* const> args, Arguments& out) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--bits" || arg == "--channels") {
            if (i + 1 == args.size()) {
                return usage_error(std::string(arg) + " needs a value");
            }
            // The next word is taken as the value whatever it looks like, so \"--bits --channels\"
            // is reported as a bad value for --bits.
            const std::string_view value = args[++i];
            if (arg == "--bits") {
                out.bits = bits_value(value);
                // This check must stay, because an empty bits means the input's format to the rest
                // of the program and a mistyped value would pass unnoticed.
                if (!out.bits) {
                    return usage_error("--bits must be 8, 16, 24, 32 or float, not '" +
                                       std::string(value) + "'");
                }
            } else if (value == "1" || value == "2") {
                out.channels = static_cast<uint32_t>(value[0] - '0');
            } else {
                return usage_error("--channels must be 1 or 2, not '" + std::string(value) + "'");
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option '" + std::string(arg) + "'");
        } else {
            out.files.emplace_back(arg);
        }
    }
    // Counted after the loop, so a bad option is reported before a wrong number of files.
    if (out.files.size() != 2) {
        return usage_error("convert needs an input and an output file");
    }
    return {};
}

Status parse_edit(std::span<const char* const> args, Arguments& out) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "-e" || arg == "-f") {
            if (i + 1 == args.size()) {
                return usage_error(std::string(arg) + " needs a value");
            }
            // Texts and scripts go into one list to keep their order: \"-e A -f B -e C\" runs A,
            // B, C. The flag is true for a script path.
            out.edit.sources.push_back(EditSource{arg == "-f", args[++i]});
        } else if (arg == "-i") {
            // Only a flag is kept, so where -i stands among the other sources makes no difference.
            out.edit.interactive = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option '" + std::string(arg) + "'");
        } else {
            out.files.emplace_back(arg);
        }
    }
    if (out.files.size() != 2) {
        return usage_error("edit needs an input and an output file");
    }
    // Without this check an edit with no commands would be accepted. A source or -i alone is
    // enough.
    if (out.edit.sources.empty() && !out.edit.interactive) {
        return usage_error("edit needs commands: -e COMMANDS, -f SCRIPT or -i");
    }
    return {};
}

} // namespace

Status parse_arguments(std::span<const char* const> args, Arguments& out) {
    // Clears what an earlier call may have left, since the parsers append to the lists and leave
    // unset options alone.
    out = Arguments{};
    if (args.empty()) {
        return usage_error("no command given");
    }
    const std::string_view command = args[0];
    const auto rest = args.subspan(1);
    // Words after a help request are ignored and cannot cause an error.
    if (command == "-h" || command == "--help" || command == "help") {
        out.command = Command::help;
        return {};
    }
    if (command == "info") {
        out.command = Command::info;
        // Each word is a file here, even one with a leading dash, as info has no options.
        for (const char* file : rest) {
            out.files.emplace_back(file);
        }
        if (out.files.empty()) {
            return usage_error("info needs at least one file");
        }
        return {};
    }
    if (command == "convert") {
        out.command = Command::convert;
        return parse_convert(rest, out);
    }
    if (command == "edit") {
        out.command = Command::edit;
        return parse_edit(rest, out);
    }
    if (command == "peaks" || command == "play" || command == "record") {
        out.command = command == "peaks"  ? Command::peaks
                      : command == "play" ? Command::play
                                          : Command::record;
        // The number is how many files the command takes: peaks needs IN and OUT.png, play and
        // record one each.
        return parse_media(command, rest, command == "peaks" ? 2 : 1, out.files, out.media);
    }
    return usage_error("unknown command '" + std::string(command) + "'");
}

} // namespace kalvora
