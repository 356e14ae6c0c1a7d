// Musical time: measures and beats at a tempo, and the text form of a beat.
#pragma once

#include <cstdint>

#include "klv_position.h"

namespace klv::format {

// Beats per measure: the high 16 bits of a time signature.
inline uint32_t beats_per_measure(uint32_t timeSignature) {
    return timeSignature >> 16;
}

// Measures from the start of a (fractional) sample position: measure and beat of m from its
// tempo and time signature. False, with measure and beat 0, when the rate, tempo or beats per
// measure make no musical time.
bool measures_at(double position, uint32_t sampleRate, MeasuresTime& m) noexcept;
// Sample position of a number of beats from the start, rounded to the nearest sample.
uint32_t beats_to_position(double beats, uint32_t sampleRate, double tempo) noexcept;

// Quarter beats written after the beat's decimal separator.
constexpr uint32_t kBeatQuarters = 4;

// AsciiToMeasures on a record.
int32_t read_measures(const char* text, MeasuresTime& m) noexcept;

} // namespace klv::format

#include <cstddef>
#include <span>

namespace klv::format {

// BuildPositionStringEx into a bounded buffer; reportLength tells whether the call's result is
// the length (codes 2 and 4 report 0).
size_t write_position(std::span<char> out, const PosFmt& posFmt, uint32_t position,
                      const char* pattern, int32_t mode, bool& reportLength) noexcept;

} // namespace klv::format
