// A tab's per-page answers: asked once, kept, failures remembered until cleared, and a reply
// whose channel closed either left waiting or counted as failed.
#include <gtest/gtest.h>

#include <string>

#include "app/page_replies.hpp"

namespace {

using Replies = app::PageReplies<std::uint64_t, std::string>;

struct Asked {
    std::vector<engine::ReplySender<std::string>> senders;
    int count = 0;
    auto ask() {
        return [this] {
            ++count;
            auto [tx, rx] = engine::make_channel<engine::Result<std::string>>();
            senders.push_back(std::move(tx));
            return std::move(rx);
        };
    }
};

TEST(PageReplies, AsksOnceAndKeepsAnswersAndFailures) {
    Replies r;
    Asked asked;
    r.request(0, asked.ask());
    r.request(0, asked.ask()); // pending
    r.request(1, asked.ask());
    EXPECT_EQ(asked.count, 2);
    EXPECT_FALSE(r.poll()); // nothing has come yet
    asked.senders[0].send(std::string("Seite eins"));
    asked.senders[1].send(engine::fail("kaputt"));
    EXPECT_TRUE(r.poll());
    EXPECT_EQ(r.at(0), "Seite eins");
    EXPECT_FALSE(r.contains(1));
    EXPECT_TRUE(r.failed.contains(1));
    EXPECT_TRUE(r.pending.empty());
    // Neither the answer nor the failure is asked for again until the cache is cleared.
    r.request(0, asked.ask());
    r.request(1, asked.ask());
    EXPECT_EQ(asked.count, 2);
    r.clear();
    EXPECT_TRUE(r.empty());
    r.request(0, asked.ask());
    r.request(1, asked.ask());
    EXPECT_EQ(asked.count, 4);
}

TEST(PageReplies, ClosedChannel) {
    struct Case {
        const char *name;
        Replies::OnClosed on_closed;
        bool still_pending, failed, taken;
    };
    const Case cases[] = {
        {"waits", Replies::OnClosed::Wait, true, false, false},
        {"fails", Replies::OnClosed::Fail, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Replies r;
        Asked asked;
        r.request(3, asked.ask());
        asked.senders.clear();
        bool taken = false;
        const bool changed = r.poll(
            [&](std::uint64_t, engine::TryRecv<engine::Result<std::string>> &reply) {
                taken = true;
                EXPECT_EQ(reply.status, engine::RecvStatus::Closed);
                return false;
            },
            c.on_closed);
        EXPECT_EQ(changed, c.taken);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(r.pending.contains(3), c.still_pending);
        EXPECT_EQ(r.failed.contains(3), c.failed);
    }
}

} // namespace
