/*
 * Drives the kernel through attach, initialise, terminate and detach, and checks the shared
 * kernel_state() along the way. KlvKrnInitialize reads BeepStyle from KALVO32D.INI and allocates a
 * quick cache and a scratch buffer; once it has succeeded, KlvKrnTerminate must run before it can
 * succeed again. Refusals and failed allocations are told apart by the message recorded in shown,
 * since both return 0. Allocation faults are used to reach the low-memory paths.
 */
#include <cstdio>
#include <string>

#include "device/clock_source.h"
#include "frame/lifecycle.h"
#include "klv_lifecycle.h"
#include "messages_fixture.h"
#include "platform/fault_plan.h"
#include "platform/profile.h"

namespace {

using klv::frame::kernel_state;
using klv::test::MessagesTest;

class Lifecycle : public MessagesTest {
protected:
    void SetUp() override {
        MessagesTest::SetUp();
        // Kernel state outlives a test, and an initialised kernel left behind would make the next
        // KlvKrnInitialize be refused.
        KlvKrnTerminate(0);
        // Without the file BeepStyle falls back to 0, whatever an earlier test wrote.
        std::remove(klv::platform::profile_path("KALVO32D.INI").c_str());
    }
    void TearDown() override {
        KlvKrnTerminate(0);
        MessagesTest::TearDown();
    }
};

TEST_F(Lifecycle, AttachDetachAndVersion) {
    klv::frame::process_detach();
    EXPECT_EQ(kernel_state().moduleInstance, 0u);
    // Detaching cleared the module handle; attaching sets it again but makes no thunk connection.
    klv::frame::process_attach();
    EXPECT_EQ(kernel_state().moduleInstance, KLV_MODULE_KERNEL);
    EXPECT_EQ(kernel_state().thunkConnected, 0);
    EXPECT_EQ(KlvKrnVersion(), 0x0400004Au);
    KlvKrnLoadAllMetrics();
}

TEST_F(Lifecycle, LateInitialiseReportsTheCalibratedClock) {
    const uint32_t ticksPerSecond = KlvKrnLateInitialize();
    // The result depends on the machine, so both outcomes are accepted: a tick rate when the cycle
    // counter is the clock, or 0 with another kind of clock. A rate of 2400000000 would pass the
    // megahertz check, and 2399999000 would not.
    if (ticksPerSecond != 0) {
        EXPECT_EQ(klv::device::clock_kind(), klv::device::ClockKind::cycleCounter);
        EXPECT_EQ(ticksPerSecond % 1000000u, 0u); // whole megahertz
        EXPECT_EQ(ticksPerSecond, klv::device::clock_scale().ticksPerSecond);
    } else {
        EXPECT_NE(klv::device::clock_kind(), klv::device::ClockKind::cycleCounter);
    }
}

TEST_F(Lifecycle, TerminateWithoutInitialiseFreesNothing) {
    EXPECT_EQ(KlvKrnTerminate(0), 1);
    EXPECT_EQ(kernel_state().quickCache.buffer, nullptr);
    EXPECT_EQ(kernel_state().scratch, nullptr);
    EXPECT_EQ(kernel_state().scratchSize, 0u);
    EXPECT_EQ(kernel_state().initialised, 0);
}

TEST_F(Lifecycle, SecondInitialiseIsRefusedAndKeepsTheFirstResources) {
    ASSERT_EQ(KlvKrnInitialize(0x77), 1);
    void* scratch = kernel_state().scratch;
    void* quickCache = kernel_state().quickCache.buffer;
    ASSERT_NE(scratch, nullptr);
    ASSERT_NE(quickCache, nullptr);
    EXPECT_EQ(kernel_state().quickCache.capacity, 0x20000u);
    EXPECT_EQ(kernel_state().scratchSize, 0x20000u);
    EXPECT_TRUE(shown.empty());

    // The setting changes between the two calls, so a beepStyle of 2 after the refusal would
    // reveal that the file was read again.
    klv::platform::profile_write_string("Preferences", "BeepStyle", "2", "KALVO32D.INI");
    EXPECT_EQ(KlvKrnInitialize(0x78), 0);
    EXPECT_EQ(kernel_state().hostInstance, 0x78u); // stored even when refused
    EXPECT_EQ(kernel_state().initialised, 1);
    EXPECT_EQ(kernel_state().scratch, scratch);
    EXPECT_EQ(kernel_state().quickCache.buffer, quickCache);
    EXPECT_EQ(kernel_state().beepStyle, 0); // not read again
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Kalvora terminated improperly during the last session. In order to "
                             "prevent possible data loss, you must restart Windows before "
                             "continuing.");
    EXPECT_EQ(shown[0].style, 0x10u);
    EXPECT_EQ(shown[0].owner, 0u);
    EXPECT_EQ(shown[0].caption, "Kalvora");

