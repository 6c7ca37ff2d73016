/*
 * Helpers a frame uses while a worker job runs: two are pure calculations of the next repaint
 * delay, and two write progress or a failure into the window they are handed, which may be null.
 */
#include "app/job_frames.hpp"

#include <algorithm>
#include <utility>

#include "app/app.hpp"

namespace app {

std::optional<std::chrono::milliseconds> job_repaint(std::optional<std::chrono::milliseconds> asked,
                                                     bool job_running, bool input) {
    if (!job_running || input)
        return asked;
    return std::nullopt;
}

std::optional<std::chrono::milliseconds>
self_test_repaint(std::optional<std::chrono::milliseconds> asked, bool job_running) {
    if (!asked || !job_running)
        return asked;
    // The longer delay wins: 16 ms asked becomes 100 ms, while 250 ms stays as it is.
    return std::max(*asked, kJobFrameInterval);
}

void show_job_progress(dialogs::ProgressDialog *window, const platform::JobProgress &progress) {
    if (!window)
        return;
    window->done = progress.done;
    window->total = progress.total;
}

void show_job_failure(App &app, dialogs::ProgressDialog *window, std::string in_window,
                      std::string as_toast) {
    if (window)
        window->error = std::move(in_window);
    else
        app.report_error(std::move(as_toast));
}

} // namespace app
