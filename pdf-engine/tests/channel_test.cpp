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
