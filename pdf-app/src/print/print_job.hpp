// The print job: on its own thread "lumora-print", every sheet of the plan rendered page by
// page through the engine and drawn onto the printer's document. Copies, collation, reverse
// order and pages per sheet are made here; the printer is always told to print one copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/engine_command.hpp"
#include "platform/job.hpp"
#include "platform/system_printers.hpp"
#include "print/settings.hpp"
#include "print/sheet_plan.hpp"

namespace print {

// Handed over completely.
struct Printed {
    std::uint64_t sheets = 0;
};

// Progress before each sheet (sheets finished, sheets of the whole job, copies counted), then
// Done, or Failed with the error's whole chain, outermost first, joined by ": ".
using PrintJobEvent = platform::JobEvent<Printed>;

// The failure of a job that ended without its last word.
inline constexpr const char *kPrintAborted = "Druckauftrag abgebrochen";

using PageSizes = std::vector<std::pair<float, float>>;

// Where one page goes on a sheet: the render scale (pixels per point) and the destination in
// device pixels from the printable area's top-left corner, centred in its cell.
struct Placement {
    float render_scale = 1;
    int x = 0, y = 0, w = 1, h = 1;
    bool operator==(const Placement &) const = default;
};

// Landscape for a sheet whose first page is w × h: Auto turns wide pages (and two upright pages
// side by side) onto a landscape sheet.
bool sheet_landscape(print::Orientation orientation, float w, float h, std::uint8_t per_sheet);

// printable_w/h: the printable area in device pixels.
Placement place_page(const SheetCell &cell, double printable_w, double printable_h, float page_w,
                     float page_h, std::uint32_t dpi_x, std::uint32_t dpi_y, print::Scaling scaling,
                     std::uint32_t custom_scale);

// Copies 1, the orientation, the duplex mode and grey scale written into the settings record.
platform::Bytes write_sheet_settings(const platform::Bytes &record, bool landscape,
                                     const print::PrintSettings &settings);

// The output file named by LUMORA_PRINT_TO_FILE (untrimmed), unless it is unset or blank.
std::optional<std::filesystem::path> print_to_file();

// Asks a running job to stop: the job aborts its document, so nothing is left in the queue. A
// job also stops when every sender of its stop channel is gone.
struct PrintStop {};

struct PrintJob {
    engine::EngineHandle engine;
    engine::Sender<PrintJobEvent> events;
    std::string title;
    std::vector<std::uint64_t> pages;
    PageSizes page_sizes;
    print::PrintSettings settings;
    engine::DocId doc = 0;
    platform::Printers *system = nullptr;
    // Looked at between pages; an invalid receiver never stops the job.
    mutable engine::Receiver<PrintStop> stop;
};

// The job's steps; sends Progress before each sheet and returns the number of sheets.
engine::Result<std::uint64_t> run_print_job(const PrintJob &job);

// The thread's body: run_print_job, then Done or Failed.
void print_worker_main(PrintJob job);

// Starts the detached thread "lumora-print" and returns the receiving end of its events. The
// printers must outlive the job.
engine::Receiver<PrintJobEvent> spawn_print_job(engine::EngineHandle engine, engine::DocId doc,
                                                std::string title, std::vector<std::uint64_t> pages,
                                                PageSizes page_sizes, print::PrintSettings settings,
                                                platform::Printers &system,
                                                engine::Receiver<PrintStop> stop = {});

} // namespace print
