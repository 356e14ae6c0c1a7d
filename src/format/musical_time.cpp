// Measures and beats: positions, tempo and the typed form 'measure:beat.q'.
#include "format/musical_time.h"

#include <cmath>
#include <cstring>

#include "format/locale_table.h"
#include "format/number_parse.h"
#include "format/number_text.h"

namespace klv::format {
// Converts between sample positions and zero-based measure and beat counts, and reads the typed
// form into the same MeasuresTime record. Tempo and time signature are inputs that the caller puts
// in the record first; measure and beat are the results. The exported functions check for null and
// pass the work to the namespace functions, except LengthToTempo, which derives a tempo on its
// own.
bool measures_at(double position, uint32_t sampleRate, MeasuresTime& m) noexcept {
    m.measure = 0;
    m.beat = 0.0;
    const uint32_t b = beats_per_measure(m.timeSignature);
    if (b == 0 || sampleRate == 0 || !(m.tempo > 0.0) || !std::isfinite(m.tempo)) {
        return false;
    }
    const double x = m.tempo * position / b / 60.0 / sampleRate;
    const double measure = std::floor(x);
    m.measure = to_u32(measure);
    // The fraction of the measure scaled back to beats: at 120 beats per minute, 4 beats and 44100
    // Hz, position 110250 gives x = 1.25, so measure 1 and beat 1.0.
    m.beat = b * (x - m.measure);
    return true;
}

uint32_t beats_to_position(double beats, uint32_t sampleRate, double tempo) noexcept {
    if (!(tempo > 0.0)) {
        return 0;
    }
    // Adding 0.5 before the floor rounds to the nearest sample, and to_u32 turns a negative result
    // into 0.
    return to_u32(std::floor(beats / tempo * 60.0 * sampleRate + 0.5));
}

// Returns 0 when the whole text was read, else the character that stopped it. A measure already
// read stays in m even when the beat part fails.
int32_t read_measures(const char* text, MeasuresTime& m) noexcept {
    m.measure = 0;
    m.beat = 0.0;
    TextCopy copy(text);
    uint32_t measure = 0;
    const char* stop = read_unsigned(copy.text, measure);
    m.measure = measure;
    if (*stop == '\0') {
        return 0;
    }
    if (*stop != ':') {
        return stop_char(stop);
    }
    char* beatText = copy.text + (stop - copy.text) + 1;
    char* first = skip_blanks(beatText);
    // read_double would accept the sign, so a negative beat has to be refused before it runs.
    if (*first == '-') {
        return '-';
    }
    double value = 0.0;
    const char* beatStop = read_double(beatText, value);
    if (*beatStop != '\0') {
        return stop_char(beatStop);
    }
    // One digit after the decimal separator counts quarter beats.
    double quarters = 0.0;
    if (const char* point = std::strrchr(first, locale_table().decimalChar)) {
        const char* digit = point + 1;
        if (is_digit(*digit)) {
            // The digit is a count of quarters, not a decimal fraction: with '.' as separator,
            // "2.3" becomes 2 + 3/4 = 2.75, and a digit of 4 or more stops the read.
            const int q = *digit - '0';
            if (q >= static_cast<int>(kBeatQuarters)) {
                return stop_char(digit);
            }
            if (is_digit(digit[1])) {
                return stop_char(digit + 1);
            }
            quarters = q;
        }
    }
    m.beat = std::floor(value) + quarters / kBeatQuarters;
    return 0;
}

} // namespace klv::format

using namespace klv::format;

extern "C" {

KLVAPI int32_t PositionToMeasures(uint32_t position, uint32_t sampleRate,
                                  MeasuresTime* measuresTime) noexcept {
    if (measuresTime == nullptr) {
        return 0;
    }
    measures_at(position, sampleRate, *measuresTime);
    return 1;
}

KLVAPI uint32_t MeasuresToPosition(uint32_t sampleRate, const MeasuresTime* measuresTime) noexcept {
    if (measuresTime == nullptr) {
        return 0;
    }
    // Computed in double so that a large measure count cannot wrap at 32 bits.
    const double beats = static_cast<double>(beats_per_measure(measuresTime->timeSignature)) *
                             measuresTime->measure +
                         measuresTime->beat;
    return beats_to_position(beats, sampleRate, measuresTime->tempo);
}

KLVAPI double LengthToTempo(uint32_t beats, uint32_t sampleRate, int32_t length,
                            int32_t lengthIsBeats) noexcept {
    constexpr double kDefaultTempo = 120.0;
    if (sampleRate == 0 || (lengthIsBeats != 0 && beats == 0)) {
        return kDefaultTempo;
    }
    double x = length;
    if (lengthIsBeats != 0) {
        // The length covers several beats, so reduce it to one: 66150 samples over 4 beats at
        // 44100 Hz last 0.375 s per beat, which is tempo 160.
        x /= beats;
    }
    x /= sampleRate;
    return x > 0.0 ? 60.0 / x : kDefaultTempo;
}

KLVAPI int32_t AsciiToMeasures(const char* text, MeasuresTime* measuresTime) noexcept {
    if (measuresTime == nullptr) {
        return 0;
    }
    return read_measures(text, *measuresTime);
}

} // extern "C"
