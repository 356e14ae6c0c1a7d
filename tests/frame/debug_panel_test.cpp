/*
 * Checks what the debug panel paints on the host's recorded screen. Each test sets the panel's
 * metrics, sends strings through KlvKrn_KvDebugString and compares the recorded drawing operations
 * with the expected ones. The first string after a reset also paints the background and the frame,
 * so a test must set its metrics before it. The panel keeps its cursor between calls, which means
 * that the expected rectangles depend on all strings sent before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/debug_panel.h"
#include "klv_host.h"
#include "klv_settings.h"
#include "klv_window.h"
#include "settings_fixture.h"

namespace {

// An owned copy of one drawing operation, which stays valid after the host's record is cleared.
struct Op {
    uint32_t kind;
    KLVRECT rect;
    uint32_t colour;
    std::string text;
};

bool operator==(const Op& a, const Op& b) {
    return a.kind == b.kind && a.rect.left == b.rect.left && a.rect.top == b.rect.top &&
           a.rect.right == b.rect.right && a.rect.bottom == b.rect.bottom && a.colour == b.colour &&
           a.text == b.text;
}

// Lets a failed comparison print readable operations. The stream goes back to decimal after the
// colour, or the numbers printed next would come out in hex.
std::ostream& operator<<(std::ostream& out, const Op& op) {
    return out << "{" << op.kind << " " << op.rect.left << "," << op.rect.top << ","
               << op.rect.right << "," << op.rect.bottom << " #" << std::hex << op.colour
               << std::dec << " '" << op.text << "'}";
}

constexpr uint32_t kGrey = KLV_COLOUR_LIGHTGREY;
constexpr uint32_t kWhite = KLV_COLOUR_WHITE;
constexpr uint32_t kBlack = KLV_COLOUR_BLACK;

Op fill(KLVRECT r, uint32_t colour) {
    return Op{KLV_DRAW_FILL, r, colour, ""};
}
// The rectangle is as wide as the characters need: "ab" at 1,1 takes two cells of 7 pixels and one
// line of 16, giving 1,1 to 15,17.
Op text(int32_t x, int32_t y, const std::string& t) {
    return Op{
        KLV_DRAW_TEXT,
        {x, y, x + KLV_TEXT_CHAR_WIDTH * static_cast<int32_t>(t.size()), y + KLV_TEXT_LINE_HEIGHT},
        kBlack,
        t};
}

class DebugPanel : public klv::test::SettingsFile {
protected:
    // The panel and the host hold state outside the fixture, so both are reset before and after
    // each test. Teardown undoes the setup in reverse order, with the settings file last.
    void SetUp() override {
        SettingsFile::SetUp();
        KlvHost_Reset();
        klv::frame::debug_panel_reset();
    }
    void TearDown() override {
        klv::frame::debug_panel_reset();
        KlvHost_Reset();
        SettingsFile::TearDown();
    }
    static void set_metrics(int32_t left, int32_t top, int32_t width, int32_t height) {
        KvSetMetric(1096, left);
        KvSetMetric(1097, top);
        KvSetMetric(1098, width);
        KvSetMetric(1099, height);
    }
    // Everything drawn since the last call.
    static std::vector<Op> drawn() {
        std::vector<Op> ops;
        for (uint32_t i = 0; i < KlvHost_CountScreenDrawing(); ++i) {
            KLVDRAWOP op{};
            char buffer[256];
            KlvHost_GetScreenDrawing(i, &op, buffer, sizeof buffer);
            // Only text operations take the buffer, so the others compare equal to an Op with
            // empty text.
            ops.push_back(Op{op.kind, op.rect, op.colour, op.kind == KLV_DRAW_TEXT ? buffer : ""});
        }
        KlvHost_ClearScreenDrawing();
        return ops;
    }
};

TEST_F(DebugPanel, PanelComesFromTheMetricsOrBecomesABandAlongTheBottom) {
    // A panel that is too small after clipping moves to the bottom left and keeps the sizes that
    // are usable. At left 1020 only 4 pixels of width remain, so the band takes the full 300 by
    // 200 and starts at 768 - 200 = 568. A height of 27 is refused and replaced by 70, which gives
    // 698, while 28 is accepted and gives 740. A width of 0 or 9 is replaced as well, with the
    // right edge at 944.
    struct Case {
        const char* what;
        int32_t left, top, width, height;
        KLVRECT desktop;
        KLVRECT expected;
    };
    const KLVRECT full{0, 0, 1024, 768};
    const Case cases[] = {
        {"metrics on the desktop", 100, 50, 300, 200, full, {100, 50, 400, 250}},
        {"clipped by the desktop", 900, 700, 300, 200, full, {900, 700, 1024, 768}},
        {"clipping leaves it too narrow", 1020, 50, 300, 200, full, {1, 568, 301, 768}},
        {"too low", 100, 50, 300, 27, full, {1, 698, 301, 768}},
        {"no metrics", 0, 0, 0, 0, full, {1, 698, 944, 768}},
        {"small metrics", 0, 0, 9, 28, full, {1, 740, 944, 768}},
        {"above a task bar", 0, 0, 0, 0, {0, 0, 1024, 738}, {1, 668, 944, 738}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset the panel would keep the rectangle of the previous case.
        klv::frame::debug_panel_reset();
        KlvHost_SetScreen(&full, &c.desktop);
        set_metrics(c.left, c.top, c.width, c.height);
        drawn();
        // Empty text is enough to make the panel set itself up and paint.
        KlvKrn_KvDebugString("", 0);
        const std::vector<Op> ops = drawn();
        ASSERT_GE(ops.size(), 2u);
        EXPECT_EQ(ops[0], fill(c.expected, kGrey));
        EXPECT_EQ(ops[1], (Op{KLV_DRAW_FRAME, c.expected, kBlack, ""}));
    }
}

TEST_F(DebugPanel, TextRunsOnAndDownTheLinesAndWrapsToTheTop) {
    // The inner area is 1,1 .. 199,59: three lines of 16 pixels start at 1, 17 and 33.
    set_metrics(0, 0, 200, 60);
    KlvKrn_KvDebugString("ab", 0);
    std::vector<Op> ops = drawn();
    // Background and frame come first, then the white box, the text and the cleared rest of the
    // line.
    ASSERT_EQ(ops.size(), 5u);
    EXPECT_EQ(ops[2], fill({1, 1, 15, 17}, kWhite));
    EXPECT_EQ(ops[3], text(1, 1, "ab"));
    EXPECT_EQ(ops[4], fill({15, 1, 199, 17}, kGrey)) << "the rest of the line is cleared";

    // The text goes on at 15, where "ab" ended. The 1 ends the line after it, so the line below is
    // cleared for the next string.
    KlvKrn_KvDebugString("cd", 1);
    EXPECT_EQ(drawn(), (std::vector<Op>{fill({15, 1, 29, 17}, kWhite), text(15, 1, "cd"),
                                        fill({1, 17, 199, 33}, kGrey)}));
    KlvKrn_KvDebugString("e", 1);
    EXPECT_EQ(drawn(), (std::vector<Op>{fill({1, 17, 8, 33}, kWhite), text(1, 17, "e")}))
        << "two line heights or less below: nothing cleared";
    KlvKrn_KvDebugString("f", 1);
    EXPECT_EQ(drawn(), (std::vector<Op>{fill({1, 33, 8, 49}, kWhite), text(1, 33, "f"),
                                        fill({1, 1, 199, 17}, kGrey)}))
        << "the next line would pass the bottom: back to the top";

    // Text running off the right edge sends the cursor back to the top-left corner too.
    const std::string wide(30, 'x');
    KlvKrn_KvDebugString(wide.c_str(), 0);
    KlvKrn_KvDebugString(nullptr, 0);
    const std::vector<Op> last = drawn();
    ASSERT_EQ(last.size(), 6u);
    EXPECT_EQ(last[1], text(1, 1, wide));
    // The null string is drawn as empty text, so its box has no width, and its left edge at 1
    // shows where the cursor went.
    EXPECT_EQ(last[3], fill({1, 1, 1, 17}, kWhite));
}

TEST_F(DebugPanel, ScreenKeepsTheLatestDrawing) {
    set_metrics(0, 0, 200, 60);
    // Each call records at least a box and its text, so this many calls overflow the record and
    // push out the oldest operations.
    for (uint32_t i = 0; i < KLV_DRAW_KEEP; ++i) {
        KlvKrn_KvDebugString("line", 1);
    }
    EXPECT_EQ(KlvHost_CountScreenDrawing(), KLV_DRAW_KEEP);
    KLVDRAWOP op{};
    ASSERT_EQ(KlvHost_GetScreenDrawing(0, &op, nullptr, 0), 1);
    EXPECT_NE(op.kind, KLV_DRAW_FRAME) << "the set-up has been dropped";
    // Valid indexes end at KLV_DRAW_KEEP - 1; the next one reports 0.
    EXPECT_EQ(KlvHost_GetScreenDrawing(KLV_DRAW_KEEP, &op, nullptr, 0), 0);
}

} // namespace
