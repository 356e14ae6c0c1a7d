// The floating-point reader myatof, and fixed-point text of what it read.
#include "fuzz_text.h"
#include "klv_locale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const klv::fuzz::InputText input(data, size);
    double value = 0;
    myatof(input.get(), &value);
    klv::fuzz::ExactBuffer out(KV_FLOAT_TEXT_MAX);
    FormatFloatPretty(out.get(), value, "#.#########", 1);
    FormatFloat(out.get(), value, "#.###");
    return 0;
}
