/*
 * Tests how a second process finds the running instance and hands it a block of data over a local
 * socket in a per-user runtime directory. A receiver names a window and an acceptance rule; a
 * request that fits is queued, reaches the window when its thread pumps messages, and the window's
 * result goes back to the sender. Senders are therefore forked children or other threads, while
 * the test's own thread pumps. The receiver's record, lock and socket are shared by the whole
 * process, so much of the code checks who may create, replace or remove them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "instance_fixture.h"
#include "klv_host.h"
#include "platform/instance_channel.h"
#include "platform/instance_socket.h"
#include "platform/ui_model.h"

namespace {

namespace instance = klv::platform::instance;
using klv::test::InstanceFixture;

// The acceptance rule names this identifier and exactly this length, and the malformed packets
// below each depart from them or from the framing.
constexpr uint32_t kId = 0x0F0FF0F0u;
constexpr uint32_t kLength = 280;

// Neighbouring bytes differ (1, 8, 15 and so on, wrapping at 256), so shifted or truncated data
// does not compare equal.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return bytes;
}

// A packet of the wire layout: identifier, declared length, then the data.
std::vector<uint8_t> packet(uint32_t identifier, uint32_t declared, size_t dataBytes) {
    // The declared length and the real amount of data are separate arguments so that a test can
    // make them disagree.
    std::vector<uint8_t> bytes(8);
    instance::put_u32(bytes.data(), identifier);
    instance::put_u32(bytes.data() + 4, declared);
    const std::vector<uint8_t> data = pattern(dataBytes);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Sends a raw packet to the receiver as a client of the socket would; the answer, or nullopt when
// the connection ended without one.
std::optional<int32_t> raw_request(const std::vector<uint8_t>& bytes) {
    instance::Fd connection = instance::local_socket();
    sockaddr_un address{};
    uint32_t length = 0;
    if (!instance::local_address(instance::runtime_path(instance::kSocketName), &address,
                                 &length) ||
        connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ADD_FAILURE() << "no receiver";
        return std::nullopt;
    }
    if (!bytes.empty()) {
        send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Closing only the sending side tells the receiver that nothing more comes, which matters when
    // nothing was sent, and still lets the answer be read.
    shutdown(connection.get(), SHUT_WR);
    uint8_t answer[8];
    // The wait is bounded, so a receiver that neither answers nor closes fails the test instead of
    // hanging it.
    if (!instance::wait_readable(connection.get(), 5000)) {
        ADD_FAILURE() << "the receiver neither answered nor closed";
        return std::nullopt;
    }
    // An answer is exactly 4 bytes. The buffer has room for 8 so that a longer one is noticed, and
    // a closed connection gives 0 or an error; both end as no answer.
    if (recv(connection.get(), answer, sizeof answer, 0) != 4) {
        return std::nullopt;
    }
    return static_cast<int32_t>(instance::get_u32(answer));
}

class InstanceChannel : public InstanceFixture {
protected:
    instance::Acceptance rule(uint32_t user = instance::current_user()) const {
        return instance::Acceptance{kId, kLength, user};
    }
    // Peeks without removing, so a request that is found stays queued for a later pump.
    static bool delivery_queued() {
        KLVMSG message{};
        return KlvHost_PeekMessage(&message, 0, KLV_WM_DELIVERY, KLV_WM_DELIVERY,
                                   KLV_PM_NOREMOVE) != 0;
    }
};

TEST_F(InstanceChannel, RuntimeDirectoryIsPrivateToTheUser) {
    const std::string dir = runtime_.path() + "/kalvora";
    EXPECT_EQ(instance::runtime_dir(), dir);
    struct stat info {};
    ASSERT_EQ(lstat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    struct Case {
        const char* what;
        void (*spoil)(const std::string& dir);
    };
    // Each entry spoils a directory that was fresh and private, so the named defect is the only
    // reason for the refusal.
    const Case refused[] = {
        {"open to the group", [](const std::string& d) { chmod(d.c_str(), 0750); }},
        {"open to others", [](const std::string& d) { chmod(d.c_str(), 0701); }},
        {"a symbolic link",
         [](const std::string& d) {
             // The link's target is itself a private 0700 directory, so a check that followed the
             // link would see nothing wrong.
             rmdir(d.c_str());
             mkdir((d + "-target").c_str(), 0700);
             symlink((d + "-target").c_str(), d.c_str());
         }},
        {"a plain file",
         [](const std::string& d) {
             rmdir(d.c_str());
             close(open(d.c_str(), O_CREAT | O_WRONLY, 0600));
         }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir);
        std::filesystem::remove_all(dir + "-target");
        mkdir(dir.c_str(), 0700);
        c.spoil(dir);
        // A refused directory gives an empty path, and with it there is neither receiving nor
        // finding an instance.
        EXPECT_EQ(instance::runtime_dir(), "");
        EXPECT_EQ(KlvHost_ReceiveInstanceRequests(make_receiver()), 0);
        EXPECT_EQ(KlvHost_FindRunningInstance(), 0u);
    }
    std::filesystem::remove_all(dir);
    mkdir(dir.c_str(), 0700);
    // Giving the directory to another user normally takes root, so without it this case is passed
    // over.
    if (getuid() == 0 && chown(dir.c_str(), 65534, 65534) == 0) {
        SCOPED_TRACE("owned by another user");
        EXPECT_EQ(instance::runtime_dir(), "");
    }
    std::filesystem::remove_all(dir);

    // Without an absolute $XDG_RUNTIME_DIR the directory is a per-user one in $TMPDIR.
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    const std::string fallback =
        std::string(std::getenv("TMPDIR")) + "/kalvora-" + std::to_string(getuid());
    EXPECT_EQ(instance::runtime_dir(), fallback);
    std::filesystem::remove_all(fallback);
}

TEST_F(InstanceChannel, RequestFromAnotherProcessArrivesOnTheWindowsThreadAndIsAnswered) {
    const KLVHWND window = make_receiver(77);
    const std::vector<uint8_t> data = pattern(kLength);
    // The first function runs in the child as the sender and the second in this process, which
    // then pumps so that the request can be dispatched.
    const int child = run_child_pumping(
        [&] {
            const KLVHWND running = wait_for_running_instance();
            // The handle found belongs to the other process, so it must be nonzero and yet not be
            // a window here. Exit code 2 marks a failure of this step, 1 a wrong answer.
            if (running == 0 || KlvHost_IsWindow(running) != 0) {
                return 2;
            }
            return instance::send_copy_data(running, kId, data) == 77 ? 0 : 1;
        },
        [&] { ASSERT_TRUE(instance::receive(window, rule())); });
    EXPECT_EQ(child, 0);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].identifier, kId);
    EXPECT_EQ(received_[0].data, data);
    // The window procedure must run on the thread that owns the window, not on whichever one took
    // the request from the socket.
    EXPECT_EQ(received_[0].thread, KlvHost_CurrentThreadId());
    EXPECT_EQ(KlvHost_FindRunningInstance(), window); // this process is the receiver
}

TEST_F(InstanceChannel, SenderStopsWaitingForAReceiverThatDoesNotPump) {
    const KLVHWND window = make_receiver(77);
    fflush(nullptr);
    // The fork comes before receive, so the child starts without a receiver of its own and has to
    // wait for the parent's.
    const pid_t pid = fork();
    if (pid == 0) {
        const KLVHWND running = wait_for_running_instance();
        _exit(running != 0 && instance::send_copy_data(running, kId, pattern(kLength), 100) == 0
                  ? 0
                  : 1);
    }
    ASSERT_TRUE(instance::receive(window, rule()));
    int status = 0;
    // The parent blocks here without pumping, so the request stays undispatched. The child must
    // give up after its timeout of 100 and see 0, not the window's 77.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Dispatched late, the request still reaches the window; its answer has nobody to go to.
    EXPECT_TRUE(pump_until([&] { return !received_.empty(); }));
}

TEST_F(InstanceChannel, MalformedRequestsAndOtherUsersAreRefusedBeforeTheQueue) {
    const KLVHWND window = make_receiver();
    ASSERT_TRUE(instance::receive(window, rule()));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case refused[] = {
        {"wrong identifier", packet(kId ^ 1u, kLength, kLength)},
        {"one byte short", packet(kId, kLength - 1, kLength - 1)},
        {"one byte long", packet(kId, kLength + 1, kLength + 1)},
        {"length field not the data's", packet(kId, kLength, kLength - 1)},
        {"data beyond the length", packet(kId, kLength, kLength + 1)},
        {"header only", packet(kId, kLength, 0)},
        {"half a header", std::vector<uint8_t>{0xF0, 0xF0}},
        {"nothing sent", {}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(raw_request(c.bytes), std::nullopt);
        // Looking at the queue, and not only for a missing answer, shows that the request was
        // turned away before any message was posted.
        EXPECT_FALSE(delivery_queued());
    }

    // Receiving again for the same window replaces the rule. The packet is well formed, so only
    // the user number, one above the real one, can cause the refusal.
    ASSERT_TRUE(instance::receive(window, rule(instance::current_user() + 1)));
    EXPECT_EQ(raw_request(packet(kId, kLength, kLength)), std::nullopt) << "another user";
    EXPECT_FALSE(delivery_queued());
    KlvHost_PumpMessages();
    EXPECT_TRUE(received_.empty());

    // The listener goes on serving well-formed requests.
    ASSERT_TRUE(instance::receive(window, rule()));
    std::optional<int32_t> answer;
    // raw_request blocks until it is answered, and the answer comes only while this thread pumps,
    // so the request is sent from a second thread. Its result is read after the join.
    std::thread sender([&] { answer = raw_request(packet(kId, kLength, kLength)); });
    EXPECT_TRUE(pump_until([&] { return !received_.empty(); }));
    sender.join();
    EXPECT_EQ(answer, 77);
}

TEST_F(InstanceChannel, RequestWhoseWindowGoesBeforeDispatchIsDroppedUnanswered) {
    struct Case {
        const char* what;
        void (*end)(KLVHWND window);
    };
    const Case cases[] = {
        {"window destroyed", [](KLVHWND window) { KlvHost_DestroyWindow(window); }},
        {"model reset", [](KLVHWND) { KlvHost_Reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KLVHWND window = make_receiver();
        ASSERT_TRUE(instance::receive(window, rule()));
        // Starts with a value so that the nullopt checked below must have come from the request
        // itself.
        std::optional<int32_t> answer = 5;
        std::thread sender([&] { answer = raw_request(packet(kId, kLength, kLength)); });
        // Waits for the request to be queued without pumping, since pumping would dispatch it. The
        // loop ends after 5000 tries if it never arrives.
        for (int i = 0; i < 5000 && !delivery_queued(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(delivery_queued());
        // The request is still queued when its window goes. The sender must be let go without an
        // answer, or the join below would not return.
        c.end(window);
        sender.join();
        EXPECT_EQ(answer, std::nullopt);
        EXPECT_TRUE(received_.empty());
    }
}

TEST_F(InstanceChannel, OneReceiverPerUserAndStaleSocketsAreReplaced) {
    const KLVHWND window = make_receiver();
    // Another process holding the receiver's lock is receiving already.
    const std::string lockPath = instance::runtime_path(instance::kLockName);
    {
        // A flock belongs to the open file description, so a second open of the lock file
        // conflicts even within one process and can play the other process. Leaving the block
        // closes it and frees the lock.
        instance::Fd other(open(lockPath.c_str(), O_RDWR | O_CREAT, 0600));
        ASSERT_EQ(flock(other.get(), LOCK_EX), 0);
        EXPECT_FALSE(instance::receive(window, rule()));
        EXPECT_EQ(instance::receiving_window(), 0u);
    }
    // A socket left by a receiver that is gone is replaced.
    const std::string socketPath = instance::runtime_path(instance::kSocketName);
    // A plain file at the socket's path plays the leftover; bind would fail on a path that is
    // already taken unless it were removed first.
    close(open(socketPath.c_str(), O_CREAT | O_WRONLY, 0600));
    ASSERT_TRUE(instance::receive(window, rule()));
    EXPECT_EQ(instance::receiving_window(), window);
    // A failed call must not disturb the receiver already in place, as the next line checks.
    EXPECT_FALSE(instance::receive(0x7777, rule())) << "no such window";
    EXPECT_EQ(instance::receiving_window(), window);

    // Stopping has to remove the socket as well as the record, so that a later search finds
    // nothing and a send answers 0.
    instance::stop_receiving();
    EXPECT_EQ(instance::receiving_window(), 0u);
    EXPECT_NE(access(socketPath.c_str(), F_OK), 0);
    EXPECT_EQ(KlvHost_FindRunningInstance(), 0u);
    EXPECT_EQ(instance::send_copy_data(0x7777, kId, pattern(kLength)), 0);
}

TEST_F(InstanceChannel, ProcessEndingWhileReceivingRemovesItsSocket) {
    const std::string socketPath = instance::runtime_path(instance::kSocketName);
    // The child ends with std::exit, which flushes stdio. Output still buffered at the fork would
    // otherwise be printed twice.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        KLVWINDOWDESC desc{};
        desc.className = "KalvoMDIClass";
        const bool receiving = instance::receive(KlvHost_CreateWindow(&desc), rule());
        const bool socketMade = access(socketPath.c_str(), F_OK) == 0;
        // Unlike _exit, std::exit runs the static destructors, and the removal of the socket at
        // process end depends on them. The exit code also confirms that the socket had existed.
        std::exit(receiving && socketMade ? 0 : 3); // static destructors run
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(access(socketPath.c_str(), F_OK), 0);
    // The system drops a flock once the last descriptor for it is closed, so this process can take
    // over at once.
    EXPECT_TRUE(instance::receive(make_receiver(), rule())) << "the lock went with the process";
}

TEST_F(InstanceChannel, SenderGivesUpOnAReceiverThatAcceptsNothing) {
    // A receiver that is stopped (suspended from its terminal, say) accepts no connection; once
    // its backlog is full a connecting sender must not wait for it forever.
    sockaddr_un address{};
    uint32_t length = 0;
    ASSERT_TRUE(
        instance::local_address(instance::runtime_path(instance::kSocketName), &address, &length));
    instance::Fd listener = instance::local_socket();
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener.get(), 0), 0);
    // The accepted-by-nobody connections are kept open here, because closing them could free
    // places in the backlog.
    std::vector<instance::Fd> queued;
    for (;;) {
        // Nonblocking, so that connect fails once the backlog is full and ends the loop instead of
        // waiting.
        instance::Fd connection(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0));
        if (connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            break;
        }
        queued.push_back(std::move(connection));
    }
    // The search runs on its own thread so that this one can limit the wait to 4 seconds.
    auto found = std::async(std::launch::async, [] { return instance::find_running(); });
    const bool gaveUp = found.wait_for(std::chrono::seconds(4)) == std::future_status::ready;
    // This has to come before found.get(), which would otherwise block for as long as the search
    // is stuck.
    listener.reset(); // wakes a sender still waiting
    EXPECT_TRUE(gaveUp);
    EXPECT_EQ(found.get(), 0u);
}

TEST_F(InstanceChannel, ForkedChildLeavesItsParentReceiving) {
    // A child made by fork inherits the receiver's record but not its listener. (The children end
    // with _exit: the leak checker cannot stop the world in a fork of a threaded process.)
    struct Case {
        const char* what;
        bool (*child)(KLVHWND window, const instance::Acceptance& rule);
    };
    const Case cases[] = {
        {"the child stops receiving, as its end does",
         [](KLVHWND, const instance::Acceptance&) {
             instance::stop_receiving();
             return instance::receiving_window() == 0;
         }},
        {"the child asks to receive: the parent holds the lock",
         [](KLVHWND window, const instance::Acceptance& rule) {
             return !instance::receive(window, rule);
         }},
    };
    const KLVHWND window = make_receiver(77);
    ASSERT_TRUE(instance::receive(window, rule()));
    const std::string socketPath = instance::runtime_path(instance::kSocketName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window is shared by both cases, so the record is emptied for pump_until to wait for
        // this pass's request.
        received_.clear();
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(5); // a child stuck on its parent's listener is ended by the alarm
            _exit(c.child(window, rule()) ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        // The child inherited the record, including where the socket is, yet its stop must not
        // remove a file that the parent still serves.
        EXPECT_EQ(access(socketPath.c_str(), F_OK), 0) << "the parent's socket stays";
        // A complete request after the child has ended proves that the parent's listener still
        // works, not merely that its socket file exists.
        std::optional<int32_t> answer;
        std::thread sender([&] { answer = raw_request(packet(kId, kLength, kLength)); });
        EXPECT_TRUE(pump_until([&] { return !received_.empty(); }));
        sender.join();
        EXPECT_EQ(answer, 77) << "the parent's listener goes on";
    }
}

// No receiver is set up here, so the data cannot have gone through the socket. No acceptance rule
// applies either: identifier 9 and 16 bytes arrive as they are, and the window's 12 comes straight
// back.
TEST_F(InstanceChannel, CopyDataToAWindowOfThisProcessIsSentDirectly) {
    const KLVHWND window = make_receiver(12);
    const std::vector<uint8_t> data = pattern(16);
    EXPECT_EQ(instance::send_copy_data(window, 9, data), 12);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].identifier, 9u);
    EXPECT_EQ(received_[0].data, data);
}

} // namespace
