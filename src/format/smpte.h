// Time-code arithmetic shared by the SMPTE, position and metric code.
#pragma once

#include <cstdint>

#include "klv_smpte.h"

namespace klv::format {

constexpr uint32_t kSmpteFormats = 4;

// Frames labelled per second (30, 30, 25, 24); 0 for a format above 3.
uint32_t smpte_label_rate(uint32_t format) noexcept;
// Frames in one day; 0 for a format above 3.
uint32_t smpte_frames_per_day(uint32_t format) noexcept;
// Frames per second of sample positions (29.97 for drop-frame, and for non-drop unless
// "SMPTENonDropIs30" is on); 0 for a format above 3.
double smpte_position_rate(uint32_t format) noexcept;

} // namespace klv::format

#include <cstddef>
#include <span>

struct PosFmt;

namespace klv::format {

// AsciiToSMPTE on a record.
int32_t read_smpte(const char* text, SmpteTime& smpte) noexcept;
// PositionToSmpteLikeAscii into a bounded buffer; returns the length.
size_t write_smpte_like(std::span<char> out, const PosFmt& posFmt, uint32_t position) noexcept;

} // namespace klv::format
