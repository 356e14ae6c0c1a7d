/*
 * Drives the sysex output and input channels against the loopback driver. A block goes from the
 * output channel into the loopback's queue, and delivery moves it into a buffer the input channel
 * has queued; reading copies it out and queues that buffer again. The tests follow this cycle
 * through the slot flags and the channel's status bits. The remaining tests cover records without
 * slots, failed allocations, and closing a channel whose buffers were never queued.
 */
#include <vector>

#include "klv_midi.h"
#include "midi_loopback_fixture.h"
#include "platform/fault_plan.h"
#include "platform/midi_device.h"

namespace {

using namespace klv::platform;

// Data bytes stay below 128 because a set top bit would mark a MIDI status byte and end the sysex
// early: with seed 1, index 127 wraps to 0. The first and last bytes are then overwritten with the
// sysex start and end, so the length must be at least 2.
std::vector<uint8_t> block(uint32_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>((i + seed) % 128);
    }
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// Compares the flags for equality, so a slot with another bit set beside MIDI_SLOT_QUEUED is not
// counted.
uint32_t queued_slots(const MidiInChannel* in) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < in->slotCount; ++i) {
        n += in->slots[i].flags == MIDI_SLOT_QUEUED ? 1 : 0;
    }
    return n;
}

class MidiChannels : public MidiLoopback {
protected:
    void SetUp() override {
        MidiLoopback::SetUp();
        out = midiOutAllocateCBS(4096);
        in = midiInAllocateCBS(3, 1024);
        ASSERT_NE(out, nullptr);
        ASSERT_NE(in, nullptr);
        ASSERT_EQ(midiOutOpenChannel(out, 0), 0u);
        ASSERT_EQ(midiInOpenChannel(in, 0), 0u);
        EXPECT_EQ(out->status, MIDI_OUT_STATUS_OPEN);
        EXPECT_EQ(in->status, MIDI_IN_STATUS_OPEN);
    }
    void TearDown() override {
        EXPECT_EQ(midiInCloseChannel(in), 0u);
        EXPECT_EQ(midiOutCloseChannel(out), 0u);
        // The record outlives the close, so its status can still be checked here; it must not be
        // touched after the free below.
        EXPECT_NE(in->status & MIDI_IN_STATUS_CLOSE, 0u);
        EXPECT_NE(out->status & MIDI_OUT_STATUS_CLOSE, 0u);
        midiInFreeCBS(in);
        midiOutFreeCBS(out);
        MidiLoopback::TearDown();
    }
    // Sending only leaves the block pending in the loopback; without the deliver call the input
    // would never see it.
    void send(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(midiOutSendBlock(out, bytes.data(), static_cast<uint32_t>(bytes.size())), 0u);
        EXPECT_NE(out->status & MIDI_OUT_STATUS_DONE, 0u);
        loopback_deliver(0);
    }
    MidiOutChannel* out = nullptr;
    MidiInChannel* in = nullptr;
};

TEST_F(MidiChannels, BlocksAreReadInOrderAndEachReadQueuesABufferAgain) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(midiInQueueBlock(in), 0);
    }
    EXPECT_EQ(midiInQueueBlock(in), -1); // all three are queued
    ASSERT_EQ(KlvMidi_InStart(in->handle), 0u);
    std::vector<uint8_t> a = block(100, 1), b = block(300, 2);
    send(a);
    send(b);
    EXPECT_NE(in->status & MIDI_IN_STATUS_LONGDATA, 0u);
    // Two blocks took two of the three buffers.
    EXPECT_EQ(queued_slots(in), 1u);
    std::vector<uint8_t> read(1024);
    ASSERT_EQ(midiInGetSysexData(in, read.data(), 1024), 100u);
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 100), a);
    EXPECT_EQ(queued_slots(in), 2u);
    // A 300-byte block read with room for 256: cut to 256.
    ASSERT_EQ(midiInGetSysexData(in, read.data(), 256), 256u);
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 256),
              std::vector<uint8_t>(b.begin(), b.begin() + 256));
    EXPECT_EQ(queued_slots(in), 3u);
    // The 44 bytes cut from the 300-byte block are gone: the next read finds nothing instead of
    // returning the rest.
    EXPECT_EQ(midiInGetSysexData(in, read.data(), 1024), 0u);
    // The ring goes round: three more blocks land in the three slots in turn.
    for (uint8_t seed = 10; seed < 13; ++seed) {
        send(block(50, seed));
    }
    for (uint8_t seed = 10; seed < 13; ++seed) {
        ASSERT_EQ(midiInGetSysexData(in, read.data(), 1024), 50u);
        EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 50), block(50, seed));
    }
}

