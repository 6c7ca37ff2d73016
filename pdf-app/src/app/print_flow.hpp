// Printing from the application's side: opening the dialog, starting the job, and what the
// job's events do to the progress dialog and the toasts.
#pragma once

#include <cstdint>
#include <vector>

#include "app/prefs.hpp"
#include "platform/job.hpp"
#include "platform/printers.hpp"
#include "print/print_job.hpp"

namespace app {

struct App;

// At most one print job at a time, and the printers it goes to.
struct PrintFlow {
    platform::Job<print::PrintJobEvent> job;
    // Null means the system's printers (CUPS); tests put a fake one here.
    platform::Printers *system = nullptr;

    bool running() const { return job.running(); }
    platform::Printers &printers();
    void open_dialog(App &app);
    void start(App &app, PrintSettings settings, std::vector<std::uint64_t> pages);
    // The self-test's print step: prints what the open print dialog selects; false without one.
    bool go(App &app);
    // The frame's step: the dialog's printer search, then the job's events.
    void step(App &app);
};

} // namespace app
