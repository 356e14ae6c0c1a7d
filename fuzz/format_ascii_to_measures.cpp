// AsciiToMeasures, and the position and text of what it read.
#include "fuzz_text.h"
#include "klv_position.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const klv::fuzz::InputText input(data, size);
    MeasuresTime m{4u << 16, 0, 120.0, 0.0};
    AsciiToMeasures(input.get(), &m);
    const uint32_t position = MeasuresToPosition(44100, &m);
    const PosFmt f{5, 120.0, 4u << 16, 44100, 25.0};
    klv::fuzz::ExactBuffer out(KV_POSITION_TEXT_MAX);
    BuildPositionStringEx(out.get(), &f, position, "", 0);
    return 0;
}
