// MIDI note names: writing them and reading typed notes.
#include <cstring>

#include "format/locale_table.h"
#include "format/number_parse.h"
#include "format/number_text.h"
#include "klv_levels.h"

namespace klv::format {
namespace {

// Translates between MIDI note numbers 0 to 127 and their text. Reading tries a decimal number
// first, then hexadecimal after an 'x', and last a note name, and yields -1 for anything that fits
// none of them or falls out of range. Both directions place note 60 in the octave that the locale
// table gives for middle C, so written names read back to the same number while that setting is
// unchanged.
constexpr int32_t kMiddleC = 60;
constexpr int32_t kHighestNote = 127;
constexpr int32_t kOctaveWhenMissing = 5;
constexpr const char* kSharpNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
constexpr const char* kFlatNames[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                        "Gb", "G",  "Ab", "A",  "Bb", "B"};
// Semitones of the letters A to G.
constexpr int32_t kLetterSemitone[7] = {9, 11, 0, 2, 4, 5, 7};

// Takes 64 bits so that a large unsigned hexadecimal value stays positive and fails the upper
// limit instead of turning negative.
int32_t in_note_range(int64_t note) {
    return note >= 0 && note <= kHighestNote ? static_cast<int32_t>(note) : -1;
}

bool has_digit(const char* text) {
    for (; *text != '\0'; ++text) {
        if (is_digit(*text)) {
            return true;
        }
    }
    return false;
}

// A note name: letter, accidental and octave, each at most once, in any order.
int32_t read_note_name(const char* p) {
    int32_t letter = -1;
    int32_t accidental = 0;
    bool haveAccidental = false;
    bool haveOctave = false;
    int32_t octave = kOctaveWhenMissing;
    for (p = skip_blanks(p); *p != '\0'; p = skip_blanks(p)) {
        const char c = *p;
        // A 'b' is the note B only while no letter has been read; after a letter it is a flat.
        // "bb" is therefore B flat, while "bD" fails as two letters.
        if ((c >= 'A' && c <= 'G') || (c >= 'a' && c <= 'g' && !(c == 'b' && letter >= 0))) {
            if (letter >= 0) {
                return -1;
            }
            letter = kLetterSemitone[(c >= 'a' ? c - 'a' : c - 'A')];
            ++p;
        } else if (c == '#' || c == 'b') {
            if (haveAccidental) {
                return -1;
            }
            haveAccidental = true;
            accidental = c == '#' ? 1 : -1;
            ++p;
        } else if (c == '-' || is_digit(c)) {
            if (haveOctave) {
                return -1;
            }
            haveOctave = true;
            const bool negative = c == '-';
            if (negative) {
                ++p;
                if (!is_digit(*p)) {
                    return -1;
                }
            }
            octave = *p - '0';
            ++p;
            // Two-digit octaves exist only as 10 to 13 and only without a minus; any other second
            // digit comes round the loop again and fails as a repeated octave.
            if (!negative && octave == 1 && *p >= '0' && *p <= '3') {
                octave = 10 + (*p - '0');
                ++p;
            }
            if (negative) {
                octave = -octave;
            }
        } else {
            return -1;
        }
    }
    if (letter < 0) {
        return -1;
    }
    int32_t semitone = letter + accidental;
    // Moves an accidental that crosses the octave border into the neighbouring octave: Cb5 is
    // semitone -1, which becomes 11 in octave 4.
    if (semitone < 0) {
        semitone += 12;
        --octave;
    } else if (semitone >= 12) {
        semitone -= 12;
        ++octave;
    }
    // With middle C in octave 4, "A4" gives 9 + 12 * 0 + 60 = 69.
    return in_note_range(semitone + 12 * (octave - locale_table().middleCOctave) + kMiddleC);
}

} // namespace

int32_t read_note(const char* text) noexcept {
    if (text == nullptr) {
        return -1;
    }
    int32_t number = 0;
    // read_signed also reaches the end of an empty or blank text and reports 0, so without the
    // digit test such a text would count as note 0.
    if (has_digit(text) && *read_signed(text, number) == '\0') {
        return in_note_range(number);
    }
    if (text[0] == 'x' || text[0] == 'X') {
        uint32_t value = 0;
        const char* digits = skip_blanks(text + 1);
        const char* stop = skip_blanks(read_hex(digits, value));
        // Refuses a missing digit and trailing characters. The length limit matters because
        // read_hex keeps only the last 8 digits, and a longer text could otherwise wrap into the
        // note range.
        if (stop == digits || *stop != '\0' || stop - digits > 8) {
            return -1;
        }
        return in_note_range(value);
    }
    return read_note_name(text);
}

} // namespace klv::format

extern "C" {

KLVAPI int32_t MidiNoteToAscii(uint32_t note, char* text, int32_t flats) noexcept {
    if (text == nullptr) {
        return 0;
    }
    // The caller's buffer must hold KV_NOTE_TEXT_MAX characters, since its real size is not known
    // here.
    const std::span<char> out(text, KV_NOTE_TEXT_MAX);
    if (note > 127) {
        klv::format::print_to(out, "%s", "Err");
        return 0;
    }
    const auto& names = flats != 0 ? klv::format::kFlatNames : klv::format::kSharpNames;
    // Note 60 is 60 / 12 - 5 = 0 octaves away from middle C's octave; the cast to signed lets
    // lower notes go below it.
    const int32_t octave =
        klv::format::locale_table().middleCOctave + static_cast<int32_t>(note / 12) - 5;
    klv::format::print_to(out, "%s%d", names[note % 12], octave);
    return 1;
}

KLVAPI int32_t AsciiToNote(const char* text) noexcept {
    return klv::format::read_note(text);
}

} // extern "C"
