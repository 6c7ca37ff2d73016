// The menu bar, the toolbar, the tab bar and the status bar fed from the application: each panel
// is shown what it draws and hands back what the user chose, which is carried out here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "canvas/tools.hpp"

namespace host {
struct Frame;
}

namespace app {

struct App;
struct DocumentTab;

// The content of the top panel "menu"; the chosen entry is carried out at once.
void menu_panel(App &app, host::Frame &frame);
// A click in the toolbar is carried out after the row.
void toolbar_panel(App &app, host::Frame &frame);
// Activation and close are carried out after the row, activation first.
void tabs_panel(App &app);
void status_panel(App &app);

// The tab bar's two requests of one frame: the activation first, then the close (which asks
// first when the tab has unsaved changes).
void carry_out_tab_requests(App &app, std::optional<std::size_t> activate,
                            std::optional<std::size_t> close);

// Opens the chosen recent file, or, when it is gone, says "Datei nicht mehr vorhanden" and
// drops it from the list.
void open_recent(App &app, const std::filesystem::path &path);
// The tool chosen in "Werkzeuge" becomes the current tool.
void tools_menu_act(App &app, canvas::Tool tool);

// The tab's title in the tab bar: its name, and " •" while it has unsaved changes.
std::string tab_title(const DocumentTab &tab);

} // namespace app
