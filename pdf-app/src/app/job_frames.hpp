// What a job on a worker thread (recognition, a print job) does to the frames while it runs:
// its progress and its failure in its progress window, and how often the window repaints.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "dialogs/modal.hpp"
#include "dialogs/progress_dialogs.hpp"
#include "platform/job.hpp"

namespace app {

struct App;

// The self-test's steady repaint while a job runs: ten frames a second keep its steps going and
// leave the processor to the job.
inline constexpr std::chrono::milliseconds kJobFrameInterval{100};

// The frame's repaint request while a job may run. The window shows little more than the job's
// progress then, and each event the worker sends wakes it: a frame without input asks for no
// timed repaint, so the window sleeps between the events and the processor is the job's. With
// input, or without a job, the request is unchanged.
std::optional<std::chrono::milliseconds> job_repaint(std::optional<std::chrono::milliseconds> asked,
                                                     bool job_running, bool input);

// The self-test's repaint (`asked`, when its run wants one) while a job may run: no sooner than
// kJobFrameInterval during a job.
std::optional<std::chrono::milliseconds>
self_test_repaint(std::optional<std::chrono::milliseconds> asked, bool job_running);

// `window` is the job's progress window while it is the open one, null once another window has
// replaced it (the user may open others meanwhile); the job goes on either way.

// The counts of the job's progress into its window.
void show_job_progress(dialogs::ProgressDialog *window, const platform::JobProgress &progress);

// The job's failure: `in_window` becomes the window's error line, where the user reads it and
// then closes the window; without its window the failure is the error toast `as_toast`.
void show_job_failure(App &app, dialogs::ProgressDialog *window, std::string in_window,
                      std::string as_toast);

// A failure's two texts: the window's error line, and the toast when the window is gone.
struct JobFailure {
    std::string in_window;
    std::string as_toast;
};

// One frame of a job whose progress window is the modal kind `Window`: everything its worker has
// sent since the last frame, in order. Progress goes into the window; the job's end, once, to
// `done` with its result, or its failure (and a worker gone without a last word, as `aborted`)
// into the window's error line with the texts `failure` makes of it. A job's flow says only
// those two.
template <class Window, class Result, class Done, class Failure>
void take_job_events(App &app, dialogs::Modal &modal,
                     platform::Job<platform::JobEvent<Result>> &job, std::string_view aborted,
                     Done &&done, Failure &&failure) {
    for (auto &event : job.take(aborted))
        std::visit(
            platform::Overloaded{
                [&](const platform::JobProgress &p) { show_job_progress(modal.get<Window>(), p); },
                [&](Result &result) { done(result); },
                [&](const platform::JobFailed &f) {
                    JobFailure texts = failure(f.text);
                    show_job_failure(app, modal.get<Window>(), std::move(texts.in_window),
                                     std::move(texts.as_toast));
                },
            },
            event.kind);
}

} // namespace app
