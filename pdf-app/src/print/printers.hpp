// Printer access: the installed printers in the order the dialog lists them, a printer's
// settings record, and its device facts (paper, margins, resolution, colour, duplex).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/error.hpp"
#include "platform/printers.hpp"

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

// Device facts from what the device reports and the record it was made with.
PrinterMetrics printer_metrics(const platform::DeviceCaps &caps, const platform::Bytes &record);

// Opens the printer, takes its settings record (`record` over its defaults) and reads the facts.
engine::Result<PrinterMetrics> query_printer_metrics(platform::Printers &system,
                                                     const std::string &name,
                                                     const std::optional<platform::Bytes> &record);

// What the record asks for: a landscape sheet, a colour mode other than monochrome, a duplex mode.
bool record_landscape(const platform::PrinterRecord &record);

} // namespace print
