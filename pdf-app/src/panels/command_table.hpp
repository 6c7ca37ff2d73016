// The program's commands, one row each: its place in the menus, label, icon, shortcut text, key
// binding and the rule that enables it. The menu bar, the toolbar, the context menus, the keyboard
// and the shortcut list all read these rows, so a label or a shortcut is written once; the action
// of each command is in app/command_actions.cpp, keyed by the same id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/keys.hpp"

namespace panels {

// The rows may come in any order: every reader finds a row by its id.
enum class Command : std::uint8_t {
    Open,
    SaveAs,
    Save,
    Close,
    Undo,
    Redo,
    Find,
    Print,
    ZoomIn,
    ZoomOut,
    FitWidth,
    ActualSize,
    Copy,
    New,
    FromImages,
    ExportImage,
    Extract,
    Append,
    Quit,
    OcrPage,
    OcrAll,
    RotateLeft,
    RotateRight,
    InsertBlank,
    InsertFromFile,
    Dissolve,
    MovePages,
    DeletePages,
    FitPage,
    ToggleLeft,
    ToggleRight,
    ToggleDark,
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
    DefaultProgram,
    Updates,
    ShortcutHelp,
    About,
};

// The document state the enabled rules read, taken once per frame before the bar is drawn.
struct MenuSnapshot {
    bool has_document = false;
    bool can_undo = false;
    bool can_redo = false;
    std::size_t page_count = 0;
    std::size_t current_page = 0;
    // The active document opened without a single readable page: nothing to act on.
    bool no_pages = false;
    bool operator==(const MenuSnapshot &) const = default;
};

struct CommandState {
    MenuSnapshot snap;
    bool has_selection_text = false;
    std::size_t targets = 0; // the pages the page commands act on
};

enum class Enabled : std::uint8_t {
    Always,
    Document,      // a document is open
    CanUndo,       // the active document has a step to undo
    CanRedo,       // ... or to redo
    SelectionText, // the active document has selected text
    PagesLeft,     // a document is open and not every page is a target
    Pages,         // a document is open and has a page to act on
};

// Ctrl and the key; with `shift`, Shift too. A binding without Shift leaves a press with Shift to
// the command that binds the same key with Shift.
struct KeyBinding {
    host::Key key;
    bool shift = false;
};

// The menus of the bar that hold commands, left to right. "Werkzeuge" is not among them: its
// entries are the tools, and the bar reads a choice there as a tool.
enum class Menu : std::uint8_t {
    None, // reached from the toolbar, the keyboard or a context menu only
    File, // "Datei"
    Edit, // "Bearbeiten"
    Page, // "Seite"
    View, // "Ansicht"
    Extras,
    Help, // "Hilfe"
};

// Where a command's entry goes: its menu and its place there, lowest first. The numbers leave
// gaps, so that an entry goes between two others without moving them; no two rows of one menu
// share a number.
struct MenuPlace {
    Menu menu = Menu::None;
    std::uint8_t order = 0;
    bool after_separator = false;
};

struct CommandRow {
    Command id;
    MenuPlace menu = {};
    std::string_view label; // as the menu shows it; " …" when a dialog follows
    std::string_view icon;  // a glyph of the icon font, or empty
    std::string_view shortcut;
    std::vector<KeyBinding> keys; // the first is the one `shortcut` names
    // Where the keyboard takes this command among those pressed in the same frame, lowest first;
    // also the order in which they then run. Each command with keys has its own.
    std::uint8_t key_order = 0;
    Enabled enabled = Enabled::Always;
    bool menu_hint = true;        // the menu entry shows the shortcut
    bool button_hint = false;     // the toolbar's hover text shows it
    bool canvas_key = false;      // the canvas takes the key: it holds what the command acts on
    std::string_view button = {}; // the toolbar's name for it, when not the label
    std::string_view tooltip = {};
};

// Every row, one for each `Command`.
std::span<const CommandRow> command_table();
const CommandRow &command_row(Command command);
// The rows of `rows` placed in `menu`, in the order of their places, whatever their order in
// `rows`.
std::vector<const CommandRow *> menu_rows(std::span<const CommandRow> rows, Menu menu);

bool command_enabled(Command command, const CommandState &state);

// The toolbar's hover text: its name for the command without the dots, and the shortcut in
// brackets where the row says so ("Öffnen (Strg+O)").
std::string button_text(Command command);

} // namespace panels
