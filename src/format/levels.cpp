// Levels as percent, decibels or sample values, and gains in dB with their percentage.
#include <algorithm>
#include <cmath>

#include "format/locale_table.h"
#include "format/number_text.h"
#include "klv_levels.h"

namespace klv::format {
namespace {

// Turns sample levels, powers and gains into text, and gains into percentages. BuildLevelString
// goes through write_level, both KvFormatdBPercent forms through write_db_percent, and
// KvGetPercentFromdB shares percent_units with the latter. Gains and percentages are integers
// scaled by a power of ten, split into whole and fraction by division and printed as two integers
// around a '#'. print_localized swaps that '#' for the locale's decimal mark, so regional
// characters show only after LoadInternationals has run.
constexpr double kFullScale = 32767.0;
constexpr double kFullPower = 1073676289.0; // 32,767 squared
constexpr const char* kMinusInf = "-Inf. dB";
constexpr int32_t kMaxDecimals = 9;

// A format outside this list, such as 0, prints the value as a plain sample number.
enum LevelFormat : int32_t { kPercent = 1, kDb = 2, kDbToo = 3, kPowerDb = 4 };

// NaN counts as silence and infinity as full scale, so the conversions and logarithms that follow
// get a finite value within range.
double magnitude(double value, double fullScale) {
    return std::isnan(value) ? 0.0 : std::min(std::fabs(value), fullScale);
}

// An attenuation a >= 0 as '-w.mmm dB' ('0.000 dB' when it rounds to nothing). The '-' is not
// counted in the result.
size_t write_attenuation(std::span<char> out, double a) {
    // An attenuation of 6.25 gives w = 6 and m = 250, printed as -6.250 dB.
    const uint32_t w = to_u32(a);
    const uint32_t m = to_u32((a - w) * 1000.0);
    if (w == 0 && m == 0) {
        return print_localized(out, "%u#%.03u dB", w, m);
    }
    out[0] = '-';
    return print_localized(out.subspan(1), "%u#%.03u dB", w, m);
}

size_t write_level(std::span<char> out, int32_t format, double value, int32_t bitsPerSample) {
    switch (format) {
    case kPercent: {
        const auto v = static_cast<uint32_t>(magnitude(std::trunc(value), kFullScale));
        // Hundredths of a percent: 16,384 gives 5000, printed as 50.00 %. The largest product,
        // 327,670,000, fits 32 bits.
        const uint32_t h = v * 10000u / 32767u;
        return print_localized(out, "%s%u#%.02u %%", value < 0 ? "-" : "", h / 100, h % 100);
    }
    case kDb:
    case kDbToo: {
        const double v = magnitude(std::trunc(value), kFullScale);
        // Zero has no logarithm, so silence gets its own text.
        if (v == 0.0) {
            return print_to(out, "%s", kMinusInf);
        }
        // magnitude caps v at full scale, so the ratio is at most 1 and the attenuation cannot be
        // negative.
        return write_attenuation(out, -20.0 * std::log10(v / kFullScale));
    }
    case kPowerDb: {
        // Unlike the sample formats this one does not truncate, so a power below 1 still gets a dB
        // figure.
        const double p = magnitude(value, kFullPower);
        if (p == 0.0) {
            return print_to(out, "%s", kMinusInf);
        }
        // As a difference of logarithms: the ratio of a tiny power would underflow to 0.
        return write_attenuation(out, 10.0 * (std::log10(kFullPower) - std::log10(p)));
    }
    default: {
        const int32_t sample = to_i32(std::trunc(value));
        // 8-bit levels arrive on the 16-bit scale: 32,512 prints as 127, and -255 as 0 because the
        // division rounds toward zero.
        if (bitsPerSample == 8) {
            return print_to(out, "%d", sample / 256);
        }
        // The result is the length printed; the separators that grouping adds are not counted.
        const size_t printed = print_to(out, "%d", sample);
        group_digits(out);
        return printed;
    }
    }
}

// With at most 9 decimals a fraction stays below 10^9 and fits the 32-bit values printed.
int32_t decimals_of(int32_t count) {
    return std::clamp(count, 0, kMaxDecimals);
}

int64_t power_of_ten(int32_t decimals) {
    int64_t p = 1;
    for (int32_t i = 0; i < decimals; ++i) {
        p *= 10;
    }
    return p;
}

// round(10^(gain / (G * 20)) * P * 100), saturated to 32 bits.
uint32_t percent_units(int32_t gain, int64_t P, int64_t G) {
    // A gain of -60 with one decimal is -6.0 dB: 10^(-60 / 200) is about 0.501, and with P = 10
    // the result is 501, meaning 50.1 %.
    const double ratio = std::pow(10.0, gain / (static_cast<double>(G) * 20.0));
    return to_u32(std::trunc(ratio * static_cast<double>(P) * 100.0 + 0.5));
}

// A minusInfAt of 0 or above switches the -Inf. case off.
bool is_minus_infinity(int32_t gain, int32_t minusInfAt) {
    return minusInfAt < 0 && gain <= minusInfAt;
}

struct TextBuilder {
    std::span<char> out;
    size_t length = 0;
    void add(const char* text) {
        // print_to returns the length after cutting, so length never passes out.size() - 1 and
        // further text is dropped once out is full. out must not be empty, or the subtraction
        // would wrap.
        length += print_to(out.subspan(std::min(length, out.size() - 1)), "%s", text);
    }
};

size_t write_db_percent(std::span<char> out, int32_t gain, int32_t percentDecimals,
                        int32_t gainDecimals, int32_t minusInfAt, uint32_t flags) {
    const bool gainOnly = (flags & KV_DBPCT_GAIN_ONLY) != 0;
    const bool sameLine = (flags & KV_DBPCT_SAME_LINE) != 0;
    const bool units = (flags & KV_DBPCT_NO_UNITS) == 0;
    if (is_minus_infinity(gain, minusInfAt)) {
        // gainOnly is tested first, so the same-line flag has no effect together with it.
        const char* text = gainOnly   ? (units ? "-Inf. dB" : "-Inf.")
                           : sameLine ? (units ? "-Inf. dB (0 %)" : "-Inf. (0)")
                                      : (units ? "-Inf. dB\n(0 %)" : "-Inf.\n(0)");
        return print_to(out, "%s", text);
    }
    const int32_t pd = decimals_of(percentDecimals);
    const int32_t gd = decimals_of(gainDecimals);
    const int64_t P = power_of_ten(pd);
    const int64_t G = power_of_ten(gd);

    char percent[24] = "";
    if (!gainOnly) {
        const uint32_t q = percent_units(gain, P, G);
        if (pd > 0) {
            char format[24];
            // Two decimals build "%u#%.02u"; q = 5012 with P = 100 then prints as 50.12.
            print_to(format, "%%u#%%.0%du", pd);
            print_localized(percent, format, static_cast<uint32_t>(q / P),
                            static_cast<uint32_t>(q % P));
        } else {
            print_to(percent, "%u", q);
        }
        group_digits(percent);
    }

    char gainText[32];
    if (gd > 0) {
        // Widened before negation, since INT32_MIN has no positive 32-bit counterpart.
        const int64_t magnitude = gain < 0 ? -static_cast<int64_t>(gain) : gain;
        char format[24];
        // The sign goes into the format because the whole part may be 0: -5 with one decimal must
        // read -0.5, and 0 cannot carry the '-'.
        print_to(format, "%s%%d#%%.0%du", gain < 0 ? "-" : "", gd);
        print_localized(gainText, format, static_cast<int32_t>(magnitude / G),
                        static_cast<uint32_t>(magnitude % G));
    } else {
        print_to(gainText, "%d", gain);
    }

    TextBuilder text{out};
    text.add(gainText);
    if (units) {
        text.add(" dB");
    }
    if (!gainOnly) {
        // Without the same-line flag the percentage goes on a second line.
        text.add(sameLine ? " (" : "\n(");
        text.add(percent);
        text.add(units ? " %)" : ")");
    }
    return text.length;
}

} // namespace
} // namespace klv::format

