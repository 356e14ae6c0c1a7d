// Every formatter with values taken from the input, each into a buffer of exactly its
// documented longest text.
#include "fuzz_text.h"
#include "klv_levels.h"
#include "klv_locale.h"
#include "klv_position.h"

using klv::fuzz::ExactBuffer;
using klv::fuzz::take;

// The order of these reads is the layout of an input: 36 bytes of numbers, then the pattern text.
// Reordering them changes what saved inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const double d = take<double>(data, size);
    const int32_t a = take<int32_t>(data, size);
    const int32_t b = take<int32_t>(data, size);
    const int32_t c = take<int32_t>(data, size);
    const uint32_t u = take<uint32_t>(data, size);
    const uint32_t v = take<uint32_t>(data, size);
    const uint32_t w = take<uint32_t>(data, size);
    const float fps = take<float>(data, size);
    const klv::fuzz::InputText pattern(data, size);

    ExactBuffer level(KV_LEVEL_TEXT_MAX);
    BuildLevelString(level.get(), a, d, b);
    ExactBuffer gain(KV_DBPERCENT_TEXT_MAX);
    KvFormatdBPercentEx(gain.get(), a, b, c, static_cast<int32_t>(u), v);
    KvGetPercentFromdB(a, b, c, static_cast<int32_t>(u));
    ExactBuffer number(KV_FLOAT_TEXT_MAX);
    FormatFloatPretty(number.get(), d, pattern.get(), a);
    ExactBuffer smpte(KV_SMPTE_TEXT_MAX);
    // The remainder keeps the format within 0 to 4, while the other fields take raw values: u = 7
    // gives format 2 and 7 in the next field.
    const SmpteTime t{u % 5, u, v, w, static_cast<uint32_t>(a), 0};
    SMPTEToAscii(&t, smpte.get());
    // Codes 0 to 11 reach one past the 0 to 10 that the position parser's target covers.
    const PosFmt f{u % 12, d, v, w, fps};
    // Reuses the time-code buffer, so this text too must fit KV_SMPTE_TEXT_MAX.
    PositionToSmpteLikeAscii(smpte.get(), &f, static_cast<uint32_t>(b));
    ExactBuffer position(KV_POSITION_TEXT_MAX);
    BuildPositionStringEx(position.get(), &f, static_cast<uint32_t>(b), pattern.get(), c & 1);
    ExactBuffer attributes(KV_ATTRIBUTES_TEXT_MAX);
    KvFormatDataAttributes(u, v, w, attributes.get(), 0);
    ExactBuffer length(KV_DATALENGTH_TEXT_MAX);
    KvFormatDataLength(static_cast<uint32_t>(a), u, v, w, length.get(), 0);
    ExactBuffer date(KV_DOSDATE_TEXT_MAX);
    // The casts keep the low 16 bits: 0x12345678 becomes 0x5678.
    KvFormatDosDateTime(date.get(), static_cast<uint16_t>(u), static_cast<uint16_t>(v));
    return 0;
}
