// ParsePositionStringEx in every position format, absolute and as a length, with the format
// record taken from the first bytes; each position read is written back and snapped.
#include "fuzz_text.h"
#include "klv_position.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t rate = klv::fuzz::take<uint32_t>(data, size);
    const double tempo = klv::fuzz::take<double>(data, size);
    const uint32_t signature = klv::fuzz::take<uint32_t>(data, size);
    const float fps = klv::fuzz::take<float>(data, size);
    const klv::fuzz::InputText input(data, size);
    for (uint32_t code = 0; code <= 10; ++code) {
        for (int32_t mode : {0, 2}) {
            const PosFmt f{code, tempo, signature, rate, fps};
            uint32_t position = 0;
            ParsePositionStringEx(input.get(), &f, &position, mode);
            klv::fuzz::ExactBuffer out(KV_POSITION_TEXT_MAX);
            BuildPositionStringEx(out.get(), &f, position, "####.######", mode);
            for (int32_t round = 0; round < 3; ++round) {
                KvRoundSampleValue(&f, static_cast<int32_t>(position), round);
            }
        }
    }
    return 0;
}
