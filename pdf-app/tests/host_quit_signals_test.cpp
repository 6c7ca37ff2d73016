// SIGTERM and SIGINT as a request to quit, in a child process each: the first signal is
// reported to the window's thread (and wakes it) without ending the program, a second one ends
// it at once.
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "host/quit_signals.hpp"

namespace {

// In the child: installs, raises `first` and waits for the report; exits 0 when the report
// came (with the signal's number) and woke the waiter, then raises `second` when given.
[[noreturn]] void child(int first, int second) {
    std::atomic<bool> woken{false};
    auto q = host::QuitSignals::install([&] { woken = true; });
    if (!q)
        std::_Exit(2);
    if ((*q)->requested() != 0)
        std::_Exit(3);
    std::raise(first);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!woken && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!woken || (*q)->requested() != first)
        std::_Exit(4);
    if (second) {
        std::raise(second);
        std::_Exit(5); // not reached: the second signal ends the process
    }
    q->reset();
    std::_Exit(0);
}

TEST(HostQuitSignals, FirstSignalAsksToQuitSecondEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *name;
        int first, second;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, 0},
        {"SIGINT", SIGINT, 0},
        {"SIGTERM, then SIGTERM", SIGTERM, SIGTERM},
        {"SIGTERM, then SIGINT", SIGTERM, SIGINT},
        {"SIGINT, then SIGTERM", SIGINT, SIGTERM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.second)
            EXPECT_EXIT(child(c.first, c.second), testing::KilledBySignal(c.second), "");
        else
            EXPECT_EXIT(child(c.first, c.second), testing::ExitedWithCode(0), "");
    }
}

TEST(HostQuitSignals, OneAtATimeAndDefaultActionsAfterwards) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto q = host::QuitSignals::install({});
            if (!q || host::QuitSignals::install({}))
                std::_Exit(2);
            q->reset();
            // Gone: a signal has its default action again, and a new one can be installed.
            if (!host::QuitSignals::install({}))
                std::_Exit(3);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            auto q = host::QuitSignals::install({});
            q->reset();
            std::raise(SIGTERM);
            std::_Exit(4);
        },
        testing::KilledBySignal(SIGTERM), "");
}

} // namespace
