// The application's side of the updater: starting checks and installs, and what the frame does
// with their events.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "host/events.hpp"
#include "platform/job.hpp"
#include "updater/check.hpp"

namespace app {

struct App;

// The daily automatic check is due: no update job runs, no self-test, at least 5 whole seconds
// since start, and more than a day since the last check began.
bool daily_update_check_due(bool job_running, bool self_test,
                            std::chrono::steady_clock::duration since_start, std::int64_t now_unix,
                            std::int64_t last_check);

// The text of a channel that closed before its job's last event.
inline constexpr const char *kUpdateJobVanished = "Update-Vorgang ohne Ergebnis beendet";

// At most one update job (a check or an install) at a time.
struct UpdateFlow {
    platform::Job<updater::UpdateEvent> job;
    // The running job was asked for (menu, update dialog, self-test): its outcome is a toast.
    bool by_user = false;
    // Starters of the update jobs; empty means the updater's own, tests put fakes here.
    std::function<updater::UpdateReceiver(std::string url)> check_job;
    std::function<updater::UpdateReceiver(updater::Manifest)> install_job;

    bool running() const { return job.running(); }
    void start_check(App &app, bool asked);
    // "Nach Updates suchen …" and the self-test's check: starts one unless a job runs.
    void check(App &app);
    void start_daily_check(App &app);
    // Starts the install with the dialog showing its progress; the asked form first refuses
    // while a document has unsaved changes, the self-test's needs the update dialog.
    void install(App &app, updater::Manifest manifest);
    void install_asked(App &app, updater::Manifest manifest);
    bool autotest_install(App &app);
    // The frame's step: what each event does to the dialog, the toasts and the window. It asks
    // for no repaint: the check's and the install's events wake the window as they come.
    void step(App &app, host::Frame &frame);
};

} // namespace app
