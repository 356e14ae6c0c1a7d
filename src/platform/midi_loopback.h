// The loopback MIDI driver for tests: output n is wired to input n. What an output sends waits on
// its link until the test delivers it, on the test's own thread, so the test decides when input
// arrives; a link set to immediate delivers on the sending thread instead.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace klv::platform {

inline constexpr uint32_t kLoopbackLinks = 4;

// Messages waiting on a link.
uint32_t loopback_pending(uint32_t link);
// Delivers up to maxMessages waiting messages to the link's open input (dropped when none is
// open); returns how many were taken.
uint32_t loopback_deliver(uint32_t link, uint32_t maxMessages = UINT32_MAX);
// Puts raw bytes on a link as if an output had sent them (any bytes, not only whole messages).
void loopback_inject(uint32_t link, std::span<const uint8_t> bytes);
// Takes the waiting messages off a link without delivering them.
std::vector<std::vector<uint8_t>> loopback_take(uint32_t link);
void loopback_set_immediate(uint32_t link, bool immediate);
// Empties every link and clears immediate delivery.
void loopback_reset();

} // namespace klv::platform
