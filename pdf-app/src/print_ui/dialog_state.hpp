// Everything the print dialog keeps between two frames, how it starts (the stored settings, the
// installed printers, LUMORA_PRINTER and LUMORA_PRINT_OPTS), and the per-frame rules that do not
// draw: the capability refresh, the page list, the texts of the capability line and summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine_command.hpp"
#include "host/texture.hpp"
#include "platform/system_printers.hpp"
#include "print/printers.hpp"
#include "print/settings.hpp"

namespace print_ui {

// The working copy of "Eigenschaften …": the printer's settings record with the values the
// printer offers, edited in our own popup until OK or "Abbrechen".
struct PropertiesEdit {
    platform::PrinterRecord record;
    platform::PrinterChoices choices;
    bool opened = false; // the popup has been asked to open
};

struct PrintDialogState {
    std::optional<std::pair<std::uint64_t, engine::ReplyReceiver<engine::PageBitmap>>>
        pending_preview;
    print::PrintSettings settings;
    std::vector<print::PrinterEntry> printers;
    std::string caps_key;
    std::optional<print::PrinterMetrics> metrics;
    std::optional<std::string> caps_error;
    std::map<std::uint64_t, host::Texture> previews;
    std::uint64_t sheet_index = 0;
    // The printers the state was built from; they outlive every dialog.
    platform::Printers *system = nullptr;
    std::optional<PropertiesEdit> properties;
    // The printer search of a dialog that opened before the print service answered; the
    // dialog shows "Drucker werden gesucht …" until poll_printer_search takes the answer.
    std::optional<engine::Receiver<engine::Result<std::vector<print::PrinterEntry>>>> search;
    // The capability query for `caps_key` that has not answered yet.
    std::optional<engine::Receiver<engine::Result<print::PrinterMetrics>>> caps_pending;
};

// What the dialog is told about the active document, fresh every frame.
struct PrintDocView {
    std::optional<engine::DocId> doc;
    std::vector<std::pair<float, float>> page_sizes;
    const engine::EngineHandle *engine = nullptr;
    std::uint64_t current_page = 0;
    std::uintptr_t window = 0;
};

// The printers, the environment's printer and options, and an installed printer chosen.
PrintDialogState init_print_dialog(print::PrintSettings settings, platform::Printers &system);

// The same, with the printer list asked for on a thread of its own: the state waits for it
// (`search`) until poll_printer_search has the answer.
PrintDialogState begin_print_dialog(print::PrintSettings settings, platform::Printers &system);

struct PrinterSearch {
    enum class Status { Searching, Ready, NoPrinter, Failed };
    Status status = Status::Searching;
    std::string error; // Failed: why, e.g. "Druckdienst nicht erreichbar"
};

// Takes the search's answer if it comes within `wait`; Ready fills the printers and chooses
// one as init_print_dialog does. Without a search under way: Ready.
PrinterSearch poll_printer_search(PrintDialogState &state, std::chrono::milliseconds wait);

// Reads LUMORA_PRINT_OPTS-style text ("copies=3,duplex=long") into the settings.
void apply_print_opts(print::PrintSettings &settings, std::string_view text);

// "{printer}#{checksum}": the capability query runs again whenever it changes.
std::string capability_key(const print::PrintSettings &settings);

// Queries the printer's facts when the key changed, on a thread of its own, and waits for the
// answer only briefly; a later frame collects an answer that came late. True when a query ran.
bool refresh_capabilities(PrintDialogState &state);

// The pages the settings select, 0-based.
std::vector<std::uint64_t> selected_pages(const print::PrintSettings &settings,
                                          std::uint64_t page_count, std::uint64_t current_page);

// "A4 · 210 × 297 mm · 600 dpi · Farbe · Duplex".
std::string capability_line(const print::PrinterMetrics &m);

// "5 Seiten · 9 Blatt (3 Kopien)".
std::string sheet_summary(std::size_t pages, std::size_t sheets, std::uint32_t copies);

} // namespace print_ui
