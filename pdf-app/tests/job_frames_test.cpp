#include <gtest/gtest.h>

#include "app/job_frames.hpp"

using namespace std::chrono_literals;

TEST(JobFrames, AtMostTenFramesASecondWhileAJobRuns) {
    using Ms = std::optional<std::chrono::milliseconds>;
    struct Case {
        const char *name;
        Ms asked;
        bool job, input;
        Ms want;
    };
    const Case cases[] = {
        {"a job and a repaint at once", 0ms, true, false, 100ms},
        {"a job and the placeholder's 50 ms", 50ms, true, false, 100ms},
        {"a job and a slower repaint", 250ms, true, false, 250ms},
        {"a job and nothing asked", std::nullopt, true, false, std::nullopt},
        {"a job and input", 0ms, true, true, 0ms},
        {"no job", 16ms, false, false, 16ms},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::job_repaint(c.asked, c.job, c.input), c.want);
    }
}
