// Jobs on threads of their own: the worker's thread carries its name, the window's side takes
// what has arrived without waiting and sees the channel close when the worker is gone.
#include <gtest/gtest.h>

#include <pthread.h>

#include <future>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/job.hpp"

namespace {

// The sender travels inside the work, so the channel lives as long as this value does. Whoever
// drops the work also closes the channel for the receiving job.
struct Work {
    engine::Sender<std::string> events;
    std::string text;
};

// Takes the work by value, so the sender is destroyed after the single event. That closes the
// channel and lets drain_until_closed come to an end.
void named_worker(Work w) {
    // Linux thread names hold 15 characters and a terminating zero, hence 16 bytes.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    w.events.send(w.text + " " + name);
}

// Polls drain(), which does not block, until a round reports the channel closed. Events of that
// last round are still appended, because `closed` is tested only at the top of the loop. It would
// spin forever on a job whose sender stays alive.
platform::Drained<std::string> drain_until_closed(platform::Job<std::string> &job) {
    platform::Drained<std::string> all;
    while (!all.closed) {
        auto d = job.drain();
        all.closed = d.closed;
        for (auto &e : d.events)
            all.events.push_back(std::move(e));
    }
    return all;
}

TEST(PlatformJob, WorkerRunsOnItsNamedThread) {
    platform::Job<std::string> job;
    EXPECT_FALSE(job.running());
    EXPECT_TRUE(job.drain().events.empty());
    // A name longer than the system's 15 characters is cut, not refused.
    ASSERT_TRUE(platform::Job<std::string>::start({}, "lumora-a-long-thread-name", named_worker,
                                                  Work{job.open(), "fertig"}));
    EXPECT_TRUE(job.running());
    const auto all = drain_until_closed(job);
    // "lumora-a-long-thread-name" keeps its first 15 characters, "lumora-a-long-t".
    EXPECT_EQ(all.events, std::vector<std::string>{"fertig lumora-a-long-t"});
    job.end();
    EXPECT_FALSE(job.running());
}

TEST(PlatformJob, StarterGetsTheWork) {
    struct Case {
        const char *name;
        bool keep_sender;
        bool closed;
    };
    for (const auto &c : {Case{"starter keeps the sender", true, false},
                          Case{"work dropped unstarted", false, true}}) {
        SCOPED_TRACE(c.name);
        platform::Job<std::string> job;
        std::optional<Work> kept;
        // This starter takes the place of a new thread and never calls named_worker, so the text
        // "nie" must not arrive. If it does not move the work into `kept`, its parameter dies on
        // return and the sender with it, which is why the first drain already reports closed.
        const platform::Starter<Work> starter = [&](Work w) {
            if (c.keep_sender)
                kept = std::move(w);
        };
        EXPECT_TRUE(platform::Job<std::string>::start(starter, "lumora-test", named_worker,
                                                      Work{job.open(), "nie"}));
        const auto d = job.drain();
        EXPECT_TRUE(d.events.empty());
        EXPECT_EQ(d.closed, c.closed);
        if (kept) {
            kept->events.send("eins");
            kept->events.send("zwei");
            // Dropping the sender after two sends leaves both events in the channel. One drain
            // then hands them over and reports closed as well.
            kept.reset();
            const auto rest = job.drain();
            EXPECT_EQ(rest.events, (std::vector<std::string>{"eins", "zwei"}));
            EXPECT_TRUE(rest.closed);
        }
    }
}

TEST(PlatformJob, NewJobDropsTheOldOnesEvents) {
    platform::Job<std::string> job;
    auto first = job.open();
    // The second open() replaces the channel, so the first sender has no receiver any more and its
    // send() returns false.
    auto second = job.open();
    EXPECT_FALSE(first.send("alt"));
    EXPECT_TRUE(second.send("neu"));
    EXPECT_EQ(job.drain().events, std::vector<std::string>{"neu"});
    job.end();
    EXPECT_FALSE(second.send("später"));
}

// The hook is a lambda without captures, so its counter needs static storage.
int g_wakes = 0;

// A worker's events wake the window, whose frame takes them; so does a worker gone without a word.
TEST(PlatformJob, EventsAndAWorkerGoneWakeTheWindow) {
    engine::set_wake_hook([] { ++g_wakes; });
    platform::Job<std::string> job;
    g_wakes = 0;
    auto events = job.open();
    events.send("Seite 1");
    EXPECT_EQ(g_wakes, 1);
    EXPECT_EQ(job.drain().events, std::vector<std::string>{"Seite 1"});
    // Dropping the sender is the second wake: the count goes from 1 to 2 without another event.
    events.reset();
    EXPECT_EQ(g_wakes, 2);
    EXPECT_TRUE(job.drain().closed);
    // Removes the hook so that sends in later tests do not reach this counter.
    engine::set_wake_hook(nullptr);
}

TEST(PlatformJob, TakeEndsTheJobOnItsLastEvent) {
    using Event = platform::JobEvent<int>;
    using P = Event::Progress;
    using F = Event::Failed;
    auto text = [](const Event &e) {
        if (const auto *p = std::get_if<P>(&e.kind))
            return fmt::format("{}/{}", p->done, p->total);
        if (const auto *d = std::get_if<int>(&e.kind))
            return fmt::format("fertig {}", *d);
        return "Fehler " + std::get<F>(e.kind).text;
    };
    struct Case {
        const char *name;
        std::vector<Event> sent;
        bool worker_gone;
        std::vector<std::string> taken;
        bool running;
    };
    const Case cases[] = {
        {"progress only", {{P{0, 2}}, {P{1, 2}}}, false, {"0/2", "1/2"}, true},
        {"done, and nothing after it counts",
         {{P{1, 2}}, {7}, {P{2, 2}}, {F{"spät"}}},
         false,
         {"1/2", "fertig 7"},
         false},
        {"failed", {{P{0, 2}}, {F{"kaputt"}}}, true, {"0/2", "Fehler kaputt"}, false},
        {"gone without a last event", {{P{0, 2}}}, true, {"0/2", "Fehler weg"}, false},
        {"gone before sending anything", {}, true, {"Fehler weg"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform::Job<Event> job;
        // Held in an optional so that a case can drop the sender before take() runs.
        std::optional<engine::Sender<Event>> tx = job.open();
        for (const auto &e : c.sent)
            tx->send(e);
        if (c.worker_gone)
            tx.reset();
        std::vector<std::string> taken;
        // The argument becomes the text of a failure that take() adds when the channel closed
        // without a last event. In "failed" the worker is gone too, yet only its own "kaputt"
        // appears, not a second failure.
        for (const auto &e : job.take("weg"))
            taken.push_back(text(e));
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(job.running(), c.running);
        // A job that has ended takes nothing more.
        if (!c.running) {
            EXPECT_TRUE(job.take("weg").empty());
        }
    }
}

} // namespace
