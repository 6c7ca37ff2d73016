// The settings column of the print dialog: printer, properties, copies, pages, scaling, pages
// per sheet, orientation and duplex, edited in place on the dialog's working settings.
#pragma once

#include <cstdint>
#include <vector>

#include "host/events.hpp"
#include "host/theme.hpp"
#include "print_ui/dialog_state.hpp"

namespace print_ui {

// Values that came from storage or the environment brought into the controls' ranges:
// copies 1 to 999, the custom percentage 10 to 400.
void clamp_to_controls(print::PrintSettings &settings);

// Choosing a printer from the list: another one drops the settings record.
void choose_printer(print::PrintSettings &settings, const std::string &name);

// "Eigenschaften …": the printer's record and choices for our properties panel, or the error
// that goes into caps_error.
void open_properties(PrintDialogState &state);
// OK: the edited record becomes the settings record and the next frame queries again.
void accept_properties(PrintDialogState &state);

void print_settings_body(host::Frame &frame, const host::Palette &palette, PrintDialogState &state,
                         const PrintDocView &view, const std::vector<std::uint64_t> &pages);

} // namespace print_ui
