// The hexadecimal reader xtodw.
#include "fuzz_text.h"
#include "klv_locale.h"

// Parses the input text into a number, then formats that number into a heap buffer of exactly
// KV_DWORD_TEXT_MAX bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const klv::fuzz::InputText input(data, size);
    const uint32_t value = xtodw(input.get());
    klv::fuzz::ExactBuffer out(KV_DWORD_TEXT_MAX);
    KvDWordToAscii(value, out.get(), 1);
    return 0;
}
