// The table of edit commands and the commands that change no samples: the selection, the cursor,
// the position format, markers and regions, info and help.
#include <cstring>
#include <string_view>

#include "edit_handlers.h"
#include "edit_undo.h"
#include "klv_levels.h"
#include "klv_locale.h"
#include "klv_regions.h"
#include "klv_sampleops.h"
#include "markers_chunks.h"

namespace kalvora {
namespace {

using Handler = Status (*)(EditSession&, CommandArgs);

// One command: the exact name and the inclusive bounds on its arguments, the name itself not
// counted. Handlers index args up to minArgs without checking, so a row's minimum must cover what
// its handler reads.
struct CommandRow {
    const char* name;
    size_t minArgs;
    size_t maxArgs;
    Handler handler;
};

// The upper bound for commands that end in a free name, whose words arrive as separate arguments:
// "marker 10 verse one" has three.
constexpr size_t kAny = 1000;

// Searched from the top by run_command(). A region needs two arguments because do_region() reads
// args[0] and args[1] at once; the words after them form the name.
const CommandRow kCommands[] = {
    {"select", 1, 2, do_select},    {"cursor", 1, 1, do_cursor},
    {"channel", 1, 1, do_channel},  {"format", 1, 1, do_format},
    {"tempo", 1, 1, do_tempo},      {"meter", 1, 1, do_meter},
    {"fps", 1, 1, do_fps},          {"cut", 0, 0, do_cut},
    {"copy", 0, 0, do_copy},        {"delete", 0, 0, do_delete},
    {"crop", 0, 0, do_crop},        {"silence", 1, 1, do_silence},
    {"paste", 0, 0, do_paste},      {"replace", 0, 0, do_replace},
    {"mix", 0, 2, do_mix},          {"crossfade", 1, 1, do_crossfade},
    {"fade-in", 0, 0, do_fade_in},  {"fade-out", 0, 0, do_fade_out},
    {"gain", 1, 1, do_gain},        {"invert", 0, 0, do_invert},
    {"mono", 0, 1, do_mono},        {"stereo", 0, 0, do_stereo},
    {"swap", 0, 0, do_swap},        {"snap", 0, 0, do_snap},
    {"marker", 1, kAny, do_marker}, {"region", 2, kAny, do_region},
    {"unmark", 1, 1, do_unmark},    {"info", 0, 0, do_info},
    {"undo", 0, 0, do_undo},        {"redo", 0, 0, do_redo},
    {"help", 0, 0, do_help},
};

// Puts one space between words and none before the first, so an empty list gives an empty string.
std::string join(CommandArgs words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// Reads a number within inclusive bounds. myatof() gets a writable, terminated copy of the text.
// The value may already be stored when the range check fails, so callers use it only after an ok
// status.
Status read_number(const std::string& text, double low, double high, double& value) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    if (text.empty() || myatof(copy.data(), &value) != 0 || value < low || value > high) {
        return command_error("'" + text + "' is not a number from " + std::to_string(low) + " to " +
                             std::to_string(high));
    }
    return {};
}

// The regions-list entry numbered as info lists it (from 1).
Status entry_number(const EditSession& session, const std::string& text, int32_t& index) {
    uint32_t number = 0;
    const int32_t stop = myatodw(text.c_str(), &number);
    // Zero is refused before the subtraction below, which would wrap. With three entries, "3"
    // gives index 2 and "4" is refused.
    if (stop != 0 || number == 0 || number > static_cast<uint32_t>(edlGetCount(session.pcm))) {
        return command_error("there is no marker or region '" + text + "'");
    }
    index = static_cast<int32_t>(number - 1);
    return {};
}

// Adds a marker or region under an undo step with no sample records, since only the lists change.
// The end is the last frame inside the entry, so a marker has equal start and end.
Status add_entry(EditSession& session, int32_t type, uint32_t start, uint32_t end,
                 CommandArgs name) {
    INFOITEM header{};
    header.word[KV_INFO_TYPE] = type;
    header.word[KV_INFO_START] = static_cast<int32_t>(start);
    header.word[KV_INFO_END] = static_cast<int32_t>(end);
    UndoStep undo;
    // The step is opened before the list is touched, and a failure to open it leaves the list
    // unchanged.
    Status status = undo.open(session, type == KV_EDL_MARKER ? "Marker" : "Region", {}, {});
    if (!status.ok()) {
        return status;
    }
    char defaultName[KV_REGMARK_NAME_MAX];
    // The default name is built from the header, which therefore has to be filled in by now.
    const std::string text =
        name.empty() ? KvCreateRegMarkName(session.pcm, defaultName, &header) : join(name);
    const int32_t result = edlAddEntry(session.pcm, &header, text.c_str());
    return result == 0 ? Status{} : kernel_status(session, "edlAddEntry", result);
}

} // namespace

// Printed as it stands by do_help(). It is not built from kCommands, so a new or changed row there
// needs its line here as well.
const char* const kEditHelp =
    "positions and lengths are read in the position format (format NAME: samples, time,\n"
    "seconds, time+frames, frames, measures, smpte30, smpte30drop, smpte25, smpte24);\n"
    "'start' and 'end' name the ends of the sound. Commands work on the selection, or on\n"
    "the whole sound when nothing is selected, unless said otherwise:\n"
    "  select FROM TO | select FROM +LENGTH | select all | select none\n"
    "  cursor POS                 channel left|right|both\n"
    "  format NAME   tempo BPM   meter BEATS   fps RATE\n"
    "  cut   copy   delete   crop            (the selection)\n"
    "  paste   replace   mix [SOURCE [TARGET]]   crossfade LENGTH   (the cut file, at the cursor)\n"
    "  silence LENGTH                        (inserted at the cursor)\n"
    "  fade-in   fade-out   gain LEVEL   invert     (LEVEL: -6dB or 50%)\n"
    "  mono [mix|left|right]   stereo   swap\n"
    "  snap                                  (cursor or selection to the next zero crossing)\n"
    "  marker POS [NAME]   region FROM TO [NAME]   unmark NUMBER\n"
    "  undo   redo   info   help\n";

// Looks up the first word and runs the matching handler on the rest. The command must hold at
// least one word, and args is only a view of its words.
Status run_command(EditSession& session, const ScriptCommand& command) {
    const std::string& name = command.words.front();
    const CommandArgs args = CommandArgs(command.words).subspan(1);
    for (const CommandRow& row : kCommands) {
        if (name != row.name) {
            continue;
        }
        Status status;
        if (args.size() < row.minArgs) {
            status = command_error("too few arguments (see help)");
        } else if (args.size() > row.maxArgs) {
            status = command_error("too many arguments (see help)");
        } else {
            status = row.handler(session, args);
        }
        if (!status.ok()) {
            // The command's name is put before the reason here, for handler failures and count
            // errors alike, so handlers leave it out: "gain: too few arguments (see help)".
            status.reason = name + ": " + status.reason;
        }
        return status;
    }
    return command_error("unknown command '" + name + "' (see help)");
}

Status do_select(EditSession& session, CommandArgs args) {
    PCM* pcm = session.pcm;
    if (args.size() == 1) {
        if (args[0] == "all" || args[0] == "none") {
            // Selecting none is a selection of zero frames at the start.
            set_selection(pcm, 0, 0, args[0] == "all" ? pcm->frames : 0);
            return {};
        }
        return command_error("give FROM TO, all or none");
    }
    uint32_t from = 0;
    uint32_t to = 0;
    Status status = read_position(session, args[0], false, from);
    if (!status.ok()) {
        return status;
    }
    // A leading plus makes the second argument a length. With sample positions, "100 +50" reads
    // 50, becomes the end 150 below, and selects 50 frames from frame 100.
    const bool isLength = args[1].starts_with("+");
    status = read_position(session, isLength ? args[1].substr(1) : args[1], isLength, to);
    if (!status.ok()) {
        return status;
    }
    if (isLength) {
        // Comparing with the frames left after from avoids a sum that could wrap in 32 bits.
        if (to > pcm->frames - from) {
            return command_error("the range reaches beyond the end");
        }
        to += from;
    }
    // This also catches a length of zero, which leaves to equal to from. The frame at to is not
    // part of the selection.
    if (to <= from) {
        return command_error("the range " + args[0] + " to " + args[1] + " is empty");
    }
    set_selection(pcm, 0, from, to - from);
    return {};
}

Status do_cursor(EditSession& session, CommandArgs args) {
    uint32_t frame = 0;
    Status status = read_position(session, args[0], false, frame);
    if (status.ok()) {
        set_cursor(session.pcm, frame);
    }
    return status;
}

Status do_channel(EditSession& session, CommandArgs args) {
    const std::string_view which = args[0];
    // 3 stands for an unknown word and is never stored. The other codes go to selectChannels,
    // which the fades, gain and invert pass to the kernel.
    const uint32_t select = which == "left" ? 0 : which == "right" ? 1 : which == "both" ? 2 : 3;
    if (select == 3) {
        return command_error("'" + args[0] + "' is not left, right or both");
    }
    // "both" is accepted for a mono sound too; a single side needs two channels.
    if (select != 2 && session.pcm->channels != 2) {
        return command_error("the sound is not stereo");
    }
    session.pcm->selectChannels = select;
    return {};
}

Status do_format(EditSession& session, CommandArgs args) {
    // The index of the name is the code stored in the document, so the order of
    // kPositionFormatNames matters.
    for (uint32_t code = 0; code < kPositionFormats; ++code) {
        if (args[0] == kPositionFormatNames[code]) {
            session.pcm->positionFormat = code;
            return {};
        }
    }
    return command_error("'" + args[0] + "' is not a position format (see help)");
}

Status do_tempo(EditSession& session, CommandArgs args) {
    double tempo = 0;
    Status status = read_number(args[0], 1, 1000, tempo);
    if (status.ok()) {
        session.pcm->tempo = tempo;
    }
    return status;
}

Status do_meter(EditSession& session, CommandArgs args) {
    double beats = 0;
    Status status = read_number(args[0], 1, 64, beats);
    if (status.ok()) {
        // The beats go into the upper 16 bits and the lower 16 are kept: 3 turns 0x00040004 into
        // 0x00030004. A fraction is cut off, so 3.7 also gives 3.
        session.pcm->timeSignature =
            static_cast<uint32_t>(beats) << 16 | (session.pcm->timeSignature & 0xFFFFu);
    }
    return status;
}

Status do_fps(EditSession& session, CommandArgs args) {
    double rate = 0;
    Status status = read_number(args[0], 1, 1000, rate);
    if (status.ok()) {
        session.pcm->framesPerSecond = static_cast<float>(rate);
    }
    return status;
}

// The cursor, or both ends of the selection, to the next zero crossing of the first channel.
Status do_snap(EditSession& session, CommandArgs) {
    PCM* pcm = session.pcm;
    const auto next = [pcm](uint32_t frame) {
        return static_cast<uint32_t>(
            KvNextZeroCrossing(pcm, static_cast<int32_t>(frame), 0, 0, 0, 0, 1, 0));
    };
    FrameRange range;
    // With nothing selected only the cursor moves.
    if (!selection(pcm, range)) {
        set_cursor(pcm, next(pcm->cursor));
        return {};
    }
    const uint32_t first = next(range.first);
    // The search starts at the last selected frame, and the added 1 turns its result back into an
    // end outside the range. For 50 frames from 100 it starts at 149; a crossing at 160 gives the
    // end 161.
    const uint32_t end = next(range.first + range.count - 1) + 1;
    // If the ends meet or cross, or the end falls beyond the sound, the count is 0 and nothing
    // stays selected.
    set_selection(pcm, 0, first, end > first && end <= pcm->frames ? end - first : 0);
    return {};
}

Status do_marker(EditSession& session, CommandArgs args) {
    uint32_t at = 0;
    Status status = read_position(session, args[0], false, at);
    if (!status.ok()) {
        return status;
    }
    // The frame count itself is refused: a sound of 1000 frames takes markers at 0 to 999.
    if (at >= session.pcm->frames) {
        return command_error("a marker must lie inside the sound");
    }
    return add_entry(session, KV_EDL_MARKER, at, at, args.subspan(1));
}

Status do_region(EditSession& session, CommandArgs args) {
    uint32_t from = 0;
    uint32_t to = 0;
    Status status = read_position(session, args[0], false, from);
    // The second position is read only if the first was good, so the first error is the one
    // returned.
    if (status.ok()) {
        status = read_position(session, args[1], false, to);
    }
    if (!status.ok()) {
        return status;
    }
    if (to <= from) {
        return command_error("the range " + args[0] + " to " + args[1] + " is empty");
    }
    // The typed end is outside the region but the stored one is inside, hence the 1 taken off: 100
    // to 200 is stored as 100 to 199.
    return add_entry(session, KV_EDL_REGION, from, to - 1, args.subspan(2));
}

// Deletes entry NUMBER and the playlist's entries that play it.
Status do_unmark(EditSession& session, CommandArgs args) {
    int32_t index = 0;
    Status status = entry_number(session, args[0], index);
    if (!status.ok()) {
        return status;
    }
    UndoStep undo;
    status = undo.open(session, "Delete Marker", {}, {});
    if (!status.ok()) {
        return status;
    }
    // The playlist refers to entries by index, so it is cleaned while the index still means this
    // entry. Counting down lets a deletion shift only entries already looked at.
    for (int32_t i = plGetCount(session.pcm); i-- > 0;) {
        if (plGetEntry(session.pcm, i)->word[KV_PL_LINK] == index) {
            plDeleteEntry(session.pcm, i);
        }
    }
    const int32_t result = edlDeleteEntry(session.pcm, index);
    return result == 0 ? Status{} : kernel_status(session, "edlDeleteEntry", result);
}

Status do_info(EditSession& session, CommandArgs) {
    const PCM* pcm = session.pcm;
    FILE* out = session.out;
    char format[KV_ATTRIBUTES_TEXT_MAX];
    KvFormatDataAttributes(pcm->rate, pcm->bits, pcm->channels, format, 0);
    // The remainder keeps the index within the table of names whatever the document holds.
    std::fprintf(out, "%s\n  format:  %s (%s positions)\n", session.soundFile.c_str(), format,
                 kPositionFormatNames[pcm->positionFormat % kPositionFormats]);
    std::fprintf(out, "  length:  %s (%u frames)\n", show_position(pcm, pcm->frames, true).c_str(),
                 pcm->frames);
    std::fprintf(out, "  cursor:  %s\n", show_position(pcm, pcm->cursor, false).c_str());
    FrameRange range;
    if (selection(pcm, range)) {
        // Shows the last selected frame rather than the one after it: 50 frames from 100 read as
        // 100 to 149, unlike the end typed for select.
        std::fprintf(out, "  selection:  %s to %s, %s\n",
                     show_position(pcm, range.first, false).c_str(),
                     show_position(pcm, range.first + range.count - 1, false).c_str(),
                     show_position(pcm, range.count, true).c_str());
    }
    print_markers(out, pcm);
    // Flushed so that the text does not wait in the buffer when the output is a pipe or a file.
    std::fflush(out);
    return {};
}

Status do_help(EditSession& session, CommandArgs) {
    std::fputs(kEditHelp, session.out);
    return {};
}

} // namespace kalvora
