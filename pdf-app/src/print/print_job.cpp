/*
 * Prints a list of chosen pages as one document, from the plan of sheets down to the pixels drawn.
 * spawn_print_job moves everything the job needs into a PrintJob owned by its thread;
 * print_worker_main calls run_print_job there and sends the closing event. The device is driven in
 * a fixed order: start_document, then for each sheet a reset if the orientation turns, start_page,
 * the draws and end_page, and at the end finish. Page bitmaps come from the engine one at a time,
 * and their buffer travels back with the next request.
 */
#include "print/print_job.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "platform/job.hpp"
#include "print/printers.hpp"

namespace print {

namespace {

// Clamps before the cast, because converting a double outside the range of int is undefined
// behaviour. Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int to_device(double v) {
    if (std::isnan(v))
        return 0;
    const double r = std::round(v); // halves away from zero
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(r);
}

// A stop message and a closed channel both give a status other than Empty, so either ends the job.
// valid() is asked first because a job may have no stop channel.
bool stopped(const PrintJob &job) {
    return job.stop.valid() && job.stop.try_recv().status != engine::RecvStatus::Empty;
}

} // namespace

bool sheet_landscape(print::Orientation orientation, float w, float h, std::uint8_t per_sheet) {
    switch (orientation) {
    case print::Orientation::Portrait:
        return false;
    case print::Orientation::Landscape:
        return true;
    case print::Orientation::Auto:
    default:
        // Two upright 595 × 842 pages give false != true, a landscape sheet with the pages side by
        // side; two wide pages give true != true, a portrait sheet with them stacked. Four cells
        // keep the sheet's proportions, so they follow the page as a single one does. A square
        // page counts as upright.
        return (w > h) != (per_sheet == 2);
    }
}

// An A4 page of 595 × 842 points at 600 dpi is 4958 × 7017 pixels. In a cell of 4800 × 6800 Fit
// takes the smaller ratio, 0.968, which gives a destination of 4800 × 6793 at x 0, y 4.
Placement place_page(const SheetCell &c, double pw, double ph, float w, float h,
                     std::uint32_t dpi_x, std::uint32_t dpi_y, print::Scaling scaling,
                     std::uint32_t custom_scale) {
    const double left = c.x * pw, top = c.y * ph, cw = c.w * pw, ch = c.h * ph;
    // Page sizes are in points, 72 to the inch, so this is the page at 100 % in device pixels. The
    // two resolutions may differ, hence one per axis.
    const double pwpx = double(w) / 72.0 * dpi_x, phpx = double(h) / 72.0 * dpi_y;
    const double fit = std::min(cw / pwpx, ch / phpx);
    double s = fit;
    switch (scaling) {
    case print::Scaling::Fit:
        s = fit;
        break;
    case print::Scaling::Actual:
        // Actual and Custom do not look at the cell. A page larger than it gets a negative offset
        // and hangs over equally on both sides: 4958 pixels in a cell of 4800 start at -79.
        s = 1;
        break;
    case print::Scaling::ShrinkOnly:
        s = std::min(fit, 1.0);
        break;
    case print::Scaling::Custom:
        s = double(std::max<std::uint32_t>(custom_scale, 1)) / 100.0;
        break;
    }
    const double dw = pwpx * s, dh = phpx * s;
    Placement p;
    float scale = float(dw / w);
    // Limits the longer side of the bitmap to about 4200 pixels to bound memory; the destination
    // keeps its full size. The A4 page above would need 8.07 pixels per point and is rendered at
    // 4200 / 842 = 4.99. The lower bound of 0.05 is applied last, so it wins for pages longer than
    // 84000 points.
    scale = std::min(scale, 4200.0f / std::max(w, h));
    p.render_scale = std::max(scale, 0.05f);
    p.x = to_device(left + (cw - dw) / 2);
    p.y = to_device(top + (ch - dh) / 2);
    p.w = to_device(std::max(dw, 1.0));
    p.h = to_device(std::max(dh, 1.0));
    return p;
}

