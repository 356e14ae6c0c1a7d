// AsciiToSMPTE in every time-code format and in the no-carry form, and the text and counts of
// what it read.
#include "fuzz_text.h"
#include "klv_smpte.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const klv::fuzz::InputText input(data, size);
    for (uint32_t format : {0u, 1u, 2u, 3u, 9999u}) {
        SmpteTime t{format, 0, 0, 0, 0, 0};
        AsciiToSMPTE(input.get(), &t);
        klv::fuzz::ExactBuffer out(KV_SMPTE_TEXT_MAX);
        SMPTEToAscii(&t, out.get());
        FrameCountToSMPTE(&t, SMPTEToFrameCount(&t));
        SMPTEToPosition(48000, &t);
        SmpteLikeToPosition(44100, 29.97, &t);
    }
    return 0;
}
