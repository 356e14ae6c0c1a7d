/*
 * Turns the words of edit commands into frames and levels, and carries selection, cursor and list
 * changes to the kernel. The readers return a Status and write their result only on success, so a
 * command can check its arguments before it changes anything. Positions are read and shown in the
 * document's own format through the kernel, and the selection helpers go to the kernel's record
 * instead of keeping a copy.
 */
#include "edit_support.h"

#include <cmath>
#include <vector>

#include "klv_levels.h"
#include "klv_locale.h"
#include "klv_position.h"
#include "klv_regions.h"

namespace kalvora {
namespace {

// The position readers read at most this many characters.
constexpr size_t kPositionTextMax = 79;
// The largest level accepted: 1000 % (+20 dB).
constexpr int32_t kLevelMax = 100000;

} // namespace

const char* const kPositionFormatNames[kPositionFormats] = {
    "samples",  "time",    "seconds",     "time+frames", "frames",
    "measures", "smpte30", "smpte30drop", "smpte25",     "smpte24"};

Status command_error(const std::string& reason) {
    return failure(kExitUsage, {}, reason);
}

Status kernel_status(EditSession& session, const char* call, int32_t code) {
    // A cancel is no error of the call: its pending message is taken and dropped, so that it
    // cannot turn up in the text of a later failure.
    if (code == KVERR_CANCELLED) {
        session.messages->take();
        return interrupted();
    }
    return failure(kExitFailure, {}, kernel_failure(call, code, *session.messages));
}

Status read_position(const EditSession& session, const std::string& text, bool length,
                     uint32_t& frame) {
    const PCM* pcm = session.pcm;
    if (!length && text == "start") {
        frame = 0;
        return {};
    }
    if (text == "end") {
        frame = pcm->frames;
        return {};
    }
    // The code only picks the name for the error text; one above 9 falls back to 0 to stay inside
    // kPositionFormatNames.
    const uint32_t code = pcm->positionFormat <= 9 ? pcm->positionFormat : 0;
    const std::string what = length ? "length" : "position";
    if (text.size() > kPositionTextMax) {
        return command_error("'" + text + "' is too long for a " + what);
    }
    PosFmt format{};
    KvPcmFillPosFmt(pcm, &format);
    uint32_t value = 0;
    const int32_t stop = ParsePositionStringEx(text.c_str(), &format, &value, length ? 2 : 0);
    if (stop != 0) {
        std::string reason =
            "'" + text + "' is not a " + what + " in the " + kPositionFormatNames[code] + " format";
        // A positive stop is shown as a character, but only if it is printable: 0x78 adds 'x',
        // while a control code adds nothing.
        if (stop > 0 && stop < 0x7F && stop >= 0x20) {
            reason += " (stopped at '" + std::string(1, static_cast<char>(stop)) + "')";
        }
        return command_error(reason);
    }
    // Equal to the length is allowed, so a position may stand just behind the last frame. A length
    // is measured against the whole document, not against what is left after some start.
    if (value > pcm->frames) {
        return command_error(what + " " + text + " lies beyond the end (" +
                             show_position(pcm, pcm->frames, true) + ")");
    }
    frame = value;
    return {};
}

std::string show_position(const PCM* pcm, uint32_t frame, bool length) {
    char text[KV_POSITION_TEXT_MAX];
    KvFormatStatusStringEx(pcm, text, frame, -1, 0, length ? 2 : 0);
    return text;
}

bool selection(const PCM* pcm, FrameRange& range) {
    AUDIOSELECTION record{};
    KvAudio_GetSelection(pcm, &record, sizeof record, 0);
    // Filled in even when the result is false, which is why selection_or_all drops it then.
    range = {record.start, record.length};
    return record.length > 0;
}

FrameRange selection_or_all(const PCM* pcm) {
    FrameRange range;
    return selection(pcm, range) ? range : FrameRange{0, pcm->frames};
}

void set_selection(PCM* pcm, uint32_t kind, uint32_t first, uint32_t count) {
    // Both selections share the cursor: a new main selection puts it at its start, the second
    // selection leaves it where it is.
    const uint32_t cursor = pcm->cursor;
    AUDIOSELECTION record{};
    const uint32_t select = kind == 0 ? pcm->selectChannels : pcm->selectChannels2;
    // Clearing the main selection passes the present cursor, so that it does not jump to first.
    KvAudio_InitSelection(&record, sizeof record, kind, 0, kind == 0 && count > 0 ? first : cursor,
                          first, count, KvChannelSelectToMask(select));
    KvAudio_SetSelection(pcm, &record, kind);
    if (kind != 0) {
        pcm->cursor = cursor;
    }
}

void set_cursor(PCM* pcm, uint32_t frame) {
    // The end itself is a valid place: with 1000 frames, 1500 becomes 1000, not 999.
    pcm->cursor = frame < pcm->frames ? frame : pcm->frames;
}

void fix_lists(PCM* pcm, uint32_t kind, uint32_t start, uint32_t length) {
    if (length == 0) {
        return;
    }
    EDITFIX edit{};
    edit.kind = kind;
    edit.start = static_cast<int32_t>(start);
    edit.length = length;
    edit.ratio = 1.0;
    edit.delta = -1;
    FixListsAndLoops(pcm, &edit, 1);
}

Status read_level(const std::string& text, int32_t& level) {
    // The size checks refuse a bare unit such as "dB", which would leave no number to read.
    const bool decibels = text.size() > 2 && (text.ends_with("dB") || text.ends_with("db"));
    const bool percent = text.size() > 1 && text.ends_with("%");
    if (!decibels && !percent) {
        return command_error("'" + text +
                             "' is not a level: give decibels (-6dB) or percent (50%)");
    }
    // The kernel's number reader takes a minus sign only.
    const size_t skip = text.starts_with("+") ? 1 : 0;
    std::vector<char> number(text.begin() + static_cast<long>(skip),
                             text.end() - (decibels ? 2 : 1));
    number.push_back('\0');
    double value = 0;
    if (myatof(number.data(), &value) != 0) {
        return command_error("'" + text + "' is not a level");
    }
    if (decibels) {
        if (value > 20.0) {
            return command_error("level " + text + " is above +20 dB");
        }
        // The conversion is given hundredths of a decibel: "-6dB" passes -600. Anything below -200
        // dB becomes plain silence, 0.
        level = value < -200.0
                    ? 0
                    : KvGetPercentFromdB(static_cast<int32_t>(std::lround(value * 100)), 2, 2, -1);
    } else {
        if (value < 0 || value * 100 > kLevelMax) {
            return command_error("level " + text + " is not between 0% and 1000%");
        }
        // "50%" becomes 5000, and "1000%" becomes 100000, which is just kLevelMax.
        level = static_cast<int32_t>(std::lround(value * 100));
    }
    return {};
}

} // namespace kalvora
