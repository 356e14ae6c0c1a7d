#include <cstdio>
#include <string>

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
        KlvKrnTerminate(0);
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
    klv::frame::process_attach();
    EXPECT_EQ(kernel_state().moduleInstance, KLV_MODULE_KERNEL);
    EXPECT_EQ(kernel_state().thunkConnected, 0);
    EXPECT_EQ(KlvKrnVersion(), 0x0400004Au);
    KlvKrnLoadAllMetrics();
}

TEST_F(Lifecycle, TerminateWithoutInitialiseFreesNothing) {
    EXPECT_EQ(KlvKrnTerminate(0), 1);
    EXPECT_EQ(kernel_state().scratch, nullptr);
    EXPECT_EQ(kernel_state().scratchSize, 0u);
    EXPECT_EQ(kernel_state().initialised, 0);
}

TEST_F(Lifecycle, SecondInitialiseIsRefusedAndKeepsTheFirstResources) {
    ASSERT_EQ(KlvKrnInitialize(0x77), 1);
    void* scratch = kernel_state().scratch;
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(kernel_state().scratchSize, 0x20000u);
    EXPECT_TRUE(shown.empty());

    klv::platform::profile_write_string("Preferences", "BeepStyle", "2", "KALVO32D.INI");
    EXPECT_EQ(KlvKrnInitialize(0x78), 0);
    EXPECT_EQ(kernel_state().hostInstance, 0x78u); // stored even when refused
    EXPECT_EQ(kernel_state().initialised, 1);
    EXPECT_EQ(kernel_state().scratch, scratch);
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
    EXPECT_EQ(KlvKrnInitialize(0x79), 1);
    EXPECT_EQ(kernel_state().beepStyle, 2);
}

TEST_F(Lifecycle, BeepStyleIsClamped) {
    const std::pair<const char*, int32_t> cases[] = {
        {"-5", 0}, {"0", 0}, {"2", 2}, {"3", 3}, {"7", 3}, {nullptr, 0}};
    for (const auto& [value, style] : cases) {
        SCOPED_TRACE(value ? value : "missing");
        klv::platform::profile_write_string("Preferences", "BeepStyle", value, "KALVO32D.INI");
        kernel_state().beepStyle = 9;
        ASSERT_EQ(KlvKrnInitialize(0), 1);
        EXPECT_EQ(kernel_state().beepStyle, style);
        KlvKrnTerminate(0);
    }
}

TEST_F(Lifecycle, LowMemoryDuringInitialiseShowsItsMessageAndContinues) {
    {
        klv::platform::FaultPlanScope plan;
        klv::platform::fault_fail_allocation(1);
        EXPECT_EQ(KlvKrnInitialize(0), 0);
    }
    EXPECT_EQ(kernel_state().initialised, 0);
    EXPECT_EQ(kernel_state().scratch, nullptr);
    EXPECT_EQ(kernel_state().scratchSize, 0x20000u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "Couldn't allocate memory for the play buffer.\n\nThe system is low on memory. "
              "Reduce the number of running applications and try again.");
    EXPECT_EQ(shown[0].style, 0x1010u);

    // A call after a failed one runs the whole sequence again, without a complaint.
    EXPECT_EQ(KlvKrnInitialize(0), 1);
    EXPECT_NE(kernel_state().scratch, nullptr);
    EXPECT_EQ(shown.size(), 1u);
}

} // namespace
