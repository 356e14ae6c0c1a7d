// What the edit commands share: their failures, positions read and shown in the document's
// format, the selection, levels and the fix-up of the lists after an edit.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "edit_session.h"

namespace kalvora {

using CommandArgs = std::span<const std::string>;

// The names of the kernel's position formats, by code.
inline constexpr uint32_t kPositionFormats = 10;
extern const char* const kPositionFormatNames[kPositionFormats];

// A bad argument of a command (exit status kExitUsage).
Status command_error(const std::string& reason);
// A failed kernel call: its name, code and message; the cancel code is an interrupt.
Status kernel_status(EditSession& session, const char* call, int32_t code);

// Reads an absolute position (or, with length set, a length) in the document's position
// format; "start" and "end" name the document's first frame and its length. Fails for a text
// the format does not read and for a position beyond the end.
Status read_position(const EditSession& session, const std::string& text, bool length,
                     uint32_t& frame);
// A position (or a length) in the document's position format.
std::string show_position(const PCM* pcm, uint32_t frame, bool length);

struct FrameRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

// The main selection; false when nothing is selected.
bool selection(const PCM* pcm, FrameRange& range);
// The main selection, or the whole document when nothing is selected.
FrameRange selection_or_all(const PCM* pcm);
// Sets (kind 0) the main or (kind 1) the second selection through the kernel; a count of 0
// clears it. A main selection moves the cursor to its start.
void set_selection(PCM* pcm, uint32_t kind, uint32_t first, uint32_t count);
// Moves the cursor, kept inside the document.
void set_cursor(PCM* pcm, uint32_t frame);

// Moves markers, regions, the playlist, the loops and the selection after frames were inserted
// (KV_EDIT_INSERT) or deleted (KV_EDIT_DELETE) at start.
void fix_lists(PCM* pcm, uint32_t kind, uint32_t start, uint32_t length);

// Reads a level: "-6dB" (through the kernel's decibel conversion) or "50%", in hundredths of a
// percent (10,000 = unity).
Status read_level(const std::string& text, int32_t& level);

} // namespace kalvora