platform::Bytes write_sheet_settings(const platform::Bytes &bytes, bool landscape,
                                     const print::PrintSettings &settings) {
    auto record = platform::PrinterRecord::parse(bytes);
    // The plan already repeats the sheets, so a count left in the record would multiply them: 3
    // copies in both places would make 9.
    record.set("copies", "1");
    // These are the IPP values: 3 is portrait, 4 is landscape.
    record.set("orientation-requested", landscape ? "4" : "3");
    switch (settings.duplex) {
    // Default leaves whatever the record says about sides.
    case print::Duplex::Default:
        break;
    case print::Duplex::Simplex:
        record.set("sides", "one-sided");
        break;
    case print::Duplex::LongEdge:
        record.set("sides", "two-sided-long-edge");
        break;
    case print::Duplex::ShortEdge:
        record.set("sides", "two-sided-short-edge");
        break;
    }
    // Replaces an existing entry and does not add one. The grey setting also goes along with each
    // image that is drawn.
    if (settings.grayscale && record.get("print-color-mode"))
        record.set("print-color-mode", "monochrome");
    return record.bytes();
}

std::optional<std::filesystem::path> print_to_file() {
    const char *v = std::getenv("LUMORA_PRINT_TO_FILE");
    if (!v)
        return std::nullopt;
    const std::string value = v;
    // An empty value has no such character either, so it counts as blank too.
    if (value.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
        return std::nullopt;
    return std::filesystem::path(value);
}

engine::Result<std::uint64_t> run_print_job(const PrintJob &job) {
    const auto &st = job.settings;
    platform::Printers &system = *job.system;
    // 1. The printer and its settings record.
    auto base = system.driver_record(st.printer, st.devmode);
    if (!base)
        return std::unexpected(std::move(base.error()));
    // 2. The plan.
    const auto plan = plan_sheets(job.pages, st.per_sheet, st.copies, st.collate, st.reverse);
    // plan_sheets makes no empty sheets and raises 0 copies to 1, so the plan is empty just when
    // no pages were chosen. Past this check front().front() is valid.
    if (plan.empty())
        return engine::fail("Keine Seiten gewählt");
    // 3.–5. The first orientation, the record, the document.
    auto first = engine::page_size_or_a4(job.page_sizes, plan.front().front());
    // The orientation has to be known before start_document, which takes the record. Later sheets
    // compare with this variable and reset the device just when it changes.
    bool landscape = sheet_landscape(st.orientation, first.first, first.second, st.per_sheet);
    auto record = write_sheet_settings(*base, landscape, st);
    auto device = system.start_document(st.printer, record, fmt::format("lumora – {}", job.title),
                                        print_to_file());
    if (!device)
        return std::unexpected(std::move(device.error()));
    auto &dev = **device;
    // For failures while the document is open: it looks for a better reason than the one passed
    // in, then aborts the document. Errors before start_document return directly, as there is
    // nothing to abort yet.
    auto abort_with = [&](engine::Error e) -> engine::Result<std::uint64_t> {
        // A job cancelled in the queue may also break the document's connection: the
        // cancellation is the reason then. A print service that went away is the reason for
        // whichever step found the connection broken.
        if (auto alive = dev.job_alive(true); !alive)
            e = std::move(alive.error());
        else if (auto lost = dev.lost())
            e = std::move(*lost);
        dev.abort();
        return std::unexpected(std::move(e));
    };
    const std::uint64_t total = plan.size();
    // The pixels of the page drawn last go back to the engine for the next one.
    std::vector<std::uint8_t> spare;
    for (std::uint64_t k = 0; k < total; ++k) {
        const auto &sheet = plan[k];
        // k sheets are finished at this point, so the first event says 0 and the last one total -
        // 1; the full count comes with Done.
        job.events.send({PrintJobEvent::Progress{k, total}});
        auto head = engine::page_size_or_a4(job.page_sizes, sheet.front());
        // The first page decides for the whole sheet; the others are placed in their cells
        // whatever their own shape.
        const bool want = sheet_landscape(st.orientation, head.first, head.second, st.per_sheet);
        if (want != landscape) {
            landscape = want;
            // Built from the untouched base record again, not from the previous sheet's. The reset
            // has to come before start_page, between two sheets.
            record = write_sheet_settings(*base, landscape, st);
            if (!dev.reset(record))
                return abort_with(
                    engine::Error("Ausrichtung konnte nicht gewechselt werden (ResetDC)"));
        }
        // Read again for each sheet, after a possible reset, because turning the sheet changes the
        // printable area.
        const auto m = printer_metrics(dev.caps(), record);
        if (!dev.start_page())
            return abort_with(engine::Error("StartPage fehlgeschlagen"));
        // Uses the same reduction to 1, 2 or 4 as the plan, so a sheet has no more pages than
        // cells. The last sheet may have fewer, which the loop's bound covers.
        const auto cells = sheet_cells(effective_per_sheet(st.per_sheet), landscape);
        // Back from millimetres to device pixels: 203.2 mm at 600 dpi is 8 inches, 4800 pixels.
        const double pw = m.printable_width_mm / 25.4 * m.dpi_x;
        const double ph = m.printable_height_mm / 25.4 * m.dpi_y;
        for (std::size_t i = 0; i < std::min(cells.size(), sheet.size()); ++i) {
            const std::uint64_t p = sheet[i];
            const auto [w, h] = engine::page_size_or_a4(job.page_sizes, p);
            const auto place =
                place_page(cells[i], pw, ph, w, h, m.dpi_x, m.dpi_y, st.scaling, st.custom_scale);
            if (auto alive = dev.job_alive(false); !alive)
                return abort_with(std::move(alive.error()));
            // Asked before each page, so a stop takes effect in the middle of a sheet, but a page
            // already being rendered is waited for first.
            if (stopped(job))
                return abort_with(engine::Error("Druckauftrag abgebrochen"));
            auto reply = job.engine.render_page(job.doc, p, place.render_scale, std::move(spare));
            auto got = reply.recv();
            // Two layers can fail: the outer one when the engine goes away without replying, the
            // inner one when it replies with a rendering error.
            if (!got)
                return abort_with(engine::Error("Render-Thread beendet"));
            if (!*got)
                return abort_with(std::move(got->error()));
            engine::PageBitmap bitmap = std::move(**got);
            const platform::SheetImage image{bitmap.pixels.data(),
                                             bitmap.width,
                                             bitmap.height,
                                             place.x,
                                             place.y,
                                             place.w,
                                             place.h,
                                             st.grayscale};
            // Four bytes per pixel: 2968 × 4200 needs 49,862,400 bytes. The size is tested first,
            // so draw is not called with a buffer that is too short.
            if (bitmap.pixels.size() < std::size_t(bitmap.width) * bitmap.height * 4 ||
                !dev.draw(image))
                return abort_with(engine::Error::make(
                    "Seite {} konnte nicht auf den Drucker gezeichnet werden", p + 1));
            // Handed on after draw, because the image points into this buffer and the engine may
            // write over it.
            spare = std::move(bitmap.pixels);
        }
        if (!dev.end_page())
            return abort_with(engine::Error::make("EndPage fehlgeschlagen (Blatt {})", k + 1));
    }
    // The total is returned, and with it Done sent, just when finish has succeeded.
    if (auto done = dev.finish(); !done)
        return std::unexpected(std::move(done.error()));
    return total;
}

void print_worker_main(PrintJob job) {
    // Starts out as a failure, so that an exception, which skips both assignments below, still
    // leaves a closing event to send. The exception's text goes to the log, not to the receiver.
    PrintJobEvent last{PrintJobEvent::Failed{kPrintAborted}};
    try {
        auto r = run_print_job(job);
        if (r)
            last.kind = PrintJobEvent::Done{*r};
        else
            last.kind = PrintJobEvent::Failed{r.error().full_text()};
    } catch (const std::exception &e) {
        engine::log::get(engine::log::kApp)->warn("print job: {}", e.what());
    }
    job.events.send(std::move(last));
}

engine::Receiver<PrintJobEvent> spawn_print_job(engine::EngineHandle engine, engine::DocId doc,
                                                std::string title, std::vector<std::uint64_t> pages,
                                                PageSizes page_sizes, print::PrintSettings settings,
                                                platform::Printers &system,
                                                engine::Receiver<PrintStop> stop) {
    auto [tx, rx] = engine::make_waking_channel<PrintJobEvent>();
    // The initialisers follow the order of PrintJob's fields. The printers go in as a plain
    // pointer, which is why they must outlive the thread.
    PrintJob job{std::move(engine),
                 std::move(tx),
                 std::move(title),
                 std::move(pages),
                 std::move(page_sizes),
                 std::move(settings),
                 doc,
                 &system,
                 std::move(stop)};
    // Should the thread not start, the job and its sender go with it: the receiver finds the
    // channel closed, which the frame reports as an aborted job.
    platform::Job<PrintJobEvent>::start({}, "lumora-print", print_worker_main, std::move(job));
    // A structured binding is not moved implicitly on return, so the move has to be written out.
    return std::move(rx);
}

} // namespace print