TEST_F(MidiChannels, ShortMessagesAndErrorsOnlySetStatusBits) {
    ASSERT_EQ(midiInQueueBlock(in), 0);
    KlvMidi_InStart(in->handle);
    const uint8_t noteOn[] = {0x90, 0x3C, 0x64};
    loopback_inject(0, noteOn);
    const uint8_t stray[] = {0x12};
    loopback_inject(0, stray);
    // A sysex broken off by a new status byte, 0x90, before any 0xF7.
    const uint8_t broken[] = {0xF0, 0x41, 0x42, 0x90, 0x3C, 0x00};
    loopback_inject(0, broken);
    loopback_deliver(0);
    // An exact comparison, so it also shows that MIDI_IN_STATUS_LONGDATA stays clear: the broken
    // block does not count as received data.
    EXPECT_EQ(in->status & ~MIDI_IN_STATUS_OPEN,
              MIDI_IN_STATUS_DATA | MIDI_IN_STATUS_ERROR | MIDI_IN_STATUS_LONGERROR);
    EXPECT_EQ(midiInGetSysexData(in, nullptr, 0), 0u); // nothing filled
    EXPECT_EQ(queued_slots(in), 1u);
}

TEST_F(MidiChannels, OutputBlocksMustFitTheBuffer) {
    // One byte more than the 4096 that SetUp gave the channel. The block is refused whole, so
    // nothing is pending afterwards.
    std::vector<uint8_t> big = block(4097, 3);
    EXPECT_EQ(midiOutSendBlock(out, big.data(), 4097), MMSYSERR_INVALPARAM);
    EXPECT_EQ(loopback_pending(0), 0u);
    std::vector<uint8_t> full = block(4096, 4);
    EXPECT_EQ(midiOutSendBlock(out, full.data(), 4096), 0u);
    ASSERT_EQ(loopback_pending(0), 1u);
    EXPECT_EQ(loopback_take(0).front(), full);
    EXPECT_EQ(midiOutSendBlock(nullptr, full.data(), 1), MMSYSERR_INVALPARAM);
}

// A count of 0 still gives a valid record, but its slot array is null, so queueing and reading
// must stop before they touch a slot.
TEST(MidiChannelRecords, WithoutSlotsNothingIsQueuedOrRead) {
    MidiInChannel* in = midiInAllocateCBS(0, 1024);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->slots, nullptr);
    EXPECT_EQ(midiInQueueBlock(in), -1);
    char buffer[8];
    EXPECT_EQ(midiInGetSysexData(in, buffer, 8), 0u);
    midiInFreeCBS(in);
    midiInFreeCBS(nullptr);
    midiOutFreeCBS(nullptr);
}

TEST(MidiChannelRecords, FailedAllocationsLeaveNothingBehind) {
    // Fails each of the input record's eight allocations in turn, so every partly built state has
    // to be undone.
    for (uint32_t nth = 1; nth <= 8; ++nth) {
        FaultPlanScope plan;
        fault_fail_allocation(nth);
        MidiInChannel* in = midiInAllocateCBS(3, 64); // 1 + 1 + 3 * 2 allocations
        EXPECT_EQ(in, nullptr) << nth;
        // Ends the first plan so that nth counts afresh from the output record's allocations.
        fault_plan_clear();
        fault_fail_allocation(nth);
        MidiOutChannel* out = midiOutAllocateCBS(64);
        // The output record needs three allocations: from nth = 4 on the planned failure is never
        // reached and the record is complete. The free below therefore gets null in some rounds
        // and a real record in others.
        EXPECT_EQ(out == nullptr, nth <= 3) << nth;
        midiOutFreeCBS(out);
    }
}

TEST_F(MidiLoopback, ClosingAnInputWhoseBuffersWereNeverQueued) {
    MidiInChannel* in = midiInAllocateCBS(2, 64);
    ASSERT_EQ(midiInOpenChannel(in, 1), 0u);
    EXPECT_EQ(midiInCloseChannel(in), 0u);
    EXPECT_NE(in->status & MIDI_IN_STATUS_CLOSE, 0u);
    // No buffer was queued, so the header's flags are still 0 and closing has to work without
    // them.
    EXPECT_EQ(in->slots[0].header->dwFlags, 0u);
    // A nonzero handle therefore does not mean the channel is open; the status bits tell that.
    EXPECT_NE(in->handle, 0u); // keeps its old value
    // The channel can be opened again after closing.
    EXPECT_EQ(midiInOpenChannel(in, 1), 0u);
    EXPECT_EQ(midiInCloseChannel(in), 0u);
    midiInFreeCBS(in);
}

} // namespace
