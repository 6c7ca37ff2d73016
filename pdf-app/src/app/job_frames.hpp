// How often the window repaints while a worker (recognition, a print job) runs.
#pragma once

#include <chrono>
#include <optional>

namespace app {

// While a job runs the window shows little more than its progress; ten frames a second keep
// that current and leave the processor to the job.
inline constexpr std::chrono::milliseconds kJobFrameInterval{100};

// The frame's repaint request, no sooner than kJobFrameInterval while a job runs and the frame
// had no input; otherwise unchanged.
std::optional<std::chrono::milliseconds> job_repaint(std::optional<std::chrono::milliseconds> asked,
                                                     bool job_running, bool input);

} // namespace app
