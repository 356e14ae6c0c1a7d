/*
 * Checks binary blocks stored as hexadecimal text in the settings file. Writing turns each byte
 * into two digits and adds a checksum byte; reading verifies the length, decodes the digits and
 * compares the checksum. Tests either write a block and read it back, or put damaged text in the
 * file first. The remaining cases cover removal, null names and failed allocations.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "klv_settings.h"
#include "platform/fault_plan.h"
#include "settings_fixture.h"

namespace {

using Bytes = klv::test::SettingsFile;
constexpr const char* kFile = "KALVO32D.INI";

// Finds the first "key=" anywhere in the text, whatever the section. Without a newline after the
// value, the huge count from npos makes substr run to the end.
std::string value_of(const std::string& ini, const std::string& key) {
    const auto at = ini.find(key + "=");
    if (at == std::string::npos) {
        return "<missing>";
    }
    const auto start = at + key.size() + 1;
    return ini.substr(start, ini.find('\n', start) - start);
}

TEST_F(Bytes, WritesUpperCaseHexWithChecksumAndReadsItBack) {
    const std::array<uint8_t, 3> data{0x01, 0xAB, 0xFF};
    EXPECT_NE(KvProfileWriteBytes("Kalvora", "Block", data.data(), 3, kFile), 0);
    // The checksum is the low byte of the sum: 01 + AB + FF is 1AB, so AB is added at the end.
    EXPECT_EQ(value_of(read_ini(), "Block"), "01ABFFAB");
    std::array<uint8_t, 3> back{};
    EXPECT_EQ(KvProfileReadBytes("Kalvora", "Block", back.data(), 3, kFile), 1);
    EXPECT_EQ(back, data);
}

TEST_F(Bytes, ChecksDamagedTruncatedAndMixedCaseBlocks) {
    struct Case {
        const char* value;
        uint32_t count;
        int32_t expected;
    };
    // The length has to be checked before the checksum. In "01010204", read as two bytes, the
    // prefix 01 01 02 would pass because 01 + 01 is 02.
    const Case cases[] = {
        {"01ABFFAB", 3, 1},  {"01abffab", 3, 1}, {"01aBfFAb", 3, 1}, // either case
        {"01ABFFAB", 2, 0},  {"01ABFFAB", 4, 0},                     // wrong length
        {"01ABFEAB", 3, 0},  {"01ABFFAC", 3, 0},                     // damaged
        {"01ABFFAB0", 3, 0}, {"", 3, 0},                             // odd, empty
        {"01010204", 2, 0}, // longer block whose cut-off prefix would check out
        {"00", 0, 1},       // an empty block is only its checksum
    };
    for (const Case& c : cases) {
        write_ini(std::string("[S]\nK=") + c.value + "\n");
        // One spare byte marks the end of the block and keeps back() valid when the count is 0.
        std::vector<uint8_t> out(c.count + 1, 0x5A);
        EXPECT_EQ(KvProfileReadBytes("S", "K", out.data(), c.count, kFile), c.expected)
            << c.value << " / " << c.count;
        EXPECT_EQ(out.back(), 0x5A) << "wrote past the block: " << c.value;
    }
}

TEST_F(Bytes, LeavesDataUntouchedOnLengthMismatchButNotOnChecksumFailure) {
    write_ini("[S]\nK=01ABFEAB\n");
    std::array<uint8_t, 3> out{7, 7, 7};
    EXPECT_EQ(KvProfileReadBytes("S", "K", out.data(), 2, kFile), 0);
    EXPECT_EQ(out, (std::array<uint8_t, 3>{7, 7, 7}));
    EXPECT_EQ(KvProfileReadBytes("S", "K", out.data(), 3, kFile), 0);
    // The bytes are decoded into the caller's buffer before the checksum is known to be wrong, so
    // a caller must check the result before using them.
    EXPECT_EQ(out, (std::array<uint8_t, 3>{0x01, 0xAB, 0xFE}));
}

TEST_F(Bytes, NullDataRemovesTheKey) {
    write_ini("[S]\nK=00\nOther=1\n");
    EXPECT_NE(KvProfileWriteBytes("S", "K", nullptr, 5, kFile), 0);
    EXPECT_EQ(read_ini(), "[S]\nOther=1\n");
    EXPECT_EQ(KvProfileReadBytes("S", "K", nullptr, 3, kFile), 0);
}

TEST_F(Bytes, NullNamesChangeNothing) {
    write_ini("[S]\nK=00\n");
    const uint8_t byte = 1;
    EXPECT_EQ(KvProfileWriteBytes("S", nullptr, &byte, 1, kFile), 0);
    EXPECT_EQ(KvProfileWriteBytes("S", nullptr, nullptr, 0, kFile), 0);
    EXPECT_EQ(KvProfileWriteBytes(nullptr, "K", &byte, 1, kFile), 0);
    EXPECT_EQ(read_ini(), "[S]\nK=00\n");
    uint8_t out = 0;
    // With count 0 the stored "00" would be a valid block, so the failure comes from the null
    // name.
    EXPECT_EQ(KvProfileReadBytes("S", nullptr, &out, 0, kFile), 0);
    EXPECT_EQ(KvProfileReadBytes("S", "K", &out, 0, nullptr), 0);
}

TEST_F(Bytes, LargeBlocksGoThroughTheHeap) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 37);
    }
    ASSERT_NE(KvProfileWriteBytes("S", "Big", data.data(), 1000, kFile), 0);
    // Two digits for each of 1000 bytes, plus two for the checksum.
    EXPECT_EQ(value_of(read_ini(), "Big").size(), 2002u);
    std::vector<uint8_t> back(1000);
    EXPECT_EQ(KvProfileReadBytes("S", "Big", back.data(), 1000, kFile), 1);
    EXPECT_EQ(back, data);

    klv::platform::FaultPlanScope plan;
    klv::platform::fault_fail_allocation(1);
    EXPECT_EQ(KvProfileWriteBytes("S", "Big", data.data(), 1000, kFile), 0);
    // Armed again so that the read meets a failed allocation of its own.
    klv::platform::fault_fail_allocation(1);
    EXPECT_EQ(KvProfileReadBytes("S", "Big", back.data(), 1000, kFile), 0);
}

} // namespace
