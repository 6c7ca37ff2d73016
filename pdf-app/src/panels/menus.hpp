// The menu bar of the main window and its seven menus. Each menu is a table of entries built
// from the frame's snapshot and the command table (pure, tested without a window); the bar draws
// it from what the application shows it and hands back what the user chose, which the
// application carries out (app::run_command for the commands).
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

#include "canvas/tools.hpp"
#include "host/theme.hpp"
#include "panels/command_table.hpp"

namespace panels {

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
    std::optional<host::Rgba> color;
    std::string tooltip;
};

// An entry for a command of the table: its icon, label (and `suffix`), the shortcut where the
// row shows it in the menu, enabled by the row's rule; its id is the command's value.
MenuEntry command_entry(Command command, const CommandState &state, std::string_view suffix = {});
// A check box for a command that flips a setting, showing the label alone.
MenuEntry command_check(Command command, bool checked);

// The command entries of `menu`: one for each row placed there, in the order of the places, with a
// separator before those whose place asks for one. `entry` makes each command's entry; a menu
// whose entries need nothing beyond the row passes its state for command_entry.
std::vector<MenuEntry> menu_command_entries(Menu menu,
                                            const std::function<MenuEntry(Command)> &entry);
std::vector<MenuEntry> menu_command_entries(Menu menu, const CommandState &state);

// ---- "Datei", with the recent-files sub-menu (id -1).
std::vector<MenuEntry> file_menu_entries(const MenuSnapshot &snap);

// The recent-files sub-menu: one entry per path of `recent` (its file name), hover text the
// whole path; "Leer" in the weak text colour when the list is empty.
std::vector<MenuEntry> recent_menu_entries(std::span<const std::filesystem::path> recent,
                                           host::Rgba weak_text);

// ---- "Bearbeiten"
std::vector<MenuEntry> edit_menu_entries(const MenuSnapshot &snap, bool has_selection_text);

// ---- "Seite"
// `target_count`: how many pages the rotate and delete entries act on.
std::vector<MenuEntry> page_menu_entries(const MenuSnapshot &snap, std::size_t target_count,
                                         host::Rgba danger);

// ---- "Ansicht"
std::vector<MenuEntry> view_menu_entries(bool show_left, bool show_right, bool dark);

// ---- "Werkzeuge": ids are the tools' values.
std::vector<MenuEntry> tools_menu_entries(canvas::Tool current);

// ---- "Extras"
std::vector<MenuEntry> extras_menu_entries(const MenuSnapshot &snap);

// ---- "Hilfe"
std::vector<MenuEntry> help_menu_entries();

// Draws a table inside the open menu; returns the id of the entry chosen in this frame (a button
// clicked or a check box toggled). `submenu` draws the content of a sub-menu entry while open.
std::optional<int> draw_menu_entries(std::span<const MenuEntry> entries,
                                     const std::function<void(const MenuEntry &)> &submenu = {});

// What the menu bar shows, taken by the application before the bar is drawn.
struct MenuBarView {
    MenuSnapshot snap;
    // Asked only while "Bearbeiten" is open.
    std::function<bool()> has_selection_text;
    std::size_t page_targets = 0; // the pages "Seite" acts on
    bool show_left = false;
    bool show_right = false;
    bool dark = false;
    canvas::Tool tool = canvas::Tool::Select;
    std::span<const std::filesystem::path> recent;
};

// What was chosen in the bar in this frame: a command, a tool or a recent file.
struct MenuChoice {
    std::optional<Command> command;
    std::optional<canvas::Tool> tool;
    std::optional<std::filesystem::path> recent;
};

// The seven menu buttons, left to right, in the open menu bar.
MenuChoice menu_bar_items(const MenuBarView &view, const host::Palette &palette);
// The content of the top panel "menu": draws the bar. Runs after the frame has laid out that
// panel and appends to it.
MenuChoice menu_panel(const MenuBarView &view, const host::Palette &palette);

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
