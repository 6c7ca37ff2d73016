// Printing from the application's side: opening the dialog, starting the job, and what the
// job's events do to the progress dialog and the toasts.
#include "app/print_flow.hpp"

#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/job_frames.hpp"
#include "engine/log.hpp"
#include "print/sheet_plan.hpp"

namespace app {

namespace {

// The answer of the open print dialog's printer search, when it has come within `wait`; no
// printer, or no print service, closes the dialog with the reason.
void take_printer_search(App &app, std::chrono::milliseconds wait) {
    auto *dialog = app.modal.get<Modal::PrintDialog>();
    if (!dialog || !dialog->state || !dialog->state->search)
        return;
    using S = print_ui::PrinterSearch::Status;
    const auto found = print_ui::poll_printer_search(*dialog->state, wait);
    if (found.status == S::NoPrinter) {
        app.modal = Modal{};
        app.report_error("Kein Drucker installiert. Bitte in den Systemeinstellungen einen "
                         "Drucker hinzufügen.");
    } else if (found.status == S::Failed) {
        app.modal = Modal{};
        app.report_error(found.error);
    }
}

} // namespace

platform::Printers &PrintFlow::printers() {
    return system ? *system : platform::cups_printers();
}

void PrintFlow::open_dialog(App &app) {
    if (!app.active_tab())
        return;
    if (running()) {
        app.report_error("Es läuft bereits ein Druckauftrag.");
        return;
    }
    // The printers are asked for on a thread of their own: a print service that answers at once
    // opens the dialog with them, a slow one shows "Drucker werden gesucht …" meanwhile.
    app.modal = Modal::PrintDialog{std::make_unique<print_ui::PrintDialogState>(
        print_ui::begin_print_dialog(app.prefs.print, printers()))};
    take_printer_search(app, print::kQuickAnswer);
}

void PrintFlow::start(App &app, PrintSettings settings, std::vector<std::uint64_t> pages) {
    DocumentTab *tab = app.active_tab();
    if (!app.engine || !tab)
        return;
    app.prefs.print = settings;
    app.prefs.print.devmode.reset();
    const std::uint64_t total = print::plan_sheets(pages, settings.per_sheet, settings.copies,
                                                   settings.collate, settings.reverse)
                                    .size();
    app.modal = Modal::PrintProgress{std::nullopt, 0, total};
    engine::log::get(engine::log::kApp)->info("print: job started, {} sheets", total);
    auto [stop_tx, stop_rx] = engine::make_channel<print::PrintStop>();
    stop.emplace(std::move(stop_tx));
    job.hold(print::spawn_print_job(*app.engine, tab->id, tab->display_name(), std::move(pages),
                                    tab->summary.page_sizes, std::move(settings), printers(),
                                    std::move(stop_rx)));
}

PrintFlow::~PrintFlow() {
    // Cancelling takes the print service a moment; one that does not answer is not waited for
    // longer than this.
    stop_job(std::chrono::seconds(5));
}

void PrintFlow::stop_job(std::chrono::milliseconds limit) {
    if (!running())
        return;
    stop.reset();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!job.drain().closed && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    job.end();
}

bool PrintFlow::go(App &app) {
    const auto *dialog = app.modal.get<Modal::PrintDialog>();
    if (!dialog || !dialog->state)
        return false;
    const DocumentTab *tab = app.active_tab();
    const std::uint64_t count = tab ? tab->summary.page_count : 0;
    const std::uint64_t current = tab ? tab->current_page : 0;
    PrintSettings settings = dialog->state->settings;
    auto pages = print_ui::selected_pages(settings, count, current);
    start(app, std::move(settings), std::move(pages));
    return true;
}

void PrintFlow::step(App &app) {
    // The dialog's printer search is the print side's other worker.
    take_printer_search(app, {});
    // A job that could not start, or ended without its last word, ends as aborted: it would
    // otherwise leave the progress window open for good and every later job refused.
    take_job_events<Modal::PrintProgress>(
        app, app.modal, job, print::kPrintAborted,
        [&](const print::Printed &done) {
            engine::log::get(engine::log::kApp)->info("print: job done, {} sheets", done.sheets);
            if (app.modal.get<Modal::PrintProgress>())
                app.modal = Modal{};
            app.notify(fmt::format("Druckauftrag übergeben ({} Blatt).", done.sheets));
        },
        [](const std::string &text) {
            engine::log::get(engine::log::kApp)->warn("print failed: {}", text);
            std::string message = fmt::format("Drucken fehlgeschlagen: {}", text);
            return JobFailure{message, message};
        });
}

} // namespace app
