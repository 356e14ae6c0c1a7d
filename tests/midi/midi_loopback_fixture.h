// Loopback wiring for the MIDI tests: output n reaches input n when the test delivers.
#pragma once

#include <gtest/gtest.h>

#include "platform/midi_driver.h"
#include "platform/midi_loopback.h"

class MidiLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(klv::platform::midi_select_driver("loopback"));
        klv::platform::loopback_reset();
    }
    void TearDown() override {
        klv::platform::loopback_reset();
        klv::platform::midi_select_driver(nullptr);
    }
};
