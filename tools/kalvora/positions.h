// Positions on the command line and on screen, read and written by the kernel's position
// parsers and formatters in the document's position format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "klvkrn32.h"
#include "status.h"

namespace kalvora {

// Time (h:mm:ss.mmm) unless --format names another of the kernel's codes 0..9.
inline constexpr uint32_t kDefaultPositionFormat = 1;

// Gives the document the position format code and what the musical and frame formats need
// (120 beats per minute in 4/4, 30 frames per second) where the document has nothing of its own.
void set_position_format(PCM* pcm, uint32_t code);

// An absolute position typed by the user, read in the document's format. Fails with kExitUsage,
// naming option and the character that stopped the read.
Status parse_position(const PCM* pcm, const std::string& option, const std::string& text,
                      uint32_t& frame);

// frame shown as an absolute position in the document's format.
std::string format_position(const PCM* pcm, uint32_t frame);

// "--format 5" and friends: the kernel's position format codes.
std::optional<uint32_t> position_format_code(const std::string& text);

} // namespace kalvora
