// The toolbar, the document tab bar and the status bar: the contents of the "toolbar", "tabs"
// and "status" panels.
#pragma once

#include <cstddef>
#include <optional>

namespace app {
struct App;
}

namespace host {
struct Frame;
}

namespace panels {

// Open, save, undo, redo, the sixteen tools and the view group; a click is carried out after
// the row.
void toolbar_panel(app::App &app, host::Frame &frame);
// One tab per document and the open button; activation and close are carried out after the
// row, activation first.
void tabs_panel(app::App &app);
// Page field, page count, page buttons, zoom, tool hint and the document's details; "Kein
// Dokument geöffnet" without an active tab.
void status_panel(app::App &app);

// The tab bar's two requests of one frame: the activation first, then the close (which asks
// first when the tab has unsaved changes).
void carry_out_tab_requests(app::App &app, std::optional<std::size_t> activate,
                            std::optional<std::size_t> close);

// Whether the page-number field holds the keyboard focus.
bool page_input_has_focus();

} // namespace panels
