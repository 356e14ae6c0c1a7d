/*
 * Feeds quarter frames through loopback input 0 into a time-code receiver, then checks the
 * receiver's state fields and the messages it posted to a window. Sending delivers at once, so
 * state can be read straight after. Reading the posts also empties the queue, which is how a test
 * separates one sequence's posts from the next. Most tests first bring the receiver to lock with
 * two sequences and then disturb the stream.
 */
#include <initializer_list>
#include <vector>

#include "klv_timecode.h"
#include "midi_loopback_fixture.h"
#include "timecode_support.h"

namespace {

using namespace klv::platform;
using klv::test::packed;
using klv::test::quarter_frame;
using klv::test::Tc;

constexpr uint32_t kNotify = 0x0400 + 77;
constexpr intptr_t kNone = -1;

class SyncInput : public MidiLoopback {
protected:
    void SetUp() override {
        MidiLoopback::SetUp();
        window = klv::test::notify_window();
        in = syncinAllocInstance();
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(in->state, SYNCIN_RESET);
        // The window, message and options are filled in before the channel opens, so input
        // arriving after the start already finds them.
        in->notifyWindow = window;
        in->notifyMessage = kNotify;
        in->options = SYNCIN_POST_TIMES;
        ASSERT_EQ(syncinOpenMidiChannelIn(&device, 0, in), 0u);
        ASSERT_EQ(KlvMidi_InStart(device), 0u);
    }
    void TearDown() override {
        // The channel is closed before the instance is freed, because the open input delivers into
        // that instance.
        EXPECT_EQ(syncinCloseMidiChannel(device), 0u);
        syncinFreeInstance(in);
        KlvHost_DestroyWindow(window);
        MidiLoopback::TearDown();
    }
    void send(std::initializer_list<uint8_t> bytes) {
        loopback_inject(0, std::vector<uint8_t>(bytes));
        loopback_deliver(0);
    }
    // Sends the chosen pieces of one time, each as its own two-byte message. For hour 1 with rate
    // bits 0x60, piece 7 carries the high nibble of 0x61 and goes out as F1 76.
    void pieces(const Tc& t, uint8_t rateBits, std::initializer_list<uint32_t> order) {
        for (uint32_t piece : order) {
            send({0xF1, quarter_frame(t, rateBits, piece)});
        }
    }
    void sequence(const Tc& t, uint8_t rateBits) { pieces(t, rateBits, {0, 1, 2, 3, 4, 5, 6, 7}); }
    // The times posted since the last call (-1 for "no valid time").
    std::vector<intptr_t> posted_times() {
        // Taking the posts removes them, so a bare call with the result ignored discards whatever
        // the setup steps produced.
        std::vector<intptr_t> times;
        for (const KLVMSG& m : klv::test::take_posts(window)) {
            EXPECT_EQ(m.message, kNotify);
            EXPECT_EQ(m.wParam, SYNCIN_TIME_MESSAGE);
            times.push_back(m.lParam);
        }
        return times;
    }
    // Reset, direction and one incomplete sequence: the receiver waits for a whole one.
    void start_stream(const Tc& t, uint8_t rateBits) {
        // The three empty posts appear only when the receiver starts from SYNCIN_RESET, so a test
        // that reuses it sets that state first.
        sequence(t, rateBits);
        EXPECT_EQ(posted_times(), (std::vector<intptr_t>{kNone, kNone, kNone}));
    }
    KLVHWND window = 0;
    KLVHMIDI device = 0;
    SyncIn* in = nullptr;
};

TEST_F(SyncInput, LocksOnTheFirstWholeSequenceAndPostsAtPiecesThreeAndSeven) {
    const uint8_t rate30 = klv::test::rate_bits(0);
    start_stream({1, 0, 0, 0}, rate30);
    EXPECT_EQ(in->state & (SYNCIN_RESET | SYNCIN_LOCKED), 0);
    EXPECT_EQ(in->state & (SYNCIN_SEEN | SYNCIN_RUNNING), SYNCIN_SEEN | SYNCIN_RUNNING);
    sequence({1, 0, 0, 2}, rate30);
    EXPECT_NE(in->state & SYNCIN_LOCKED, 0);
    EXPECT_EQ(in->receivedFormat, 0u);
    // The sequence that achieves lock posts once, at piece 7, because nothing is posted as valid
    // at piece 3 before the lock. Eight quarter frames last two frames, so sent frame 2 is posted
    // as 4. The hours byte 0x61 is hour 1 with the 30 fps bits 0x60.
    EXPECT_EQ(posted_times(), std::vector<intptr_t>{packed({1, 0, 0, 4}, 0x61)});
    sequence({1, 0, 0, 4}, rate30);
    EXPECT_EQ(posted_times(),
              (std::vector<intptr_t>{packed({1, 0, 0, 5}, 0x61), packed({1, 0, 0, 6}, 0x61)}));
    // The stored time is the one sent, frame 4, not the advanced frame 6 that was posted.
    EXPECT_EQ(in->lastTime[0], 4);
    EXPECT_EQ(in->state & SYNCIN_SEQ_ERROR, 0);
}

TEST_F(SyncInput, TwentyFiveFramesAreDetectedAndAdvanced) {
    const uint8_t rate25 = klv::test::rate_bits(2);
    // The frame rate used for carrying the advance is set by the caller, apart from the rate
    // detected in the stream.
    in->advanceFormat = 2;
    start_stream({1, 2, 3, 2}, rate25);
    sequence({1, 2, 3, 4}, rate25);
    EXPECT_EQ(in->receivedFormat, 2u);
    EXPECT_EQ(posted_times(), std::vector<intptr_t>{packed({1, 2, 3, 6}, 0x21)});
    // Frame 23 + 2 carries into the next second at 25 frames/s.
    sequence({1, 2, 3, 23}, rate25);
    // The post at piece 3 comes from the previous sequence, since the new one is only half
    // received: frame 4 plus 3 gives 7, although frame 23 is now being sent. Only piece 7 brings
    // the new time into play.
    EXPECT_EQ(posted_times(),
              (std::vector<intptr_t>{packed({1, 2, 3, 7}, 0x21), packed({1, 2, 4, 0}, 0x21)}));
}

TEST_F(SyncInput, AdvancingAcrossAMinuteOrAnHour) {
    struct Case {
        uint32_t format;
        Tc sent;
        Tc posted;      // the time of the post at piece 7 (sent + 2 frames)
        bool keepsRate; // an hour passed clears the rate bits
    };
    // Each row adds two frames at its own rate. At 24 fps, 0:59:59:23 steps to 1:00:00:00 and then
    // to frame 1; the last row also wraps hour 23 to 0.
    const Case cases[] = {
        {1, {0, 0, 59, 28}, {0, 1, 0, 2}, true},  // drop-frame skips frames 00 and 01
        {1, {0, 9, 59, 28}, {0, 10, 0, 0}, true}, // ... except every tenth minute
        {0, {0, 0, 59, 28}, {0, 1, 0, 0}, true},    {3, {0, 59, 59, 23}, {1, 0, 0, 1}, false},
        {2, {23, 59, 59, 24}, {0, 0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        in->state = SYNCIN_RESET;
        in->advanceFormat = c.format;
        uint8_t rate = klv::test::rate_bits(c.format);
        // The same time is sent twice: the first pass uses up the reset and the direction, the
        // second locks and posts.
        sequence(c.sent, rate);
        posted_times();
        sequence(c.sent, rate);
        // Rate bits for 24 fps are zero anyway, so the 25 fps row is the one that shows them being
        // cleared: 0x00 instead of 0x20.
        uint8_t hoursByte = static_cast<uint8_t>(c.posted.hours | (c.keepsRate ? rate : 0));
        EXPECT_EQ(posted_times(), std::vector<intptr_t>{packed(c.posted, hoursByte)});
        EXPECT_EQ(in->receivedFormat, c.format);
        in->state = 0;
        // An impossible format keeps the next row from passing on a value left over from this one.
        in->receivedFormat = 99;
    }
}

TEST_F(SyncInput, BrokenSequencesUnlockAndPostNoTime) {
    const uint8_t rate = klv::test::rate_bits(3);
    in->advanceFormat = 3;
    struct Case {
        const char* what;
        std::initializer_list<uint32_t> order;
        bool endsAtSeven; // else the next sequence's piece 0 is out of order too
    };
    // Each order is sent to a locked receiver and breaks the rule that a piece follows its
    // predecessor by one.
    const Case cases[] = {
        {"piece 5 missing", {0, 1, 2, 3, 4, 6, 7}, true},
        {"a piece repeated and one missing", {0, 1, 2, 2, 4, 5, 6, 7}, true},
        {"a piece repeated", {0, 1, 2, 3, 3, 4, 5, 6, 7}, true},
        {"restarted in the middle", {0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7}, true},
        {"running backwards", {7, 6, 5, 4, 3, 2, 1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in->state = SYNCIN_RESET;
        start_stream({0, 0, 10, 0}, rate);
        sequence({0, 0, 10, 2}, rate);
        ASSERT_NE(in->state & SYNCIN_LOCKED, 0);
        posted_times();
        pieces({0, 0, 10, 4}, rate, c.order);
        // The restarted row sends all eight pieces after the break and still stays unlocked: the
        // piece 0 that breaks the order does not open a sequence that may lock.
        EXPECT_EQ(in->state & SYNCIN_LOCKED, 0);
        EXPECT_NE(in->state & SYNCIN_SEQ_ERROR, 0);
        std::vector<intptr_t> times = posted_times();
        ASSERT_FALSE(times.empty());
        EXPECT_EQ(times.back(), kNone);
        // The loop may run zero times. A second piece 2, for example, breaks the order before
        // piece 3 could post a time.
        for (size_t i = 0; i + 1 < times.size(); ++i) {
            EXPECT_EQ(times[i], packed({0, 0, 10, 5}, rate)); // piece 3 while still locked
        }
        EXPECT_EQ(in->lastTime[0], 2); // the last whole time stays
        if (!c.endsAtSeven) {
            // After the backwards run the last piece was 0, so this sequence is spent on
            // recovering and yields a single empty post.
            sequence({0, 0, 10, 4}, rate);
            EXPECT_EQ(posted_times(), std::vector<intptr_t>{kNone});
        }
        // The next whole sequence locks again.
        sequence({0, 0, 10, 6}, rate);
        EXPECT_NE(in->state & SYNCIN_LOCKED, 0);
        EXPECT_EQ(posted_times(), std::vector<intptr_t>{packed({0, 0, 10, 8}, rate)});
        in->state = 0;
    }
}

// A stream joined at piece 7 has its next piece 0 taken while the direction is learnt: that
// piece's nibble belongs to the sequence that follows, which must lock on the time sent. Nibbles
// of a sequence the host broke off by starting over must not reach the next one either.
TEST_F(SyncInput, AStreamJoinedAtPieceSevenLocksOnTheTimeSent) {
    const uint8_t rate = klv::test::rate_bits(2);
    in->advanceFormat = 2;
    struct Case {
        const char* what;
        bool restartedMidSequence;
    };
    const Case cases[] = {{"from allocation", false}, {"after a restart", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in->state = SYNCIN_RESET;
        if (c.restartedMidSequence) {
            start_stream({3, 4, 5, 6}, rate);
            // Piece 7 is left out, so these nibbles never complete a time. Frame 15 sets all four
            // bits of its low nibble; mixed into the 7 sent later, it would show up as 15.
            pieces({15, 59, 59, 15}, rate, {0, 1, 2, 3, 4, 5, 6});
            in->state = SYNCIN_RESET;
            posted_times();
        }
        // Piece 7 uses up the reset and the following piece 0 settles the direction, so the
        // sequence containing that piece 0 can already lock. Joining at piece 0 instead costs a
        // whole extra sequence.
        pieces({1, 2, 3, 5}, rate, {7});
        sequence({1, 2, 3, 7}, rate);
        EXPECT_NE(in->state & SYNCIN_LOCKED, 0);
        EXPECT_EQ(in->lastTime[0], 7);
        EXPECT_EQ(posted_times(),
                  (std::vector<intptr_t>{kNone, kNone, packed({1, 2, 3, 9}, 0x21)}));
    }
}

TEST_F(SyncInput, ARateChangeMidStreamIsNotPostedUnderTheOldRate) {
    in->advanceFormat = 2;
    start_stream({0, 0, 0, 0}, klv::test::rate_bits(2));
    sequence({0, 0, 0, 2}, klv::test::rate_bits(2));
    EXPECT_EQ(in->receivedFormat, 2u);
    posted_times();
    // The rate bits travel in piece 7 alone. At piece 3 the old rate still applies and frame 5 is
    // posted with 0x20; piece 7 then reveals the change, which drops the lock and posts no time.
    sequence({0, 0, 0, 4}, klv::test::rate_bits(3));
    EXPECT_EQ(in->state & SYNCIN_LOCKED, 0);
    EXPECT_EQ(posted_times(), (std::vector<intptr_t>{packed({0, 0, 0, 5}, 0x20), kNone}));
    in->advanceFormat = 3;
    sequence({0, 0, 0, 6}, klv::test::rate_bits(3));
    EXPECT_NE(in->state & SYNCIN_LOCKED, 0);
    EXPECT_EQ(in->receivedFormat, 3u);
    EXPECT_EQ(posted_times(), std::vector<intptr_t>{packed({0, 0, 0, 8}, 0x00)});
}

TEST_F(SyncInput, FullFrameMessagesOfAnyLengthLeaveTheQuarterFramesAlone) {
    const uint8_t rate = klv::test::rate_bits(2);
    in->advanceFormat = 2;
    start_stream({0, 0, 0, 0}, rate);
    sequence({0, 0, 0, 2}, rate);
    posted_times();
    // Comparing the whole state word catches any flag a full-frame message might touch, the lock
    // and the sequence error included.
    uint16_t state = in->state;
    send({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0x00, 0x00, 0x04, 0xF7});             // a proper one
    send({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0x00, 0xF7});                         // too short
    send({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0x00, 0x00, 0x04, 0x00, 0x00, 0xF7}); // too long
    EXPECT_EQ(in->state, state);
    // One cut off by the next quarter frame: that quarter frame still counts.
    send({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20});
    sequence({0, 0, 0, 4}, rate);
    EXPECT_EQ(in->state, state);
    EXPECT_EQ(posted_times(),
              (std::vector<intptr_t>{packed({0, 0, 0, 5}, rate), packed({0, 0, 0, 6}, rate)}));
}

TEST_F(SyncInput, ChannelMessagesAreForwardedAndOthersIgnored) {
    struct Case {
        std::initializer_list<uint8_t> bytes;
        uintptr_t wParam; // 0: nothing posted
        intptr_t lParam;
    };
    // wParam is the status byte with the channel removed, while lParam packs the whole message
    // with the status lowest: 91 3C 64 becomes 0x643C91.
    const Case cases[] = {
        {{0x91, 0x3C, 0x64}, 0x90, 0x643C91},
        {{0x80, 0x3C, 0x00}, 0x80, 0x003C80},
        {{0xB5, 0x07, 0x7F}, 0xB0, 0x7F07B5},
        {{0xC0, 0x05}, 0, 0},
        {{0xFE}, 0, 0},
        {{0xF8}, 0, 0},
        {{0xE0, 0x00, 0x40}, 0, 0},
    };
    for (const Case& c : cases) {
        send(c.bytes);
        std::vector<KLVMSG> posts = klv::test::take_posts(window);
        if (c.wParam == 0) {
            EXPECT_TRUE(posts.empty()) << std::hex << int(*c.bytes.begin());
            continue;
        }
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].wParam, c.wParam);
        EXPECT_EQ(posts[0].lParam, c.lParam);
    }
    EXPECT_EQ(in->state, SYNCIN_RESET); // no quarter frame seen
    // A message number of zero turns forwarding off, even for a note that was posted a moment ago.
    in->notifyMessage = 0;
    send({0x91, 0x3C, 0x64});
    EXPECT_TRUE(klv::test::take_posts(window).empty());
}

TEST_F(SyncInput, WithoutTheOptionNoTimesArePosted) {
    // The option governs posting only: the receiver still follows the stream and locks.
    in->options = 0;
    const uint8_t rate = klv::test::rate_bits(0);
    sequence({0, 0, 0, 0}, rate);
    sequence({0, 0, 0, 2}, rate);
    sequence({0, 0, 0, 4}, rate);
    EXPECT_NE(in->state & SYNCIN_LOCKED, 0);
    EXPECT_TRUE(klv::test::take_posts(window).empty());
}

} // namespace
