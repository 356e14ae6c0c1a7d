// Positions on the media commands' command lines and on screen, read and written as the edit
// commands do: by the kernel's position parsers and formatters in the document's format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "klvkrn32.h"
#include "status.h"

namespace kalvora {

// Time (h:mm:ss.mmm) unless --format names another of the kernel's formats.
inline constexpr uint32_t kDefaultPositionFormat = 1;

// Gives the document the position format code and what the musical and frame formats need
// (120 beats per minute in 4/4, 30 frames per second) where the document has nothing of its own.
void set_position_format(PCM* pcm, uint32_t code);

// An absolute position typed by the user ("start" and "end" name the ends) in the document's
// format, at most its length. Fails with kExitUsage, naming the option and the reason.
Status parse_position(PCM* pcm, const std::string& option, const std::string& text,
                      uint32_t& frame);

// frame shown as an absolute position in the document's format.
std::string format_position(const PCM* pcm, uint32_t frame);

// A position format by its name ("time", "smpte25", ...) or its code 0 to 9.
std::optional<uint32_t> position_format_code(const std::string& text);

} // namespace kalvora
