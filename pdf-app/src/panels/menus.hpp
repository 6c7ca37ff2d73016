// The menu bar of the main window and its seven menus. Each menu is a table of entries built
// from the frame's snapshot (pure, tested without a window) and a drawing step that shows the
// table and carries out the chosen entry on the application object.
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

// The document state the menus read, taken once per frame before the bar is drawn.
struct MenuSnapshot {
    bool has_document = false;
    bool can_undo = false;
    bool can_redo = false;
    std::size_t page_count = 0;
    std::size_t current_page = 0;
    bool operator==(const MenuSnapshot &) const = default;
};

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

// ---- "Datei"
enum class FileItem {
    New,
    FromImages,
    Open,
    Recent,
    Save,
    SaveAs,
    ExportImage,
    Extract,
    Append,
    Print,
    Close,
    Quit
};
std::vector<MenuEntry> file_menu_entries(const MenuSnapshot &snap);
void file_menu_act(app::App &app, host::Frame &frame, FileItem item, const MenuSnapshot &snap);

// The recent-files sub-menu: one entry per path of `recent` (its file name), hover text the
// whole path; "Leer" in the weak text colour when the list is empty.
std::vector<MenuEntry> recent_menu_entries(std::span<const std::filesystem::path> recent,
                                           app::Rgba weak_text);
// Opens the chosen recent file, or, when it is gone, says "Datei nicht mehr vorhanden" and
// drops it from the list.
void open_recent(app::App &app, const std::filesystem::path &path);

// ---- "Bearbeiten"
enum class EditItem { Undo, Redo, Copy, OcrPage, OcrAll, Find };
std::vector<MenuEntry> edit_menu_entries(const MenuSnapshot &snap, bool has_selection_text);
void edit_menu_act(app::App &app, EditItem item, const MenuSnapshot &snap);

// ---- "Seite"
enum class PageItem {
    RotateLeft,
    RotateRight,
    InsertBlank,
    InsertFromFile,
    Dissolve,
    Move,
    Delete
};
// The pages the rotate and delete entries act on: the selected pages in ascending order, or the
// current page alone; none without an active tab.
std::vector<std::uint64_t> page_menu_targets(const app::DocumentTab *active);
std::vector<MenuEntry> page_menu_entries(const MenuSnapshot &snap, std::size_t target_count,
                                         app::Rgba danger);
void page_menu_act(app::App &app, PageItem item, const MenuSnapshot &snap,
                   const std::vector<std::uint64_t> &targets);

// ---- "Ansicht"
enum class ViewItem { ZoomIn, ZoomOut, FitWidth, FitPage, ActualSize, ShowLeft, ShowRight, Dark };
std::vector<MenuEntry> view_menu_entries(bool show_left, bool show_right, bool dark);
void view_menu_act(app::App &app, ViewItem item);

// ---- "Werkzeuge": ids are the tools' values.
std::vector<MenuEntry> tools_menu_entries(canvas::Tool current);
void tools_menu_act(app::App &app, canvas::Tool tool);

// ---- "Extras"
enum class ExtrasItem {
    Watermark,
    PageNumbers,
    QrCode,
    Split,
    Crop,
    Resize,
    ExtractImages,
    Compress,
    Repair,
    Encrypt,
    RemovePassword,
    RemoveMetadata,
    DefaultProgram
};
std::vector<MenuEntry> extras_menu_entries(bool has_document);
void extras_menu_act(app::App &app, ExtrasItem item);

// ---- "Hilfe"
enum class HelpItem { Updates, Shortcuts, About };
std::vector<MenuEntry> help_menu_entries();
void help_menu_act(app::App &app, HelpItem item);

// Draws a table inside the open menu; returns the id of the entry chosen in this frame (a button
// clicked or a check box toggled). `submenu` draws the content of a sub-menu entry while open.
std::optional<int> draw_menu_entries(std::span<const MenuEntry> entries,
                                     const std::function<void(const MenuEntry &)> &submenu = {});

// The seven menus' content functions, run while their menu is open.
void file_menu(app::App &app, host::Frame &frame, const app::Palette &palette,
               const MenuSnapshot &snap);
void recent_files_menu(app::App &app, app::Rgba weak_text);
void edit_menu(app::App &app, const MenuSnapshot &snap);
void page_menu(app::App &app, const MenuSnapshot &snap, app::Rgba danger);
void view_menu(app::App &app);
void tools_menu(app::App &app);
void extras_menu(app::App &app, bool has_document);
void help_menu(app::App &app);

// The seven menu buttons, left to right, in the open menu bar.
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
