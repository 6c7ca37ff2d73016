// The menu bar of the main window and its seven menus. Each menu is a table of entries built
// from the frame's snapshot and the command table (pure, tested without a window); the bar draws
// it and hands the chosen entry's command to app::run_command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/theme.hpp"
#include "panels/commands.hpp"

namespace host {
struct Frame;
}

namespace app {
struct App;
struct DocumentTab;
} // namespace app

namespace canvas {
enum class Tool : std::uint8_t;
}

namespace panels {

// `has_document` follows the number of tabs alone; the other four come from the active tab, or
// are false, false, 0, 0 when the active index names no tab.
MenuSnapshot take_menu_snapshot(const app::App &app);

// One entry's text: the icon glyph, two blanks and the label; with a shortcut, ten blanks and the
// shortcut after the label. An empty glyph gives the label alone.
std::string entry_text(std::string_view glyph, std::string_view label,
                       std::string_view shortcut = {});

struct MenuEntry {
    enum class Kind { Button, Separator, Submenu, Checkbox, Label };
    Kind kind = Kind::Button;
    int id = -1; // the menu's own item number
    std::string text;
    bool enabled = true;
    bool selected = false; // drawn in the selected look (the current tool)
    bool checked = false;  // the state a check box shows
    std::optional<app::Rgba> color;
    std::string tooltip;
};

// An entry for a command of the table: its icon, label (and `suffix`), the shortcut where the
// row shows it in the menu, enabled by the row's rule; its id is the command's value.
MenuEntry command_entry(Command command, const CommandState &state, std::string_view suffix = {});
// A check box for a command that flips a setting, showing the label alone.
MenuEntry command_check(Command command, bool checked);

// ---- "Datei", with the recent-files sub-menu (id -1).
std::vector<MenuEntry> file_menu_entries(const MenuSnapshot &snap);

// The recent-files sub-menu: one entry per path of `recent` (its file name), hover text the
// whole path; "Leer" in the weak text colour when the list is empty.
std::vector<MenuEntry> recent_menu_entries(std::span<const std::filesystem::path> recent,
                                           app::Rgba weak_text);
// Opens the chosen recent file, or, when it is gone, says "Datei nicht mehr vorhanden" and
// drops it from the list.
void open_recent(app::App &app, const std::filesystem::path &path);

// ---- "Bearbeiten"
std::vector<MenuEntry> edit_menu_entries(const MenuSnapshot &snap, bool has_selection_text);

// ---- "Seite"
// The pages the rotate and delete entries act on: the selected pages in ascending order, or the
// current page alone; none without an active tab.
std::vector<std::uint64_t> page_menu_targets(const app::DocumentTab *active);
std::vector<MenuEntry> page_menu_entries(const MenuSnapshot &snap, std::size_t target_count,
                                         app::Rgba danger);

// ---- "Ansicht"
std::vector<MenuEntry> view_menu_entries(bool show_left, bool show_right, bool dark);

// ---- "Werkzeuge": ids are the tools' values.
std::vector<MenuEntry> tools_menu_entries(canvas::Tool current);
void tools_menu_act(app::App &app, canvas::Tool tool);

// ---- "Extras"
std::vector<MenuEntry> extras_menu_entries(bool has_document);

// ---- "Hilfe"
std::vector<MenuEntry> help_menu_entries();

// Draws a table inside the open menu; returns the id of the entry chosen in this frame (a button
// clicked or a check box toggled). `submenu` draws the content of a sub-menu entry while open.
std::optional<int> draw_menu_entries(std::span<const MenuEntry> entries,
                                     const std::function<void(const MenuEntry &)> &submenu = {});

void recent_files_menu(app::App &app, app::Rgba weak_text);
void tools_menu(app::App &app);

// The seven menu buttons, left to right, in the open menu bar; the chosen entry's command is
// carried out at once.
void menu_bar_items(app::App &app, host::Frame &frame, const MenuSnapshot &snap,
                    const app::Palette &palette);
// The content of the top panel "menu": takes the snapshot and draws the bar. Runs after the
// frame has laid out that panel and appends to it.
void menu_panel(app::App &app, host::Frame &frame);

// Where the last drawn entries lay on the screen, keyed by their text; filled only while a test
// has set it, so that a window-less test can point at an entry.
struct EntryRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
using EntryRects = std::vector<std::pair<std::string, EntryRect>>;
void set_entry_rect_sink(EntryRects *sink);
// Records the last ImGui item under `text` when a sink is set.
void record_entry_rect(std::string_view text);

} // namespace panels
