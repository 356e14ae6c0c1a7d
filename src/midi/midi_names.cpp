// Manufacturer and General MIDI names from the kernel's string table.
#include <cstdio>
#include <span>

#include "klv_midi.h"
#include "platform/string_table.h"
#include "platform/text.h"

namespace {

using namespace klv;

// Each constant is the id of entry 0 of its table, and the functions below add an index to it.
// Programs take ids 11000..11127 and percussion keys 11200..11327.
constexpr uint32_t kOneByteIds = 8000;
constexpr uint32_t kAmericanIds = 9000;  // 00 00 xx
constexpr uint32_t kEuropeanIds = 10000; // 00 20 xx
constexpr uint32_t kPrograms = 11000;
constexpr uint32_t kPercussion = 11200;

// With exists false the table is not consulted at all, so an id computed from a bad index cannot
// pick up an unrelated string. The fallback also stands in when the table has no entry for the id.
int32_t load_or(std::span<char> out, uint32_t id, bool exists, const char* fallback) {
    const char* text = exists ? platform::find_string(KLV_MODULE_KERNEL, id) : nullptr;
    return static_cast<int32_t>(platform::copy_text(text != nullptr ? text : fallback, out));
}

// Testing textSize before the cast keeps a negative size from turning into a huge size_t.
std::span<char> caller_text(char* text, int32_t textSize) {
    return text == nullptr || textSize <= 0 ? std::span<char>{}
                                            : std::span<char>(text, static_cast<size_t>(textSize));
}

} // namespace

KLV_EXTERN_C int32_t GetMidiManufacturerString(uint32_t id, char* text, int32_t textSize) noexcept {
    auto out = caller_text(text, textSize);
    char hex[8];
    // A high byte of 0x01 marks a one-byte id held in bits 16..23: 0x01430000 looks up string 8067
    // and falls back to "43".
    bool oneByte = (id >> 24) == 0x01;
    uint32_t stringId = 0;
    bool named = true;
    if (oneByte) {
        stringId = kOneByteIds + ((id >> 16) & 0xFF);
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>((id >> 16) & 0xFF));
    } else {
        uint32_t group = (id >> 8) & 0xFF;
        stringId = (group == 0x20 ? kEuropeanIds : kAmericanIds) + (id & 0xFF);
        // Groups other than 00 and 20 were given an American id above, and this flag stops it from
        // being looked up.
        named = group == 0x00 || group == 0x20;
        // The mask limits the output to six digits, which fit in hex with the terminator.
        std::snprintf(hex, sizeof hex, "%06lx", static_cast<unsigned long>(id & 0xFFFFFF));
    }
    return load_or(out, stringId, named, hex);
}

KLV_EXTERN_C int32_t GetGeneralMidiPatchName(uint32_t number, int32_t percussion, char* text,
                                             int32_t textSize) noexcept {
    auto out = caller_text(text, textSize);
    // Programs and keys are 0..127: a larger number would reach the strings of another table
    // (program 235 is a percussion key, and a wrapped number a message text).
    bool exists = number < 128;
    return load_or(out, (percussion != 0 ? kPercussion : kPrograms) + number, exists, "Unnamed");
}
