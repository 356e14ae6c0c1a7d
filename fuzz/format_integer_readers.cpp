// The integer readers myatoi, myatol, myatow and myatodw.
#include "fuzz_text.h"
#include "klv_locale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const klv::fuzz::InputText input(data, size);
    // Both start at zero, so the writers below have a defined value even when the text holds no
    // number.
    int32_t s = 0;
    uint32_t u = 0;
    myatoi(input.get(), &s);
    // Shares s with myatoi; the later result is formatted.
    myatol(input.get(), &s);
    myatow(input.get(), &u);
    myatodw(input.get(), &u);
    klv::fuzz::ExactBuffer out(KV_LONG_TEXT_MAX);
    KvLongToAscii(s, out.get(), 1);
    klv::fuzz::ExactBuffer outU(KV_DWORD_TEXT_MAX);
    KvDWordToAscii(u, outU.get(), 1);
    return 0;
}
