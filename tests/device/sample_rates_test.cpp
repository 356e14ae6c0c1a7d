/*
 * Checks the table of sample rates and the controls that offer it. The table holds six standard
 * rates and up to two custom ones, which rates_initialize reads from the INI file and
 * CheckWeirdRate adds and writes back. Menus and combo boxes are filled from the sorted table, and
 * typed text is converted back to a rate. The table outlives a single test, so the fixture deletes
 * the INI file first and then initializes again; in the other order old custom rates would be
 * loaded.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "device/sample_rates.h"
#include "host_windows.h"
#include "klv_host.h"
#include "klv_rates.h"
#include "platform/profile.h"

namespace {

using klv::device::rate_table;
using klv::device::rates_initialize;
using klv::test::window_text;

class SampleRates : public ::testing::Test {
protected:
    void SetUp() override {
        std::remove(klv::platform::profile_path("KALVO32D.INI").c_str());
        rates_initialize();
    }
    // A null value takes the key out of use: in the last custom-rate case the 44100 written just
    // before no longer counts.
    static void set(const char* key, const char* value) {
        klv::platform::profile_write_string("Kalvora", key, value, "KALVO32D.INI");
    }
    // The default text "missing" tells a key that was never written from one that holds a value.
    static std::string get(const char* key) {
        char buffer[32];
        klv::platform::profile_get_string("Kalvora", key, "missing", buffer, "KALVO32D.INI");
        return buffer;
    }
    static std::array<uint32_t, 8> table() {
        std::array<uint32_t, 8> rates{};
        for (int32_t i = 0; i < 8; ++i) {
            rates[static_cast<size_t>(i)] = RateSortedIndexToRate(i);
        }
        return rates;
    }
};

TEST_F(SampleRates, StandardTableWithoutCustomRates) {
    EXPECT_EQ(table(), (std::array<uint32_t, 8>{8000, 11025, 22050, 32000, 44100, 48000, 0, 0}));
    // Indexes outside the table give 44100 rather than the 0 of an unused slot.
    EXPECT_EQ(RateSortedIndexToRate(9), 44100u);
    EXPECT_EQ(RateSortedIndexToRate(-1), 44100u);
    EXPECT_EQ(RateGetMaxIndex(), 8);
}

TEST_F(SampleRates, CustomRatesAreReadClampedAndSorted) {
    struct Case {
        const char* first;
        const char* second;
        std::array<uint32_t, 2> custom;
    };
    // Custom rates are limited to 2000 through 60000, so 96000 becomes 60000 and 1000 becomes
    // 2000. Blanks around the digits are accepted, but "12x" is refused as a whole rather than
    // read as 12. The custom array keeps the order of the keys; only the table is sorted.
    const Case cases[] = {
        {"96000", "1000", {60000, 2000}},
        {"37800", "18900", {37800, 18900}},
        {"abc", "18900", {0, 0}}, // the reading stops at the first bad key
        {"0", "18900", {0, 0}},
        {"", "18900", {0, 0}},
        {nullptr, "18900", {0, 0}},
        {"12x", "18900", {0, 0}},
        {"44100", "44100", {44100, 44100}},
        {"  24000  ", nullptr, {24000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first ? c.first : "missing");
        set("CustomRate1", c.first);
        set("CustomRate2", c.second);
        rates_initialize();
        EXPECT_EQ(rate_table().custom, c.custom);
    }
    set("CustomRate1", "37800");
    set("CustomRate2", "1000");
    rates_initialize();
    EXPECT_EQ(table(),
              (std::array<uint32_t, 8>{2000, 8000, 11025, 22050, 32000, 37800, 44100, 48000}));
    set("CustomRate1", "44100");
    set("CustomRate2", "44100");
    rates_initialize();
    // Duplicates are kept: the standard 44100 and both custom ones take three slots.
    EXPECT_EQ(table(),
              (std::array<uint32_t, 8>{8000, 11025, 22050, 32000, 44100, 44100, 44100, 48000}));
}

// A new rate goes into the first custom slot, the old first one moves to the second, and the old
// second one is dropped. Rates that the table already holds change nothing.
TEST_F(SampleRates, WeirdRatesBecomeCustomRates) {
    CheckWeirdRate(0, 44100);
    EXPECT_EQ(get("CustomRate1"), "missing");
    CheckWeirdRate(0, 37800);
    EXPECT_EQ(get("CustomRate1"), "37800");
    EXPECT_EQ(get("CustomRate2"), "missing"); // an empty slot is not written
    CheckWeirdRate(0, 18900);
    EXPECT_EQ(rate_table().custom, (std::array<uint32_t, 2>{18900, 37800}));
    EXPECT_EQ(table(),
              (std::array<uint32_t, 8>{8000, 11025, 18900, 22050, 32000, 37800, 44100, 48000}));
    CheckWeirdRate(0, 37800); // already listed
    EXPECT_EQ(rate_table().custom, (std::array<uint32_t, 2>{18900, 37800}));
    // 100000 is limited to 60000 before it is stored; 18900 moves to the second slot and 37800 is
    // lost.
    CheckWeirdRate(0, 100000);
    EXPECT_EQ(rate_table().custom, (std::array<uint32_t, 2>{60000, 18900}));
    EXPECT_EQ(get("CustomRate1"), "60000");
    EXPECT_EQ(get("CustomRate2"), "18900");
    rates_initialize(); // what was written reads back
    EXPECT_EQ(rate_table().custom, (std::array<uint32_t, 2>{60000, 18900}));
    CheckWeirdRate(0, 1);
    EXPECT_EQ(rate_table().custom, (std::array<uint32_t, 2>{2000, 60000}));
}

} // namespace

namespace {

struct Redraws {
    std::vector<uint32_t> sequence; // 0/1 for redraw off/on, 2 for an added item
};

// Only watches: with this procedure installed and returning 0, the combo box still stores its
// items and reports their count.
intptr_t watch_combo(void* context, KLVHWND, uint32_t message, uintptr_t wParam, intptr_t) {
    auto* log = static_cast<Redraws*>(context);
    if (message == KLV_WM_SETREDRAW) {
        log->sequence.push_back(wParam ? 1u : 0u);
    } else if (message == KLV_CB_ADDSTRING) {
        log->sequence.push_back(2u);
    }
    return 0;
}

class RateControls : public SampleRates {
protected:
    void SetUp() override {
        // The base fixture resets the rate table; the host is reset on top, so that no window or
        // menu from another test remains.
        SampleRates::SetUp();
        KlvHost_Reset();
    }
    void TearDown() override { KlvHost_Reset(); }
    static KLVHWND make(const char* cls) {
        KLVWINDOWDESC desc{};
        desc.className = cls;
        return KlvHost_CreateWindow(&desc);
    }
    static std::string item(KLVHWND combo, int32_t index) {
        char buffer[32];
        KlvHost_GetComboItem(combo, index, buffer, sizeof buffer);
        return buffer;
    }
};

TEST_F(RateControls, PopupMenusGetOneItemPerRate) {
    KLVHMENU menu = KlvHost_CreatePopupMenu();
    // The result is the position of the given rate, and item IDs count up from the base, so 22050
    // is position 2 with ID 102. Unused table slots get no item.
    EXPECT_EQ(FillPopupRates(menu, 100, 22050), 2);
    ASSERT_EQ(KlvHost_GetMenuItemCount(menu), 6);
    const char* texts[] = {"8,000", "11,025", "22,050", "32,000", "44,100", "48,000"};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(KlvHost_GetMenuItemID(menu, i), 100u + static_cast<uint32_t>(i));
        char buffer[16];
        KlvHost_GetMenuString(menu, static_cast<uint32_t>(i), buffer, sizeof buffer,
                              KLV_MF_BYPOSITION);
        EXPECT_STREQ(buffer, texts[i]);
    }
    CheckWeirdRate(0, 18900);
    KLVHMENU second = KlvHost_CreatePopupMenu();
    // A rate that isn't listed gives -1, but the menu is filled all the same. 18900 now sorts to
    // position 2, which makes its ID 7 + 2 = 9.
    EXPECT_EQ(FillPopupRates(second, 7, 12345), -1);
    EXPECT_EQ(KlvHost_GetMenuItemCount(second), 7);
    EXPECT_EQ(KlvHost_GetMenuItemID(second, 2), 9u);
    char buffer[16];
    KlvHost_GetMenuString(second, 9, buffer, sizeof buffer, KLV_MF_BYCOMMAND);
    EXPECT_STREQ(buffer, "18,900");
}

TEST_F(RateControls, ComboBoxesAreRefilledAndSelected) {
    KLVHWND combo = make("ComboBox");
    Redraws log;
    KlvHost_SetWindowProc(combo, watch_combo, &log);
    KlvHost_SendMessage(combo, KLV_CB_ADDSTRING, 0, reinterpret_cast<intptr_t>("junk"));
    // Drops the entry of the junk item, so the log holds only what the refill sends.
    log.sequence.clear();
    EXPECT_EQ(FillRateChoices(combo, 44100), 4);
    // Redraw is off while the six items are added and comes back on at the end; leaving it off
    // would freeze the control.
    EXPECT_EQ(log.sequence, (std::vector<uint32_t>{0, 2, 2, 2, 2, 2, 2, 1}));
    EXPECT_TRUE(KlvHost_IsRedrawOn(combo));
    EXPECT_EQ(KlvHost_GetComboLimit(combo), 12u);
    EXPECT_EQ(KlvHost_SendMessage(combo, KLV_CB_GETCOUNT, 0, 0), 6);
    EXPECT_EQ(item(combo, 0), "8,000");
    EXPECT_EQ(window_text(combo), "44,100");

    // The result is 1 although nothing is selected, so it can't be taken as the selected index.
    // The unlisted rate appears only as text.
    EXPECT_EQ(FillRateChoices(combo, 12345), 1);
    EXPECT_EQ(KlvHost_SendMessage(combo, KLV_CB_GETCURSEL, 0, 0), KLV_CB_ERR);
    EXPECT_EQ(window_text(combo), "12,345");

    // Given a combo box, the call also refills it: 12345 sorts between 11025 and 22050, at index
    // 2.
    CheckWeirdRate(combo, 12345);
    EXPECT_EQ(KlvHost_SendMessage(combo, KLV_CB_GETCOUNT, 0, 0), 7);
    EXPECT_EQ(KlvHost_SendMessage(combo, KLV_CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(window_text(combo), "12,345");
    EXPECT_EQ(FillRateChoices(0xBAD, 44100), 0);
}

TEST_F(RateControls, TypedAndListedRatesAreChecked) {
    KLVHWND combo = make("ComboBox");
    struct Case {
        const char* text;
        int32_t valid;
        uint32_t rate;
    };
    // The rate is stored even when it is refused, as with 1999 and 60001, so callers have to look
    // at the result. Thousands separators are skipped. Only the first eleven characters count: ten
    // zeros and a 4 give the rate 4.
    const Case cases[] = {
        {"44,100", 1, 44100},   {"1,999", 0, 1999},        {"44.1", 0, 44}, {"2000", 1, 2000},
        {" 60,000 ", 1, 60000}, {"60,001", 0, 60001},      {"abc", 0, 0},   {"", 0, 0},
        {"44100 Hz", 0, 44100}, {"000000000044100", 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KlvHost_SetWindowText(combo, c.text);
        // A start value that no case expects shows that the rate is written in every one of them.
        uint32_t rate = 77;
        EXPECT_EQ(ConvertAndVerifyDlgRate(0, combo, &rate, 0), c.valid);
        EXPECT_EQ(rate, c.rate);
    }
    FillRateChoices(combo, 32000);
    KlvHost_SetWindowText(combo, "typed over");
    uint32_t rate = 0;
    EXPECT_EQ(ConvertAndVerifyDlgRate(0, combo, &rate, 1), 1); // the selected item counts
    EXPECT_EQ(rate, 32000u);
    // Index -1 clears the selection, and without a selected item the list form has no rate to
    // return.
    KlvHost_SendMessage(combo, KLV_CB_SETCURSEL, static_cast<uintptr_t>(intptr_t{-1}), 0);
    EXPECT_EQ(ConvertAndVerifyDlgRate(0, combo, &rate, 1), 0);
    EXPECT_EQ(ConvertAndVerifyDlgRate(0, combo, nullptr, 0), 0);
}

} // namespace
