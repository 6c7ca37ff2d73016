// Printing from the application's side: opening the dialog, starting the job, and what the
// job's events do to the progress dialog and the toasts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/prefs.hpp"
#include "platform/job.hpp"
#include "platform/system_printers.hpp"
#include "print/print_job.hpp"

namespace app {

struct App;

// At most one print job at a time, and the printers it goes to.
struct PrintFlow {
    platform::Job<print::PrintJobEvent> job;
    // Dropping it stops the running job.
    std::optional<engine::Sender<print::PrintStop>> stop;
    // Null means the system's printers (CUPS); tests put a fake one here.
    platform::Printers *system = nullptr;

    PrintFlow() = default;
    PrintFlow(const PrintFlow &) = delete;
    PrintFlow &operator=(const PrintFlow &) = delete;
    // A job still running when the program ends is stopped, and waited for: see stop_job.
    ~PrintFlow();

    bool running() const { return job.running(); }
    platform::Printers &printers();
    void open_dialog(App &app);
    void start(App &app, PrintSettings settings, std::vector<std::uint64_t> pages);
    // The self-test's print step: prints what the open print dialog selects; false without one.
    bool go(App &app);
    // The frame's step: the dialog's printer search, then the job's events.
    void step(App &app);
    // Stops a running job and waits until it has cancelled its document, `limit` at most: a job
    // that the program's end cut off would leave an empty job waiting in the print queue.
    void stop_job(std::chrono::milliseconds limit);
};

} // namespace app
