#include <gtest/gtest.h>

#include "app/job_frames.hpp"

using namespace std::chrono_literals;

// While a job runs, its events wake the window: a frame without input asks for no timed repaint.
TEST(JobFrames, NoTimedRepaintWhileAJobRunsWithoutInput) {
    using Ms = std::optional<std::chrono::milliseconds>;
    struct Case {
        const char *name;
        Ms asked;
        bool job, input;
        Ms want;
    };
    const Case cases[] = {
        {"a job and a repaint at once", 0ms, true, false, std::nullopt},
        {"a job and the placeholder's 50 ms", 50ms, true, false, std::nullopt},
        {"a job and a slower repaint", 250ms, true, false, std::nullopt},
        {"a job and nothing asked", std::nullopt, true, false, std::nullopt},
        {"a job and input", 0ms, true, true, 0ms},
        {"no job", 16ms, false, false, 16ms},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::job_repaint(c.asked, c.job, c.input), c.want);
    }
}

// The self-test keeps stepping during a job, at ten frames a second at most.
TEST(JobFrames, SelfTestRepaintAtMostTenFramesASecondWhileAJobRuns) {
    using Ms = std::optional<std::chrono::milliseconds>;
    struct Case {
        const char *name;
        Ms asked;
        bool job;
        Ms want;
    };
    const Case cases[] = {
        {"a job and the steady 16 ms", 16ms, true, 100ms},
        {"a job and a later step", 400ms, true, 400ms},
        {"a job and the run switched off", std::nullopt, true, std::nullopt},
        {"no job", 16ms, false, 16ms},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::self_test_repaint(c.asked, c.job), c.want);
    }
}
