#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "engine/channel.hpp"
#include "engine/error.hpp"

using namespace engine;

TEST(Channel, TellsValueEmptyAndClosedApart) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
    EXPECT_TRUE(tx.send(7));
    auto v = rx.try_recv();
    ASSERT_EQ(v.status, RecvStatus::Value);
    EXPECT_EQ(*v.value, 7);
    tx.send(8);
    tx.reset();
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Value); // queued values outlive the senders
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Closed);
}

TEST(Channel, BlockingReceiveWaitsForEveryProducer) {
    auto [tx, rx] = make_channel<int>();
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([tx = tx, t] {
            for (int i = 0; i < 100; ++i)
                tx.send(t * 1000 + i);
        });
    tx.reset();
    int count = 0;
    std::vector<int> last(4, -1);
    while (auto v = rx.recv()) {
        int t = *v / 1000, i = *v % 1000;
        EXPECT_GT(i, last[t]); // each producer's values arrive in its order
        last[t] = i;
        ++count;
    }
    for (auto &p : producers)
        p.join();
    EXPECT_EQ(count, 400);
}

TEST(Channel, SendAfterReceiverDroppedFails) {
    auto [tx, rx] = make_channel<std::unique_ptr<int>>();
    tx.send(std::make_unique<int>(1));
    rx.close();
    EXPECT_FALSE(tx.send(std::make_unique<int>(2)));
}

namespace {

int g_wakes = 0;

void count_wake() {
    ++g_wakes;
}

} // namespace

// A waking channel calls the hook after each value it queued, and when its last sender goes
// with nothing left unread (a queued value's own wake brings the frame that also sees the end);
// a plain channel never, nor does a send that found the receiver gone.
TEST(Channel, WakingChannelCallsTheHookAfterEachSendAndItsEnd) {
    struct Case {
        const char *name;
        bool waking;
        bool receiver_dropped;
        bool read_before_end;
        int wakes_sent;  // after the two sends
        int wakes_ended; // after the senders' end
    };
    const Case cases[] = {
        {"waking, read before the end", true, false, true, 2, 3},
        {"waking, unread at the end", true, false, false, 2, 2},
        {"plain", false, false, true, 0, 0},
        {"waking, receiver gone", true, true, false, 0, 1},
    };
    set_wake_hook(&count_wake);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_wakes = 0;
        auto [tx, rx] = c.waking ? make_waking_channel<int>() : make_channel<int>();
        auto copy = tx;
        if (c.receiver_dropped)
            rx.close();
        tx.send(1);
        copy.send(2);
        EXPECT_EQ(g_wakes, c.wakes_sent);
        if (c.read_before_end) {
            EXPECT_EQ(rx.try_recv().value, 1);
            EXPECT_EQ(rx.try_recv().value, 2);
        }
        tx.reset();
        EXPECT_EQ(g_wakes, c.wakes_sent); // one sender left: no end yet
        copy.reset();
        EXPECT_EQ(g_wakes, c.wakes_ended);
    }
    set_wake_hook(nullptr);
}

// The hook runs outside the channel's lock: another thread may look into the channel meanwhile,
// as the window's frame does right after the wake.
TEST(Channel, WakeHookRunsOutsideTheLock) {
    auto [tx, rx] = make_waking_channel<int>();
    static Receiver<int> *watched = nullptr;
    static bool looked = false;
    watched = &rx;
    looked = false;
    set_wake_hook([] {
        auto seen = std::make_shared<std::promise<RecvStatus>>();
        auto status = seen->get_future();
        // Inside the lock this look would wait until the hook returned.
        std::thread([seen] { seen->set_value(watched->try_recv().status); }).detach();
        looked = status.wait_for(std::chrono::seconds(2)) == std::future_status::ready &&
                 status.get() == RecvStatus::Value;
    });
    EXPECT_TRUE(tx.send(5));
    set_wake_hook(nullptr);
    EXPECT_TRUE(looked);
}

TEST(Error, ContextChainOutermostFirst) {
    Error e = Error("PASSWORD").context("PDF öffnen: /tmp/PASSWORD.pdf");
    EXPECT_EQ(e.message(), "PDF öffnen: /tmp/PASSWORD.pdf");
    EXPECT_EQ(e.root_cause(), "PASSWORD");
    EXPECT_TRUE(e.has_message("PASSWORD"));
    EXPECT_FALSE(Error("PDF öffnen: PASSWORD.pdf").has_message("PASSWORD"));
    EXPECT_EQ(e.full_text(), "PDF öffnen: /tmp/PASSWORD.pdf: PASSWORD");
}

// A kind is the failure's, not its outermost text's: contexts put on top keep it.
TEST(Error, KindRidesAlongTheContexts) {
    EXPECT_EQ(Error("PASSWORD").kind(), ErrorKind::Plain);
    Error e = Error("PASSWORD").with_kind(ErrorKind::PasswordNeeded).context("PDF öffnen: a.pdf");
    EXPECT_EQ(std::move(e).context("Einfügen").kind(), ErrorKind::PasswordNeeded);
}
