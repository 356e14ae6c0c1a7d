/*
 * Checks text lookup by module and number: find_string gives the stored text or nullptr, and
 * load_string copies it into a span, cuts it to fit and returns the number of characters copied.
 * The kernel module's table is checked by sample texts, by counts per range and by its gaps. The
 * last test registers a table for another module, then removes it, and checks that the kernel's
 * entries are not affected.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/string_table.h"

namespace {

using namespace klv::platform;

std::string kernel_text(uint32_t id) {
    const char* text = find_string(KLV_MODULE_KERNEL, id);
    // Constructing a std::string from a null pointer is undefined, so a missing text becomes a
    // marker that shows up readably in the failure.
    return text != nullptr ? text : "<missing>";
}

TEST(StringTable, KernelTextsAsWritten) {
    EXPECT_EQ(kernel_text(5000), "The system is low on memory. Reduce the number of running "
                                 "applications and try again.");
    EXPECT_EQ(kernel_text(5021),
              "The Undo for this edit operation is larger than the available Temporary Storage. "
              "If you choose to continue, you will not be able to undo the operation and the undo "
              "history will be cleared.\n\nClick OK to continue without building  \nan Undo.");
    EXPECT_EQ(kernel_text(5090), "Couldn't allocate memory necessary for back cacheing.");
    EXPECT_EQ(kernel_text(8067), "Yamaha");
    EXPECT_EQ(kernel_text(9052), "Broderbund Software,Inc.");
    EXPECT_EQ(kernel_text(10024), "TC Electronics")
        << "the list's closing full stop is not part of the name";
    EXPECT_EQ(kernel_text(11000), "Acoustic Grand Piano");
    EXPECT_EQ(kernel_text(11127), "Gunshot");
    EXPECT_EQ(kernel_text(11235), "Acoustic Bass Drum");
    EXPECT_EQ(kernel_text(11281), "Open Triangle");
}

TEST(StringTable, EntriesPerRange) {
    struct Range {
        uint32_t first, last, expected;
    };
    // Counts catch an entry lost or added between the samples above. The bounds are inclusive. The
    // last count fits the ids 11235 to 11281, which are 47 with both ends, and the next test
    // checks that 11234 and 11282 are missing.
    const Range ranges[] = {
        {5000, 5999, 81},   {8000, 8999, 73},    {9000, 9999, 57},
        {10000, 10999, 19}, {11000, 11199, 128}, {11200, 11299, 47},
    };
    for (const Range& range : ranges) {
        uint32_t count = 0;
        for (uint32_t id = range.first; id <= range.last; ++id) {
            count += find_string(KLV_MODULE_KERNEL, id) != nullptr ? 1u : 0u;
        }
        EXPECT_EQ(count, range.expected) << range.first << "-" << range.last;
    }
}

TEST(StringTable, MissingIdsGiveEmptyText) {
    std::array<char, 16> buffer{};
    buffer.fill('x');
    // Several of these sit right at an edge: 4999 comes just before the first text, 5091 just
    // after 5090.
    for (uint32_t id : {0u, 4999u, 5010u, 5091u, 8000u, 8030u, 10003u, 11234u, 11282u}) {
        EXPECT_EQ(find_string(KLV_MODULE_KERNEL, id), nullptr) << id;
        EXPECT_EQ(load_string(KLV_MODULE_KERNEL, id, buffer), 0u) << id;
        EXPECT_EQ(buffer[0], '\0');
    }
    // An empty span has no room even for the terminator, so the result is 0 although the text
    // exists.
    EXPECT_EQ(load_string(KLV_MODULE_KERNEL, 8067, std::span<char>()), 0u);
    EXPECT_EQ(find_string(KLV_MODULE_PROGRAM, 5000), nullptr) << "the program has no table";
}

TEST(StringTable, LoadTruncatesToTheBuffer) {
    std::array<char, 8> buffer{};
    buffer.fill('x');
    // A span of 5 takes "Acou" and the terminator in bytes 0 to 4, so byte 5 must still hold the x
    // it was filled with.
    EXPECT_EQ(load_string(KLV_MODULE_KERNEL, 11000, std::span(buffer).first(5)), 4u);
    EXPECT_STREQ(buffer.data(), "Acou");
    EXPECT_EQ(buffer[5], 'x') << "nothing written past the buffer";
    // One byte holds only the terminator. A result of 0 therefore does not tell a missing text
    // from a buffer without room.
    EXPECT_EQ(load_string(KLV_MODULE_KERNEL, 8067, std::span(buffer).first(1)), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(load_string(KLV_MODULE_KERNEL, 8067, buffer), 6u);
    EXPECT_STREQ(buffer.data(), "Yamaha");
}

TEST(StringTable, HostRegisteredTables) {
    // Entries must be sorted by number and have a text; the two tables further down each break one
    // of these rules. Number 5000 is also a kernel text, which shows that numbers are looked up
    // per module.
    static constexpr StringEntry kHost[] = {{1, "one"}, {7, "seven"}, {5000, "host 5000"}};
    constexpr KLVHMODULE kHostModule = 0x4000;
    ASSERT_TRUE(register_string_table(kHostModule, kHost));
    std::array<char, 32> buffer{};
    EXPECT_EQ(load_string(kHostModule, 7, buffer), 5u);
    EXPECT_STREQ(buffer.data(), "seven");
    EXPECT_STREQ(find_string(kHostModule, 5000), "host 5000");
    EXPECT_EQ(find_string(kHostModule, 2), nullptr);
    EXPECT_EQ(kernel_text(5000).rfind("The system is low", 0), 0u) << "kernel table untouched";

    static constexpr StringEntry kUnsorted[] = {{7, "seven"}, {1, "one"}};
    static constexpr StringEntry kNullText[] = {{1, nullptr}};
    EXPECT_FALSE(register_string_table(0x4001, kUnsorted));
    EXPECT_FALSE(register_string_table(0x4001, kNullText));
    EXPECT_FALSE(register_string_table(KLV_MODULE_KERNEL, kHost));
    // A refused registration leaves nothing behind, not even its valid entries.
    EXPECT_EQ(find_string(0x4001, 1), nullptr);

    ASSERT_TRUE(register_string_table(kHostModule, {}));
    EXPECT_EQ(find_string(kHostModule, 7), nullptr) << "an empty table removes the module's";
}

} // namespace
