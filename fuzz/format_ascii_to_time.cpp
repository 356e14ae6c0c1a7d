// AsciiToTime.
#include "fuzz_text.h"
#include "klv_position.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const klv::fuzz::InputText input(data, size);
    SmpteTime t{0, 0, 0, 0, 0, 0};
    AsciiToTime(input.get(), &t);
    // A rate of 1000 makes the last field count thousandths of a second.
    SmpteLikeToPosition(44100, 1000.0, &t);
    return 0;
}
