// The print dialog inside the main window's modal window: every frame it keeps the printer's
// facts current, collects an arrived preview thumbnail, draws the title, the settings column,
// the sheet preview and the buttons, and says what the user decided.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "host/events.hpp"
#include "host/texture.hpp"
#include "host/theme.hpp"
#include "print/settings.hpp"
#include "print/sheet_plan.hpp"
#include "print_ui/dialog_state.hpp"

namespace print_ui {

struct PrintDialogOutcome {
    struct None {};
    struct Cancel {};
    struct Start {
        print::PrintSettings settings;
        std::vector<std::uint64_t> pages;
    };
    std::variant<None, Cancel, Start> kind;
};

// One frame of the dialog.
PrintDialogOutcome show_print_dialog(host::Frame &frame, const host::Palette &palette,
                                     PrintDialogState &state, const PrintDocView &view,
                                     host::TextureStore &textures);

// Takes a thumbnail reply that has arrived into the previews; true while one is still awaited.
bool collect_preview(PrintDialogState &state, host::TextureStore &textures);

// What the button row's input means this frame: Escape and "Abbrechen" beat a start.
PrintDialogOutcome button_outcome(bool enabled, bool print_clicked, bool ctrl_enter,
                                  bool cancel_clicked, bool escape,
                                  const print::PrintSettings &settings,
                                  const std::vector<std::uint64_t> &pages);

// Enter pressed with Ctrl held in this frame's input.
bool ctrl_enter_pressed(const host::Frame &frame);

// 10 px of space, the heading small and muted, 2 px of space.
void section_heading(const host::Palette &palette, std::string_view text);

} // namespace print_ui
