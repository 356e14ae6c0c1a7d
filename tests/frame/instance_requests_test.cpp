/*
 * Exercises a queue of fixed-size requests that one editor process passes to another, and the path
 * that fills it. KalvoLoadExtern sends a request to a window as copy-data, the window's handler
 * gives it to KalvoLoadExternAdd, and that call queues it and posts KLV_WM_INSTANCE_REQUEST.
 * KalvoGetLoadExternInfo returns the number waiting when passed null, and removes the oldest
 * request when passed a buffer. The queue outlives a single test, so the fixture empties it before
 * and after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "instance_fixture.h"
#include "klv_host.h"
#include "klv_window.h"
#include "platform/fault_plan.h"
#include "platform/instance_channel.h"

namespace {

using Request = std::array<uint8_t, KLV_INSTANCE_REQUEST_SIZE>;

// A request whose size word is `size`, every other byte `fill`.
Request request(uint32_t size, uint8_t fill) {
    Request r;
    r.fill(fill);
    // The size word overwrites the first four bytes, so a request of size 8 has just four fill
    // bytes that count.
    std::memcpy(r.data(), &size, sizeof size);
    return r;
}

class InstanceRequests : public klv::test::InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        // The queue is not part of the fixture object; requests left by an earlier test would
        // otherwise be counted here.
        KalvoFreeLoadExternInfo();
    }
    void TearDown() override {
        KalvoFreeLoadExternInfo();
        InstanceFixture::TearDown();
    }
    // The host's copy-data handler: requests of the editor's identifier go to the queue.
    KLVHWND make_editor_window() {
        return make_receiver(0, [](KLVHWND window, const KLVCOPYDATASTRUCT& copy) -> intptr_t {
            // KalvoLoadExternAdd gets a pointer without a length, so the length has to be checked
            // before the call.
            if (copy.dwData != KLV_INSTANCE_REQUEST_ID ||
                copy.cbData != KLV_INSTANCE_REQUEST_SIZE) {
                return 0;
            }
            KalvoLoadExternAdd(window, copy.lpData);
            // The sender gets this 1 back as the result of KalvoLoadExtern.
            return 1;
        });
    }
    static uint32_t count_posted(KLVHWND window) {
        uint32_t count = 0;
        KLVMSG message{};
        // Equal lower and upper bounds pick out this one message, and removing it lets a later
        // count start from zero.
        while (KlvHost_PeekMessage(&message, window, KLV_WM_INSTANCE_REQUEST,
                                   KLV_WM_INSTANCE_REQUEST, KLV_PM_REMOVE) != 0) {
            EXPECT_EQ(message.wParam, 0u);
            EXPECT_EQ(message.lParam, 0);
            ++count;
        }
        return count;
    }
};

TEST_F(InstanceRequests, QueueHandsOutTheOldestFirstAndKeepsOnlyTheMeaningfulBytes) {
    const KLVHWND window = make_editor_window();
    // Adding returns 0 on success as well as on failure, so the tests judge it by the queue length
    // and the posted messages.
    EXPECT_EQ(KalvoLoadExternAdd(window, request(280, 0xA1).data()), 0);
    EXPECT_EQ(KalvoLoadExternAdd(window, request(8, 0xB2).data()), 0);
    EXPECT_EQ(KalvoLoadExternAdd(window, request(0xFFFFFFFF, 0xC3).data()), 0);
    EXPECT_EQ(count_posted(window), 3u);
    EXPECT_EQ(KalvoGetLoadExternInfo(nullptr), 3);

    Request out{};
    EXPECT_EQ(KalvoGetLoadExternInfo(out.data()), 0);
    EXPECT_EQ(out, request(280, 0xA1));
    EXPECT_EQ(KalvoGetLoadExternInfo(nullptr), 2);
    EXPECT_EQ(KalvoGetLoadExternInfo(out.data()), 0);
    // The size of 8 covers the size word and four bytes of 0xB2. The buffer still holds 0xA1 from
    // the request before, so the zeros after those 8 bytes must be written by the call.
    Request shortOne{};
    std::memcpy(shortOne.data(), request(8, 0xB2).data(), 8);
    EXPECT_EQ(out, shortOne) << "bytes past the size word's count stay zero";
    EXPECT_EQ(KalvoGetLoadExternInfo(out.data()), 0);
    EXPECT_EQ(out, request(0xFFFFFFFF, 0xC3)) << "at most 280 bytes";
    EXPECT_EQ(KalvoGetLoadExternInfo(nullptr), 0);

    // An empty queue returns the same 0 as a successful removal, so a uniform pattern is needed to
    // show that nothing was copied.
    out.fill(0x5A);
    EXPECT_EQ(KalvoGetLoadExternInfo(out.data()), 0);
    EXPECT_EQ(out, request(0x5A5A5A5A, 0x5A)) << "an empty queue leaves the destination alone";

    KalvoLoadExternAdd(window, request(16, 1).data());
    KalvoLoadExternAdd(window, request(16, 2).data());
    KalvoFreeLoadExternInfo();
    EXPECT_EQ(KalvoGetLoadExternInfo(nullptr), 0);
    // A null request returns the same 0 as a good one; the length must show that nothing was
    // queued.
    EXPECT_EQ(KalvoLoadExternAdd(window, nullptr), 0);
    EXPECT_EQ(KalvoGetLoadExternInfo(nullptr), 0);
}

TEST_F(InstanceRequests, QueueThatCannotGrowQueuesAndPostsNothing) {
    const KLVHWND window = make_editor_window();
    KalvoLoadExternAdd(window, request(280, 1).data());
    // Takes away the message of the first request, so that the count further down can reveal a
    // post made by the failing add.
    count_posted(window);
    {
        klv::platform::FaultPlanScope plan;
        // Building the request allocates nothing, as it is a std::array, so the first allocation
        // in this scope is made by KalvoLoadExternAdd.
        klv::platform::fault_fail_allocation(1);
        EXPECT_EQ(KalvoLoadExternAdd(window, request(280, 2).data()), 0);
    }
    EXPECT_EQ(count_posted(window), 0u);
    // The request queued earlier must survive the failed growth.
    EXPECT_EQ(KalvoGetLoadExternInfo(nullptr), 1);
    Request out{};
    KalvoGetLoadExternInfo(out.data());
    EXPECT_EQ(out, request(280, 1));
}

TEST_F(InstanceRequests, QueueThatCannotShrinkHandsOutNoStaleBytes) {
    const KLVHWND window = make_editor_window();
    KalvoLoadExternAdd(window, request(280, 0xA1).data());
    KalvoLoadExternAdd(window, request(280, 0xB2).data());
    Request out{};
    {
        klv::platform::FaultPlanScope plan;
        klv::platform::fault_fail_allocation(1); // the shrinking after the removal
        // The oldest request is still handed out and removed when the shrinking fails.
        EXPECT_EQ(KalvoGetLoadExternInfo(out.data()), 0);
    }
    EXPECT_EQ(out, request(280, 0xA1));
    // A short request makes leftovers visible: it brings 8 bytes, so old bytes in a reused slot
    // would show up in the 272 after them.
    KalvoLoadExternAdd(window, request(8, 0xC3).data());
    ASSERT_EQ(KalvoGetLoadExternInfo(nullptr), 2);
    KalvoGetLoadExternInfo(out.data());
    EXPECT_EQ(out, request(280, 0xB2));
    KalvoGetLoadExternInfo(out.data());
    Request expected{};
    std::memcpy(expected.data(), request(8, 0xC3).data(), 8);
    EXPECT_EQ(out, expected);
}

TEST_F(InstanceRequests, RequestToAWindowOfThisProcessGoesThroughItsCopyDataHandler) {
    const KLVHWND window = make_editor_window();
    const Request sent = request(40, 0x33);
    EXPECT_EQ(KalvoLoadExtern(window, sent.data()), 1);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].identifier, KLV_INSTANCE_REQUEST_ID);
    EXPECT_EQ(received_[0].data.size(), KLV_INSTANCE_REQUEST_SIZE);
    EXPECT_EQ(KalvoGetLoadExternInfo(nullptr), 1);
    EXPECT_EQ(KalvoLoadExtern(window, nullptr), 0);
    // No window has this handle, so nothing receives the request and the call gives 0.
    EXPECT_EQ(KalvoLoadExtern(0x4444, sent.data()), 0);
}

// A second editor hands its request to the running one; what is not a well-formed request of the
// editor never reaches the queue.
TEST_F(InstanceRequests, SecondProcessHandsItsRequestToTheRunningInstance) {
    const KLVHWND window = make_editor_window();
    const Request sent = request(200, 0x7E);
    // The first function runs in the child, and its return value arrives here as the child's
    // result. The codes 10 to 13 tell which step failed.
    const int child = run_child_pumping(
        [&]() -> int {
            const KLVHWND running = wait_for_running_instance();
            if (running == 0) {
                return 10;
            }
            namespace instance = klv::platform::instance;
            const std::span<const uint8_t> whole(sent.data(), sent.size());
            // Sending directly goes around KalvoLoadExtern, which takes neither an identifier nor
            // a length. Flipping one bit is enough to make the identifier wrong.
            if (instance::send_copy_data(running, KLV_INSTANCE_REQUEST_ID ^ 0x10, whole) != 0) {
                return 11; // wrong identifier
            }
            if (instance::send_copy_data(running, KLV_INSTANCE_REQUEST_ID,
                                         whole.first(whole.size() - 1)) != 0) {
                return 12; // wrong length
            }
            return KalvoLoadExtern(running, sent.data()) == 1 ? 0 : 13;
        },
        [&] { ASSERT_EQ(KlvHost_ReceiveInstanceRequests(window), 1); });
    EXPECT_EQ(child, 0);
    // The two malformed sends leave no trace, so the one good request is the sole entry.
    EXPECT_EQ(received_.size(), 1u);
    EXPECT_EQ(std::count(messages_.begin(), messages_.end(), KLV_WM_INSTANCE_REQUEST), 1);
    ASSERT_EQ(KalvoGetLoadExternInfo(nullptr), 1);
    Request out{};
    KalvoGetLoadExternInfo(out.data());
    Request expected{};
    // The size word of 200 lets the first 200 bytes through, and the rest of the 280 must come out
    // as zeros.
    std::memcpy(expected.data(), sent.data(), 200);
    EXPECT_EQ(out, expected);

    // Passing 0 ends the reception, after which the search for a running instance finds nothing.
    EXPECT_EQ(KlvHost_ReceiveInstanceRequests(0), 1);
    EXPECT_EQ(KlvHost_FindRunningInstance(), 0u);
}

} // namespace