    EXPECT_EQ(KlvKrnTerminate(5), 1);
    EXPECT_EQ(kernel_state().scratch, nullptr);
    EXPECT_EQ(kernel_state().scratchSize, 0u);
    EXPECT_EQ(kernel_state().initialised, 0);
    // Terminating cleared the initialised mark, so this call is accepted and picks up the style
    // written above.
    EXPECT_EQ(KlvKrnInitialize(0x79), 1);
    EXPECT_EQ(kernel_state().beepStyle, 2);
}

TEST_F(Lifecycle, BeepStyleIsClamped) {
    // Values outside 0 to 3 move to the nearer end: -5 becomes 0 and 7 becomes 3. The null entry
    // removes the key; as 7 was written just before it, a key left in place would give 3 instead
    // of 0.
    const std::pair<const char*, int32_t> cases[] = {{"-5", 0}, {"0", 0}, {"2", 2},
                                                     {"3", 3},  {"7", 3}, {nullptr, 0}};
    for (const auto& [value, style] : cases) {
        SCOPED_TRACE(value ? value : "missing");
        klv::platform::profile_write_string("Preferences", "BeepStyle", value, "KALVO32D.INI");
        // 9 lies outside the clamped range, so finding it afterwards would mean that the call
        // stored no style.
        kernel_state().beepStyle = 9;
        ASSERT_EQ(KlvKrnInitialize(0), 1);
        EXPECT_EQ(kernel_state().beepStyle, style);
        // Without this the next pass would be refused as a second initialise.
        KlvKrnTerminate(0);
    }
}

TEST_F(Lifecycle, LowMemoryDuringInitialiseShowsItsMessageAndContinues) {
    const std::string lowMemory = "\n\nThe system is low on memory. Reduce the number of running "
                                  "applications and try again.";
    const std::string noQuickCache =
        "Couldn't allocate memory necessary for back cacheing." + lowMemory;
    const std::string noScratch = "Couldn't allocate memory for the play buffer." + lowMemory;
    uint32_t allocations = 0;
    {
        // A run with no fault set counts the allocations, which gives the loop below its range
        // without fixing the number here.
        klv::platform::FaultPlanScope plan;
        ASSERT_EQ(KlvKrnInitialize(0), 1);
        allocations = klv::platform::fault_allocation_count();
        KlvKrnTerminate(0);
    }
    ASSERT_GE(allocations, 2u); // the quick cache and the scratch buffer at least
    for (uint32_t failing = 1; failing <= allocations; ++failing) {
        SCOPED_TRACE(testing::Message() << "allocation " << failing);
        shown.clear();
        {
            klv::platform::FaultPlanScope plan;
            klv::platform::fault_fail_allocation(failing);
            // The call returns 0 but does not stop at the failure: the other buffer is still
            // allocated, so exactly one of the two is missing afterwards.
            EXPECT_EQ(KlvKrnInitialize(0), 0);
        }
        EXPECT_EQ(kernel_state().initialised, 0);
        // The size is recorded even when the scratch buffer is missing, so it cannot tell whether
        // the buffer exists.
        EXPECT_EQ(kernel_state().scratchSize, 0x20000u);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].style, 0x1010u);
        const bool scratchFailed = kernel_state().scratch == nullptr;
        EXPECT_EQ(shown[0].text, scratchFailed ? noScratch : noQuickCache);
        EXPECT_EQ(kernel_state().quickCache.buffer == nullptr, !scratchFailed);
        if (failing == allocations) {
            EXPECT_TRUE(scratchFailed); // the scratch buffer comes last
        }

        // A call after a failed one runs the whole sequence again, without a complaint, and
        // allocates only what is missing.
        void* scratch = kernel_state().scratch;
        EXPECT_EQ(KlvKrnInitialize(0), 1);
        EXPECT_NE(kernel_state().scratch, nullptr);
        EXPECT_NE(kernel_state().quickCache.buffer, nullptr);
        // A scratch buffer that survived the failed call must be kept; a new one would leave the
        // old one without an owner.
        if (scratch != nullptr) {
            EXPECT_EQ(kernel_state().scratch, scratch);
        }
        // The one message is still that of the failed call; the retry adds none.
        EXPECT_EQ(shown.size(), 1u);
        // The next pass must start with neither buffer, or its allocation numbers would no longer
        // match the counting run.
        KlvKrnTerminate(0);
        EXPECT_EQ(kernel_state().quickCache.buffer, nullptr);
    }
}

} // namespace
