// AsciiToNote, and the name of the note it read.
#include "fuzz_text.h"
#include "klv_levels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const klv::fuzz::InputText input(data, size);
    const int32_t note = AsciiToNote(input.get());
    klv::fuzz::ExactBuffer out(KV_NOTE_TEXT_MAX);
    MidiNoteToAscii(static_cast<uint32_t>(note), out.get(), note & 1);
    return 0;
}
