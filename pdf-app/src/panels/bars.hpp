// The toolbar, the document tab bar and the status bar: the contents of the "toolbar", "tabs"
// and "status" panels. Each draws what the application shows it and hands back what the user
// chose, which the application carries out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "canvas/tools.hpp"
#include "canvas/view.hpp"
#include "engine/types.hpp"
#include "host/theme.hpp"
#include "panels/command_table.hpp"

namespace panels {

// What the toolbar shows.
struct ToolbarView {
    MenuSnapshot snap;
    canvas::Tool tool = canvas::Tool::Select;
    float zoom = 1.0f; // the active tab's, else 1
    bool show_left = false;
    bool show_right = false;
    bool dark = false;
};

// A click in the toolbar: a command, a tool or a zoom preset (manual zoom from then on).
struct ToolbarChoice {
    std::optional<Command> command;
    std::optional<canvas::Tool> tool;
    std::optional<float> zoom;
};

// The items of `toolbar_items()`, left to right: open, save, undo, redo, the tools and the view
// group at the right end.
ToolbarChoice toolbar_panel(const ToolbarView &view);

// The tab bar's requests of one frame: the open button, the activation and the close.
struct TabBarChoice {
    bool open = false;
    std::optional<std::size_t> activate;
    std::optional<std::size_t> close;
};

// One tab per title and the open button.
TabBarChoice tabs_panel(std::span<const std::string> titles, std::size_t active,
                        const host::Palette &pal);

// What the status bar shows of the active tab.
struct StatusTab {
    const engine::DocSummary &summary;
    const canvas::TabView &view;
    const std::optional<std::string> &last_action;
};

// Page field, page count, page buttons, zoom, tool hint and the document's details; "Kein
// Dokument geöffnet" without an active tab. `page_input` is the page field's text. Returns the
// page to go to when the field or a page button asks for one.
std::optional<std::size_t> status_panel(const StatusTab *tab, canvas::Tool tool,
                                        std::string &page_input, const host::Palette &pal);

// Whether the page-number field holds the keyboard focus.
bool page_input_has_focus();

} // namespace panels
