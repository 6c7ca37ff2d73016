// Printing from the application's side: opening the dialog, starting the job, and what the
// job's events do to the progress dialog and the toasts.
#include <fmt/format.h>

#include "app/app.hpp"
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

platform::Printers &App::printers() {
    return printer_system ? *printer_system : platform::cups_printers();
}

void App::open_print_dialog() {
    if (!active_tab())
        return;
    if (print_events) {
        report_error("Es läuft bereits ein Druckauftrag.");
        return;
    }
    // The printers are asked for on a thread of their own: a print service that answers at once
    // opens the dialog with them, a slow one shows "Drucker werden gesucht …" meanwhile.
    modal = Modal::PrintDialog{std::make_unique<print_ui::PrintDialogState>(
        print_ui::begin_print_dialog(prefs.print, printers()))};
    take_printer_search(*this, print::kQuickAnswer);
}

void App::start_print_job(PrintSettings settings, std::vector<std::uint64_t> pages) {
    DocumentTab *tab = active_tab();
    if (!engine || !tab)
        return;
    prefs.print = settings;
    prefs.print.devmode.reset();
    const std::uint64_t total = print::plan_sheets(pages, settings.per_sheet, settings.copies,
                                                   settings.collate, settings.reverse)
                                    .size();
    modal = Modal::PrintProgress{std::nullopt, 0, total};
    print_events = print::spawn_print_job(*engine, tab->id, tab->display_name(), std::move(pages),
                                          tab->summary.page_sizes, std::move(settings), printers());
}

bool App::print_go() {
    const auto *dialog = modal.get<Modal::PrintDialog>();
    if (!dialog || !dialog->state)
        return false;
    const DocumentTab *tab = active_tab();
    const std::uint64_t count = tab ? tab->summary.page_count : 0;
    const std::uint64_t current = tab ? tab->current_page : 0;
    PrintSettings settings = dialog->state->settings;
    auto pages = print_ui::selected_pages(settings, count, current);
    start_print_job(std::move(settings), std::move(pages));
    return true;
}

std::vector<print::PrintJobEvent> drain_print_events(engine::Receiver<print::PrintJobEvent> &rx,
                                                     bool *closed) {
    std::vector<print::PrintJobEvent> out;
    for (;;) {
        auto r = rx.try_recv();
        if (r.status == engine::RecvStatus::Value) {
            if (out.empty())
                out.reserve(4);
            out.push_back(std::move(*r.value));
            continue;
        }
        if (closed)
            *closed = r.status == engine::RecvStatus::Closed;
        return out;
    }
}

void App::poll_print_events() {
    // The dialog's printer search is the print side's other worker.
    take_printer_search(*this, {});
    if (!print_events)
        return;
    bool closed = false;
    auto events = drain_print_events(*print_events, &closed);
    auto failed = [this](const std::string &text) {
        print_events.reset();
        engine::log::get(engine::log::kApp)->warn("print failed: {}", text);
        std::string message = fmt::format("Drucken fehlgeschlagen: {}", text);
        if (auto *p = modal.get<Modal::PrintProgress>())
            p->error = std::move(message);
        else
            report_error(std::move(message));
    };
    for (auto &e : events) {
        if (auto *p = std::get_if<print::PrintJobEvent::Progress>(&e.kind)) {
            if (auto *m = modal.get<Modal::PrintProgress>()) {
                m->done = p->done;
                m->total = p->total;
            }
        } else if (auto *d = std::get_if<print::PrintJobEvent::Done>(&e.kind)) {
            print_events.reset();
            if (modal.get<Modal::PrintProgress>())
                modal = Modal{};
            notify(fmt::format("Druckauftrag übergeben ({} Blatt).", d->sheets));
            return;
        } else if (auto *f = std::get_if<print::PrintJobEvent::Failed>(&e.kind)) {
            failed(f->text);
            return;
        }
    }
    // A job that could not start, or ended without its last word, would otherwise leave the
    // progress window open for good and every later job refused.
    if (closed)
        failed("Druckauftrag abgebrochen");
}

} // namespace app
