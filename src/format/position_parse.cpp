// Typed positions in the ten position formats, and typed times.
#include <cmath>

#include "format/locale_table.h"
#include "format/musical_time.h"
#include "format/number_parse.h"
#include "format/number_text.h"
#include "format/smpte.h"
#include "klv_position.h"

namespace klv::format {
namespace {

// Reads typed text into a sample position according to the code of a PosFmt. read_position picks a
// reader by that code, and the reader's fields or number are then converted with the format's
// sample rate, frame rate or tempo. Throughout, a result of 0 means the text was read to its end,
// a positive one is the character that stopped it, and -1 marks a measure and beat before the
// start. Absolute reading affects only measures and plain sample numbers, which may be shown
// counting from 1.
constexpr uint32_t kNoFrameCarry = 9999;
constexpr double kMillisecondsPerSecond = 1000.0;

// More than two ':', a ':' after the decimal separator, or a second decimal separator.
const char* time_layout_fault(const char* text) {
    const char decimal = locale_table().decimalChar;
    int colons = 0;
    bool seenDecimal = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ':') {
            // The third ':' is itself the reported fault, hence the increment before the test.
            if (++colons > 2 || seenDecimal) {
                return p;
            }
        } else if (*p == decimal) {
            if (seenDecimal) {
                return p;
            }
            seenDecimal = true;
        }
    }
    return nullptr;
}

int32_t read_time(const char* text, SmpteTime& smpte) {
    smpte.hours = smpte.minutes = smpte.seconds = smpte.frames = 0;
    TextCopy copy(text);
    // Checked on the whole text first, so that a bad layout leaves the time at zero instead of
    // half filled.
    if (const char* fault = time_layout_fault(copy.text)) {
        return stop_char(fault);
    }
    char* p = copy.text;
    for (int number = 0; number < 3; ++number) {
        double value = 0.0;
        char* stop = read_double(p, value);
        if (value < 0.0) {
            value = 0.0; // a time is never negative
        }
        const double whole = std::floor(value);
        // Each further number moves the earlier ones up a field: "1:02:03" first puts 1 in
        // seconds, then 1 and 2 in minutes and seconds, and ends as 1, 2 and 3.
        smpte.hours = smpte.minutes;
        smpte.minutes = smpte.seconds;
        smpte.seconds = to_u32(whole);
        // The frames field holds milliseconds here, so 3.5 seconds give 500. It is rewritten for
        // each number, and what stays is the last one's fraction.
        smpte.frames = to_u32(std::floor((value - whole) * kMillisecondsPerSecond));
        if (*stop != ':') {
            return stop_char(stop);
        }
        p = stop + 1;
    }
    return 0;
}

// The borrow of an absolute, 1-based measures-and-beats text: false before measure 1, beat 1.
bool measures_from_one(MeasuresTime& m) {
    if (m.measure == 0) {
        return false;
    }
    // Takes off the 1 that the measure count starts from; the beat's own 1 comes off below.
    --m.measure;
    if (m.beat >= 1.0) {
        m.beat -= 1.0;
        return true;
    }
    if (m.measure == 0) {
        return false;
    }
    // A beat under 1 has to borrow from the measure before. In 4 beats per measure, measure 3 with
    // beat 0.5 becomes measure 1 with beat 3.5, counted from 0.
    --m.measure;
    m.beat = m.beat + beats_per_measure(m.timeSignature) - 1.0;
    return true;
}

int32_t read_position(const char* text, const PosFmt& posFmt, uint32_t& position, bool absolute) {
    // Formats that convert only after a complete read leave this 0 in place on failure.
    position = 0;
    const double rate = posFmt.sampleRate;
    switch (posFmt.code) {
    case 1: {
        SmpteTime smpte{};
        const int32_t stop = read_time(text, smpte);
        if (stop == 0) {
            // Milliseconds are treated as frames at 1000 per second, matching what read_time puts
            // in the frames field.
            position = SmpteLikeToPosition(posFmt.sampleRate, kMillisecondsPerSecond, &smpte);
        }
        return stop;
    }
    case 2:
    case 4: {
        TextCopy copy(text);
        double value = 0.0;
        const int32_t stop = stop_char(read_double(copy.text, value));
        if (stop == 0) {
            // Code 2 is a number of seconds and code 4 a number of frames: at 44100 Hz and 30
            // frames per second, 10 frames are 44100 / 30 * 10 = 14700 samples. A frame rate that
            // is not positive gives 0 and avoids the division.
            const double samples =
                posFmt.code == 2
                    ? rate * value
                    : (posFmt.framesPerSecond > 0.0 ? rate / posFmt.framesPerSecond * value : 0.0);
            position = to_u32(samples);
        }
        return stop;
    }
    case 3: {
        SmpteTime smpte{kNoFrameCarry, 0, 0, 0, 0, 0};
        const int32_t stop = read_smpte(text, smpte);
        if (stop == 0) {
            position = SmpteLikeToPosition(posFmt.sampleRate, posFmt.framesPerSecond, &smpte);
        }
        return stop;
    }
    case 5: {
        MeasuresTime m{posFmt.timeSignature, 0, posFmt.tempo, 0.0};
        const int32_t stop = read_measures(text, m);
        if (stop != 0) {
            return stop;
        }
        if (absolute && !measures_from_one(m)) {
            // Lies outside 0 to 255, so it cannot be confused with a stopping character.
            return -1;
        }
        position = MeasuresToPosition(posFmt.sampleRate, &m);
        return 0;
    }
    case 6:
    case 7:
    case 8:
    case 9: {
        // Codes 6 to 9 map to the SMPTE formats 0 to 3.
        SmpteTime smpte{posFmt.code - 6, 0, 0, 0, 0, 0};
        const int32_t stop = read_smpte(text, smpte);
        if (stop == 0) {
            position = SMPTEToPosition(posFmt.sampleRate, &smpte);
        }
        return stop;
    }
    default: {
        const TextCopy copy(text);
        uint32_t value = 0;
        const int32_t stop = stop_char(read_unsigned(copy.text, value));
        // Sample numbers shown from 1 are read back the same way.
        if (stop == 0 && absolute && locale_table().samplesStartAt1 && value > 0) {
            --value;
        }
        // Unlike the other formats, the digits read so far are stored even when the text did not
        // end there.
        position = value;
        return stop;
    }
    }
}

} // namespace
} // namespace klv::format

extern "C" {

KLVAPI int32_t ParsePositionStringEx(const char* text, const PosFmt* posFmt, uint32_t* position,
                                     int32_t mode) noexcept {
    uint32_t result = 0;
    int32_t stop = 0;
    if (posFmt != nullptr) {
        // Mode 0 alone means absolute. With a null posFmt nothing is read, and both the position
        // and the result are 0.
        stop = klv::format::read_position(text, *posFmt, result, mode == 0);
    }
    if (position != nullptr) {
        *position = result;
    }
    return stop;
}

KLVAPI int32_t ParsePositionString(const char* text, const PosFmt* posFmt,
                                   uint32_t* position) noexcept {
    // Mode 2 is not 0, so the text is read as a length and nothing is taken off for counting from
    // 1.
    return ParsePositionStringEx(text, posFmt, position, 2);
}

KLVAPI int32_t AsciiToTime(const char* text, SmpteTime* smpte) noexcept {
    if (smpte == nullptr) {
        // The same 0 as for a complete read, so the result does not reveal a null record.
        return 0;
    }
    return klv::format::read_time(text, *smpte);
}

} // extern "C"
