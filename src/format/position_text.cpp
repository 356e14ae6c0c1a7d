// Positions as text in the ten position formats.
#include <cmath>
#include <cstring>

#include "format/locale_table.h"
#include "format/musical_time.h"
#include "format/number_text.h"
#include "format/smpte.h"
#include "klv_position.h"

namespace klv::format {
namespace {

// Turns a sample position into text, choosing the layout by the format code. The exported
// functions deal with null pointers, wrap the caller's buffer in a span of KV_POSITION_TEXT_MAX
// characters and pass it to write_position, which picks one writer per code.
// KvFormatStatusStringEx first fills a PosFmt from a PCM and then takes the same path. Mode 0 asks
// for an absolute position, whose measures and beats, and by locale setting samples, count from
// one; other modes count from zero.
enum PositionCode : uint32_t {
    kSamples = 0,
    kTime = 1,
    kSeconds = 2,
    kTimeAndFrames = 3,
    kFrames = 4,
    kMeasures = 5,
    kSmpteFirst = 6,
    kSmpteLast = 9,
};

constexpr size_t kMaxWidth = 20;

// A sample-number pattern turned into a printf format that takes one long long: the pattern's
// text with its single integer conversion (flags, width and precision of up to 20, any length
// modifier, d i u x X o) rewritten with "ll". False for any other pattern.
bool sample_format(const char* pattern, std::span<char> out) {
    // The length limit is what keeps out from overflowing: the rewrite adds at most the two
    // letters "ll" to the pattern, and write_samples supplies more than twice the limit.
    if (pattern == nullptr || std::strlen(pattern) > KV_POSITION_PATTERN_MAX) {
        return false;
    }
    size_t at = 0;
    bool converted = false;
    const auto put = [&](char c) { out[at++] = c; };
    for (const char* p = pattern; *p != '\0';) {
        if (*p != '%') {
            put(*p++);
            continue;
        }
        // A doubled percent sign stays literal and does not count as the conversion, so "%5d%%"
        // becomes "%5lld%%".
        if (p[1] == '%') {
            put('%');
            put('%');
            p += 2;
            continue;
        }
        // A second conversion would read an argument that write_samples never passes.
        if (converted) {
            return false;
        }
        put(*p++);
        // The test for the terminator has to come first, because strchr also finds the '\0' that
        // ends its own string.
        while (*p != '\0' && std::strchr("-+ 0#", *p) != nullptr) {
            put(*p++);
        }
        const auto number = [&]() {
            size_t value = 0;
            while (*p >= '0' && *p <= '9') {
                value = value * 10 + static_cast<size_t>(*p - '0');
                // Testing after each digit lets 20 through, stops at 21 and keeps a long run of
                // digits from overflowing value.
                if (value > kMaxWidth) {
                    return false;
                }
                put(*p++);
            }
            return true;
        };
        if (!number()) {
            return false;
        }
        if (*p == '.') {
            put(*p++);
            if (!number()) {
                return false;
            }
        }
        // The pattern's own length modifiers are dropped, since "ll" is written in their place:
        // "%hd" and "%ld" both become "%lld".
        while (*p == 'h' || *p == 'l') {
            ++p;
        }
        // A '*' width also ends up here and is refused, as it would take an argument of its own.
        if (*p == '\0' || std::strchr("diuxXo", *p) == nullptr) {
            return false;
        }
        put('l');
        put('l');
        put(*p++);
        converted = true;
    }
    out[at] = '\0';
    return converted;
}

size_t write_samples(std::span<char> out, uint32_t position, const char* pattern, bool absolute) {
    char format[2 * KV_POSITION_PATTERN_MAX + 8];
    // A refused pattern, or one without a conversion, falls back to plain decimal, so format holds
    // a usable string either way.
    if (!sample_format(pattern, format)) {
        sample_format("%ld", format);
    }
    // The sum is made in 64 bits so that position 4294967295 counted from one shows 4294967296
    // instead of wrapping to 0.
    const uint64_t shown =
        uint64_t{position} + ((absolute && locale_table().samplesStartAt1) ? 1u : 0u);
    char text[KV_POSITION_TEXT_MAX];
    print_to(text, format, static_cast<long long>(shown));
    const size_t length = group_digits(text);
    return print_to(out, "%.*s", static_cast<int>(length), text);
}

size_t write_measures(std::span<char> out, const PosFmt& posFmt, uint32_t position, bool absolute) {
    MeasuresTime m{posFmt.timeSignature, 0, posFmt.tempo, 0.0};
    // Half a sample on: a position rounded to the nearest sample from a beat shows that beat.
    measures_at(position + 0.5, posFmt.sampleRate, m);
    const double whole = std::floor(m.beat);
    // The cap keeps the last part in the range 0 to kBeatQuarters - 1, whatever rounding does to
    // the scaled fraction. Unlike measure and beat, it counts from zero in absolute mode too.
    const uint32_t quarter = std::min(to_u32((m.beat - whole) * kBeatQuarters), kBeatQuarters - 1);
    const uint64_t first = absolute ? 1 : 0;
    return print_to(out, "%llu:%llu%c%u", static_cast<unsigned long long>(m.measure + first),
                    static_cast<unsigned long long>(to_u32(whole) + first),
                    locale_table().decimalChar, quarter);
}

size_t write_fixed(std::span<char> out, double value, const char* pattern) {
    return format_fixed(out, value, pattern_decimals(pattern), true);
}

} // namespace

size_t write_position(std::span<char> out, const PosFmt& posFmt, uint32_t position,
                      const char* pattern, int32_t mode, bool& reportLength) noexcept {
    const bool absolute = mode == 0;
    const double rate = posFmt.sampleRate;
    // Seconds and frames clear this flag, which makes BuildPositionStringEx return 0 for them
    // although the text has been written.
    reportLength = true;
    switch (posFmt.code) {
    case kTime:
    case kTimeAndFrames:
        return write_smpte_like(out, posFmt, position);
    case kSeconds:
        reportLength = false;
        // A sample rate of zero shows as 0 instead of dividing by it. Position 88200 at rate 44100
        // gives 2 seconds.
        return write_fixed(out, rate != 0 ? position / rate : 0.0, pattern);
    case kFrames:
        reportLength = false;
        return write_fixed(out, rate != 0 ? posFmt.framesPerSecond / rate * position : 0.0,
                           pattern);
    case kMeasures:
        return write_measures(out, posFmt, position, absolute);
    // Codes 6 to 9 become time-code formats 0 to 3, so code 7 selects the drop-frame format 1.
    case 6:
    case 7:
    case 8:
    case kSmpteLast: {
        SmpteTime smpte{posFmt.code - kSmpteFirst, 0, 0, 0, 0, 0};
        PositionToSMPTE(position, posFmt.sampleRate, &smpte);
        return print_to(out, locale_table().smpteFormat, smpte.hours, smpte.minutes, smpte.seconds,
                        smpte.frames);
    }
    // Code 0 and every code above 9 are shown as sample numbers.
    default:
        return write_samples(out, position, pattern, absolute);
    }
}

} // namespace klv::format

