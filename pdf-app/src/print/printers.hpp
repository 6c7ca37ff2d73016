// Printer access: the installed printers in the order the dialog lists them, a printer's
// settings record, and its device facts (paper, margins, resolution, colour, duplex).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel.hpp"
#include "engine/error.hpp"
#include "platform/job.hpp"
#include "platform/system_printers.hpp"

namespace print {

struct PrinterEntry {
    std::string name;
    bool is_default = false;
    bool operator==(const PrinterEntry &) const = default;
};

struct PrinterMetrics {
    std::string form_name;
    float paper_width_mm = 0, paper_height_mm = 0;
    float offset_x_mm = 0, offset_y_mm = 0;
    float printable_width_mm = 0, printable_height_mm = 0;
    std::uint32_t dpi_x = 1, dpi_y = 1;
    bool landscape = false;
    bool color = false;
    bool duplex = false;
    bool operator==(const PrinterMetrics &) const = default;
};

// Stable order: the default printer first, then by the Unicode lower-case names compared
// bytewise (a prefix first); names equal after lower-casing keep the system's order.
void printer_order(std::vector<PrinterEntry> &printers);

// The system's printers with names that are valid UTF-8 and not empty, in printer_order.
std::vector<PrinterEntry> list_printers(platform::Printers &system);

// The same list, or why the print service gave none ("Druckdienst nicht erreichbar", or that it
// does not answer).
engine::Result<std::vector<PrinterEntry>> search_printers(platform::Printers &system);

// Runs one printer query on a detached thread "lumora-printers", so that a print server that
// never answers holds that thread and not the window's; the receiver gets the one answer, or
// finds the channel closed when the thread could not start.
template <class T> engine::Receiver<T> ask_off_thread(std::function<T()> query) {
    auto [tx, rx] = engine::make_waking_channel<T>();
    platform::start_named_thread(
        "lumora-printers",
        [tx = std::move(tx), query = std::move(query)]() mutable { tx.send(query()); });
    return std::move(rx);
}

// How long the window's thread waits for a printer query before it draws the frame without
// the answer; a print service that works answers well within it.
inline constexpr std::chrono::milliseconds kQuickAnswer{300};

// The answer if it comes within `limit`: a value, nothing yet, or closed.
template <class T>
engine::TryRecv<T> wait_briefly(engine::Receiver<T> &rx, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto r = rx.try_recv();
        if (r.status != engine::RecvStatus::Empty || std::chrono::steady_clock::now() >= until)
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Device facts from what the device reports and the record it was made with.
PrinterMetrics printer_metrics(const platform::DeviceCaps &caps, const platform::Bytes &record);

// Opens the printer, takes its settings record (`record` over its defaults) and reads the facts.
engine::Result<PrinterMetrics> query_printer_metrics(platform::Printers &system,
                                                     const std::string &name,
                                                     const std::optional<platform::Bytes> &record);

// What the record asks for: a landscape sheet, a colour mode other than monochrome, a duplex mode.
bool record_landscape(const platform::PrinterRecord &record);

} // namespace print
