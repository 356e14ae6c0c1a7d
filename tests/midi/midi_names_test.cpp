/*
 * Looks up MIDI manufacturer and General MIDI names row by row and compares both the text and the
 * returned length, which leaves out the terminator. The last test shrinks the buffer to see where
 * the text is cut.
 */
#include <gtest/gtest.h>

#include <string>

#include "klv_midi.h"

namespace {

TEST(MidiNames, ManufacturersByOneAndThreeByteIds) {
    struct Case {
        uint32_t id;
        const char* name;
    };
    // A top byte of 01 puts a one-byte id in the next byte, so 0x01430000 is id 43; otherwise the
    // low 24 bits are the id. Ids without a name come back as two or six lowercase hex digits.
    const Case cases[] = {
        {0x01430000, "Yamaha"},
        {0x01410000, "Roland"},
        {0x01010000, "Sequential"},
        {0x011E0000, "1e"},
        {0x01000000, "00"},
        {0x00004001, "004001"},
        {0x00000064, "Musonix"},
        {0x00000001, "Warner New Media"},
        {0x00002018, "TC Electronics"},
        {0x00002003, "002003"},
        {0x00000002, "000002"},
        {0x02002000, "Dream"}, // a top byte other than 01 is the three-byte form
        {0xFF123456, "123456"},
    };
    for (const Case& c : cases) {
        char text[KV_MIDI_NAME_MAX];
        int32_t length = GetMidiManufacturerString(c.id, text, sizeof text);
        EXPECT_STREQ(text, c.name) << std::hex << c.id;
        EXPECT_EQ(length, int32_t(std::string(c.name).size()));
    }
}

TEST(MidiNames, GeneralMidiProgramsAndPercussionKeys) {
    struct Case {
        uint32_t number;
        int32_t percussion;
        const char* name;
    };
    // Rows sit on both sides of each range: programs end at 127, percussion keys run from 35 to
    // 81. 0xFFFFE890 is -6000 in 32 bits, so adding 11000 would give 5000.
    const Case cases[] = {
        {0, 0, "Acoustic Grand Piano"},
        {127, 0, "Gunshot"},
        {128, 0, "Unnamed"},
        {235, 0, "Unnamed"},        // would be percussion key 35's string
        {0xFFFFE890, 0, "Unnamed"}, // 11000 + this wraps to a message's string
        {35, 1, "Acoustic Bass Drum"},
        {81, 1, "Open Triangle"},
        {34, 1, "Unnamed"},
        {82, 1, "Unnamed"},
    };
    for (const Case& c : cases) {
        char text[KV_MIDI_NAME_MAX];
        int32_t length = GetGeneralMidiPatchName(c.number, c.percussion, text, sizeof text);
        EXPECT_STREQ(text, c.name) << c.number;
        EXPECT_EQ(length, int32_t(std::string(c.name).size()));
    }
}

TEST(MidiNames, TextsAreCutToTheCallersBuffer) {
    // The x filling exposes a missing terminator: "Yam" without one would read on into the old
    // characters.
    char text[8] = "xxxxxxx";
    EXPECT_EQ(GetMidiManufacturerString(0x01430000, text, 4), 3);
    EXPECT_STREQ(text, "Yam");
    EXPECT_EQ(GetGeneralMidiPatchName(200, 0, text, 3), 2);
    EXPECT_STREQ(text, "Un");
    EXPECT_EQ(GetMidiManufacturerString(0x011E0000, text, 2), 1);
    EXPECT_STREQ(text, "1");
    EXPECT_EQ(GetGeneralMidiPatchName(0, 0, text, 0), 0);
    EXPECT_EQ(GetGeneralMidiPatchName(0, 0, nullptr, 10), 0);
}

} // namespace