using namespace klv::format;

extern "C" {

// The result is not always strlen(text): -6.250 dB has 9 characters but returns 8.
KLVAPI int32_t BuildLevelString(char* text, int32_t format, double value,
                                int32_t bitsPerSample) noexcept {
    if (text == nullptr) {
        return 0;
    }
    return static_cast<int32_t>(
        write_level(std::span<char>(text, KV_LEVEL_TEXT_MAX), format, value, bitsPerSample));
}

KLVAPI int32_t KvFormatdBPercentEx(char* text, int32_t gain, int32_t percentDecimals,
                                   int32_t gainDecimals, int32_t minusInfAt,
                                   uint32_t flags) noexcept {
    if (text == nullptr) {
        return 0;
    }
    return static_cast<int32_t>(write_db_percent(std::span<char>(text, KV_DBPERCENT_TEXT_MAX), gain,
                                                 percentDecimals, gainDecimals, minusInfAt, flags));
}

KLVAPI int32_t KvFormatdBPercent(char* text, int32_t gain, int32_t percentDecimals,
                                 int32_t gainDecimals, int32_t minusInfAt) noexcept {
    return KvFormatdBPercentEx(text, gain, percentDecimals, gainDecimals, minusInfAt, 0);
}

KLVAPI int32_t KvGetPercentFromdB(int32_t gain, int32_t percentDecimals, int32_t gainDecimals,
                                  int32_t minusInfAt) noexcept {
    if (is_minus_infinity(gain, minusInfAt)) {
        return 0;
    }
    const int64_t P = power_of_ten(decimals_of(percentDecimals));
    if (gain == 0) {
        // From 8 percent decimals on, 100 % is 10^10 or more and is capped at INT32_MAX.
        return static_cast<int32_t>(std::min<int64_t>(P * 100, INT32_MAX));
    }
    const uint32_t q = percent_units(gain, P, power_of_ten(decimals_of(gainDecimals)));
    // q may use all 32 bits; the cap keeps a large gain from turning negative.
    return static_cast<int32_t>(std::min<uint32_t>(q, INT32_MAX));
}

} // extern "C"
