/*
 * Turns the arguments after a command's name into file names and converted option values, stopping
 * with a usage error at the first bad one. parse_media walks the list once: takes decides whether
 * the option belongs to the command, then apply converts the argument after it, with the number
 * helpers checking ranges. Results go straight into the caller's files and options, so after an
 * error these may already hold what came before it.
 */
#include "media_arguments.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "positions.h"

namespace kalvora {

namespace {

// Accepts digits alone: from_chars takes no leading space or sign here, and the end test refuses
// "12x", where parsing stops at the x. 4294967296 does not fit 32 bits and comes back as an error,
// so it gives nullopt too.
std::optional<uint32_t> whole_number(std::string_view text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Both bounds are allowed values: with low 64, "64" passes and "63" is refused. out keeps its old
// value on failure.
Status number_option(std::string_view option, std::string_view value, uint32_t low, uint32_t high,
                     uint32_t& out) {
    const std::optional<uint32_t> number = whole_number(value);
    if (!number || *number < low || *number > high) {
        return usage_error(std::string(option) + " must be a whole number from " +
                           std::to_string(low) + " to " + std::to_string(high) + ", not '" +
                           std::string(value) + "'");
    }
    out = *number;
    return {};
}

Status seconds_option(std::string_view value, double& out) {
    // strtod needs a terminated string, which a string_view does not promise.
    const std::string text(value);
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // Comparisons with NaN are false, so the range checks alone would let "nan" through; isfinite
    // stops it. "5s" fails the end test, while "1e2" passes as 100.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) ||
        seconds <= 0 || seconds > kMaxRecordSeconds) {
        return usage_error("--seconds must be a number of seconds above 0 and at most 86400, "
                           "not '" +
                           text + "'");
    }
    out = seconds;
    return {};
}

// Which options each command takes.
bool takes(std::string_view command, std::string_view option) {
    if (command == "peaks") {
        return option == "--width" || option == "--height" || option == "--format";
    }
    if (command == "play") {
        return option == "--device" || option == "--from" || option == "--to" ||
               option == "--format";
    }
    // Reached for every command other than peaks and play, so a new command gets the record
    // options unless it has a branch above.
    return option == "--seconds" || option == "--rate" || option == "--channels" ||
           option == "--bits" || option == "--device";
}

// Expects an option that takes has already accepted: whatever matches no branch is handled as
// --bits. An option given twice keeps its last value.
Status apply(std::string_view option, std::string_view value, MediaOptions& out) {
    if (option == "--width") {
        return number_option(option, value, kMinPictureSide, kMaxPictureSide, out.width);
    }
    if (option == "--height") {
        return number_option(option, value, kMinPictureSide, kMaxPictureSide, out.height);
    }
    if (option == "--format") {
        out.positionFormat = position_format_code(std::string(value));
        if (!out.positionFormat) {
            return usage_error("--format must be a position format (samples, time, seconds, "
                               "time+frames, frames, measures, smpte30, smpte30drop, smpte25, "
                               "smpte24 or its number 0 to 9), not '" +
                               std::string(value) + "'");
        }
        return {};
    }
    if (option == "--device") {
        if (value.empty() || value.find(',') != std::string_view::npos) {
            return usage_error("--device needs one device name, not '" + std::string(value) + "'");
        }
        out.device = std::string(value);
        return {};
    }
    // Kept as text, because its meaning depends on the position format and --format may still
    // follow on the line.
    if (option == "--from") {
        out.from = std::string(value);
        return {};
    }
    if (option == "--to") {
        out.to = std::string(value);
        return {};
    }
    if (option == "--seconds") {
        return seconds_option(value, out.seconds);
    }
    if (option == "--rate") {
        return number_option(option, value, 1000, 384000, out.rate);
    }
    if (option == "--channels") {
        return number_option(option, value, 1, 2, out.channels);
    }
    // --bits: the devices take 8 or 16.
    if (value != "8" && value != "16") {
        return usage_error("--bits must be 8 or 16, not '" + std::string(value) + "'");
    }
    out.bits = value == "8" ? 8 : 16;
    return {};
}

} // namespace

Status parse_media(std::string_view command, std::span<const char* const> args,
                   size_t expectedFiles, std::vector<std::string>& files, MediaOptions& out) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // A lone "-" is shorter than two characters and so counts as a file name.
        if (arg.size() > 1 && arg[0] == '-') {
            if (!takes(command, arg)) {
                return usage_error("unknown option '" + std::string(arg) + "' for " +
                                   std::string(command));
            }
            if (i + 1 == args.size()) {
                return usage_error(std::string(arg) + " needs a value");
            }
            // The increment consumes the value here, so one that begins with a dash is not looked
            // up as an option.
            Status status = apply(arg, args[++i], out);
            if (!status.ok()) {
                return status;
            }
        } else {
            files.emplace_back(arg);
        }
    }
    // files is appended to and never cleared, so the caller must pass it empty for this count to
    // hold.
    if (files.size() != expectedFiles) {
        return usage_error(std::string(command) +
                           (expectedFiles == 1 ? " needs one file" : " needs IN and OUT.png"));
    }
    // seconds_option refuses 0, so the default 0 still standing means that the option was not
    // given.
    if (command == "record" && out.seconds == 0) {
        return usage_error("record needs --seconds");
    }
    return {};
}

} // namespace kalvora
