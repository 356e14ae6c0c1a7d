// Time code as text: writing in the locale's SMPTE format and reading typed time codes.
#include <cmath>
#include <cstring>

#include "format/locale_table.h"
#include "format/number_parse.h"
#include "format/number_text.h"
#include "format/smpte.h"
#include "klv_position.h"

namespace klv::format {
namespace {

// Writes time codes through the locale's format strings and reads typed ones back. read_smpte
// works on a copy of the text, brings the separators to ':' and shifts each number through the
// fields before carrying overflow upwards. write_smpte_like goes the other way, splitting a
// position into fields from the largest unit down. The exported functions add null checks and
// limit output to KV_SMPTE_TEXT_MAX characters.
constexpr uint32_t kTimePositionCode = 1;

// Carries frames into seconds (by the format's rate; not for formats above 3), seconds into
// minutes, minutes into hours; hours wrap at 24.
void normalise(SmpteTime& smpte) {
    // The rate is 0 for an unknown format, and dividing by it must be avoided. Carrying starts
    // with the smallest unit so that each carry is itself carried on: 70 frames at 30 per second
    // become 2 seconds and 10 frames.
    const uint32_t fps = smpte_label_rate(smpte.format);
    if (fps != 0) {
        smpte.seconds += smpte.frames / fps;
        smpte.frames %= fps;
    }
    smpte.minutes += smpte.seconds / 60;
    smpte.seconds %= 60;
    smpte.hours += smpte.minutes / 60;
    smpte.minutes %= 60;
    smpte.hours %= 24;
}

// In a text without separators every non-digit between the numbers separates them.
char* separate_plain_numbers(char* text) {
    char* end = text + std::strlen(text);
    // Trailing blanks go first, because the loop below would turn them into separators and so add
    // an empty number, which would shift the fields once too often.
    while (end > text && is_blank(end[-1])) {
        *--end = '\0';
    }
    char* start = skip_blanks(text);
    for (char* p = start; *p != '\0'; ++p) {
        if (!is_digit(*p)) {
            *p = ':';
        }
    }
    return start;
}

// floor(t / unit) as a field, and t reduced by it; 0 when unit is not positive.
uint32_t take_field(double& t, double unit) {
    // The negated test also catches a NaN unit.
    if (!(unit > 0.0)) {
        return 0;
    }
    const uint32_t field = to_u32(std::floor(t / unit));
    t -= field * unit;
    return field;
}

} // namespace

int32_t read_smpte(const char* text, SmpteTime& smpte) noexcept {
    // The format field is left as the caller set it, since normalise takes the frame rate from it.
    smpte.hours = smpte.minutes = smpte.seconds = smpte.frames = 0;
    TextCopy copy(text);
    const LocaleTable& locale = locale_table();
    for (char* p = copy.text; *p != '\0'; ++p) {
        if (*p == locale.smpteWholeChar || *p == locale.smpteFractionChar) {
            *p = ':';
        }
    }
    const char* p = copy.text;
    if (std::strchr(copy.text, ':') == nullptr) {
        p = separate_plain_numbers(copy.text);
    }
    int32_t result = 0;
    for (int number = 0; number < 4; ++number) {
        uint32_t value = 0;
        const char* stop = read_unsigned(p, value);
        // Each new number pushes the earlier ones up a field, so a short text fills the smallest
        // units: "1:30" is 1 second and 30 frames, while four numbers start at hours.
        smpte.hours = smpte.minutes;
        smpte.minutes = smpte.seconds;
        smpte.seconds = smpte.frames;
        smpte.frames = value;
        if (*stop == '\0') {
            break;
        }
        // Anything after a fourth number, or an unexpected character earlier, ends the reading.
        // The numbers read so far are kept and normalised, and the result comes from the stopping
        // character.
        if (number == 3 || (*stop != ':' && *stop != '.')) {
            result = stop_char(stop);
            break;
        }
        p = stop + 1;
    }
    normalise(smpte);
    return result;
}

size_t write_smpte_like(std::span<char> out, const PosFmt& posFmt, uint32_t position) noexcept {
    const bool isTime = posFmt.code == kTimePositionCode;
    // For plain time the smallest unit is a millisecond, otherwise a frame. Position 66150 at rate
    // 44100 gives t = 1500, shown as 1 second and 500 milliseconds.
    const double f = isTime ? 1000.0 : posFmt.framesPerSecond;
    double t = posFmt.sampleRate != 0 ? static_cast<double>(position) * f / posFmt.sampleRate : 0.0;
    if (!std::isfinite(t)) {
        t = 0.0;
    }
    // The order matters, as each call leaves only its remainder in t for the next smaller unit.
    // Hours are not wrapped at 24 here.
    const uint32_t hours = take_field(t, f * 3600.0);
    const uint32_t minutes = take_field(t, f * 60.0);
    const uint32_t seconds = take_field(t, f);
    const uint32_t frames = to_u32(std::floor(t));
    const LocaleTable& locale = locale_table();
    return print_to(out, isTime ? locale.timeFormat : locale.smpteFormat, hours, minutes, seconds,
                    frames);
}

} // namespace klv::format

extern "C" {

KLVAPI int32_t SMPTEToAscii(const SmpteTime* smpte, char* text) noexcept {
    if (text == nullptr) {
        return 0;
    }
    const std::span<char> out(text, KV_SMPTE_TEXT_MAX);
    if (smpte == nullptr) {
        text[0] = '\0';
        return 0;
    }
    // The fields are printed as they stand, without the carrying that read_smpte does.
    const auto& locale = klv::format::locale_table();
    return static_cast<int32_t>(klv::format::print_to(
        out, locale.smpteFormat, smpte->hours, smpte->minutes, smpte->seconds, smpte->frames));
}

KLVAPI int32_t AsciiToSMPTE(const char* text, SmpteTime* smpte) noexcept {
    if (smpte == nullptr) {
        return 0;
    }
    return klv::format::read_smpte(text, *smpte);
}

KLVAPI int32_t PositionToSmpteLikeAscii(char* text, const struct PosFmt* posFmt,
                                        uint32_t position) noexcept {
    if (text == nullptr) {
        return 0;
    }
    if (posFmt == nullptr) {
        text[0] = '\0';
        return 0;
    }
    return static_cast<int32_t>(
        klv::format::write_smpte_like(std::span<char>(text, KV_SMPTE_TEXT_MAX), *posFmt, position));
}

} // extern "C"