using namespace klv::format;

extern "C" {

KLVAPI void KvPcmFillPosFmt(const PCM* pcm, PosFmt* posFmt) noexcept {
    if (pcm == nullptr || posFmt == nullptr) {
        return;
    }
    posFmt->code = pcm->positionFormat;
    posFmt->tempo = pcm->tempo;
    posFmt->timeSignature = pcm->timeSignature;
    posFmt->sampleRate = pcm->rate;
    posFmt->framesPerSecond = pcm->framesPerSecond;
}

KLVAPI int32_t BuildPositionStringEx(char* text, const PosFmt* posFmt, uint32_t position,
                                     const char* pattern, int32_t mode) noexcept {
    if (text == nullptr) {
        return 0;
    }
    if (posFmt == nullptr) {
        text[0] = '\0';
        return 0;
    }
    bool reportLength = true;
    const size_t length = write_position(std::span<char>(text, KV_POSITION_TEXT_MAX), *posFmt,
                                         position, pattern, mode, reportLength);
    return reportLength ? static_cast<int32_t>(length) : 0;
}

KLVAPI int32_t BuildPositionString(char* text, const PosFmt* posFmt, uint32_t position,
                                   const char* pattern) noexcept {
    return BuildPositionStringEx(text, posFmt, position, pattern, 2);
}

KLVAPI int32_t KvFormatStatusStringEx(const PCM* pcm, char* text, uint32_t position, int32_t code,
                                      int32_t /*reserved*/, int32_t mode) noexcept {
    if (text == nullptr) {
        return 0;
    }
    if (pcm == nullptr) {
        text[0] = '\0';
        return 0;
    }
    PosFmt posFmt{};
    KvPcmFillPosFmt(pcm, &posFmt);
    // A code of -1 keeps the PCM's own format. Another value replaces the code alone; rate, tempo
    // and frame rate still come from the PCM.
    if (code != -1) {
        posFmt.code = static_cast<uint32_t>(code);
    }
    const char* pattern = "%ld";
    // The '#' patterns go only with the two codes that reach write_fixed. They hold no '%'
    // conversion, so sample_format would refuse them.
    if (posFmt.code == kSeconds) {
        pattern = "####.######";
    } else if (posFmt.code == kFrames) {
        pattern = "#####.###";
    }
    BuildPositionStringEx(text, &posFmt, position, pattern, mode);
    return 0;
}

} // extern "C"
