// The command table without a window: every row found by its id, no key bound twice, and the
// shortcut texts saying which key runs the command.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panels/command_table.hpp"

using panels::Command;

namespace {

// How a binding reads on a German keyboard, spelled here independently of the table.
std::string spelled(const panels::KeyBinding &b) {
    using K = host::Key;
    std::string key;
    // Letters and digits are worked out by distance from K::A and K::Num0, so the enum must keep
    // each run unbroken and in order: the key two past K::A reads "C". The minus is the
    // typographic sign U+2212, not the ASCII hyphen, and a shortcut text has to use the same
    // character to match. A bound key of any other kind reads "?", so give it a branch here before
    // a row binds it.
    if (b.key >= K::A && b.key <= K::Z)
        key = char('A' + (int(b.key) - int(K::A)));
    else if (b.key >= K::Num0 && b.key <= K::Num9)
        key = char('0' + (int(b.key) - int(K::Num0)));
    else if (b.key == K::Plus)
        key = "+";
    else if (b.key == K::Minus)
        key = "\u2212";
    else
        key = "?";
    // Ctrl is taken for granted in each binding and only shift is stored: S with shift reads
    // "Strg+Umschalt+S".
    return std::string("Strg+") + (b.shift ? "Umschalt+" : "") + key;
}

TEST(CommandTable, RowsKeysAndShortcutTexts) {
    const auto rows = panels::command_table();
    // These sets live across the whole loop, so a clash between two distant rows shows up at the
    // later one. Shift is part of the key, which lets Ctrl+S and Ctrl+Shift+S belong to different
    // commands.
    std::set<std::pair<host::Key, bool>> bound;
    std::set<Command> ids;
    std::set<int> key_orders;
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.label));
        // One row per id, in whatever order the rows come.
        EXPECT_TRUE(ids.insert(row.id).second) << "two rows for one id";
        // With the ids unique and each below the row count, they fill 0 to size - 1 without a gap,
        // whatever order the rows stand in.
        EXPECT_LT(std::size_t(row.id), rows.size());
        // Addresses are compared, so the lookup has to hand back the table's own row; an equal
        // copy would fail.
        EXPECT_EQ(&panels::command_row(row.id), &row);
        // The keyboard's order among the commands it takes is the rows' own.
        if (!row.keys.empty() && !row.canvas_key) {
            // Rows without keys, or with canvas_key set, are left out and may share a key_order
            // value.
            EXPECT_TRUE(key_orders.insert(row.key_order).second)
                << "key order shared: " << int(row.key_order);
        }
        EXPECT_FALSE(row.label.empty());
        for (const auto &b : row.keys)
            EXPECT_TRUE(bound.insert({b.key, b.shift}).second) << "bound twice: " << spelled(b);
        // Only the first binding is displayed, so reordering a row's keys changes the shortcut
        // text it needs. The empty case is split off because front() needs at least one element.
        if (row.keys.empty())
            EXPECT_TRUE(row.shortcut.empty());
        else
            EXPECT_EQ(row.shortcut, spelled(row.keys.front()));
    }
    // About has to stay the last enumerator: a command added behind it, with its row, makes the
    // table one longer than this sum, and a command without a row makes it shorter.
    EXPECT_EQ(rows.size(), std::size_t(Command::About) + 1);
}

// A menu's entries come in the order of the rows' places, not of the rows in the table.
TEST(CommandTable, MenuRowsInTheirPlacesOrder) {
    using panels::Menu;
    // The File rows stand here with places 40, 110, 30 and 90. Filtering without sorting would
    // give Speichern, Beenden, Öffnen, Drucken and fail. "Neu" names no menu and is expected under
    // Menu::None.
    const panels::CommandRow rows[] = {
        {.id = Command::Save, .menu = {Menu::File, 40}, .label = "Speichern"},
        {.id = Command::Undo, .menu = {Menu::Edit, 10}, .label = "Rückgängig"},
        {.id = Command::Quit, .menu = {Menu::File, 110}, .label = "Beenden"},
        {.id = Command::Open, .menu = {Menu::File, 30}, .label = "Öffnen"},
        {.id = Command::New, .label = "Neu"},
        {.id = Command::Print, .menu = {Menu::File, 90}, .label = "Drucken"},
    };
    struct Case {
        const char *name;
        Menu menu;
        std::vector<std::string_view> labels;
    };
    const Case cases[] = {
        {"Datei", Menu::File, {"Öffnen", "Speichern", "Drucken", "Beenden"}},
        {"Bearbeiten", Menu::Edit, {"Rückgängig"}},
        {"Seite, no row placed there", Menu::Page, {}},
        {"in no menu", Menu::None, {"Neu"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string_view> labels;
        for (const panels::CommandRow *row : panels::menu_rows(rows, c.menu))
            labels.push_back(row->label);
        EXPECT_EQ(labels, c.labels);
    }
}

// Two rows on one place of a menu would leave their order to the table's.
TEST(CommandTable, NoTwoRowsShareAMenuPlace) {
    // The menu is part of the key, so place 30 may be used once in each menu.
    std::map<std::pair<panels::Menu, int>, std::string_view> taken;
    for (const auto &row : panels::command_table()) {
        // Rows outside the menus have no place to defend, so equal order values among them are
        // fine.
        if (row.menu.menu == panels::Menu::None)
            continue;
        SCOPED_TRACE(std::string(row.label));
        // emplace leaves an existing entry alone, so on a clash `at` still holds the label of the
        // earlier row, while the trace names the current one.
        const auto [at, fresh] =
            taken.emplace(std::pair{row.menu.menu, int(row.menu.order)}, row.label);
        EXPECT_TRUE(fresh) << "place " << int(row.menu.order) << " also taken by " << at->second;
    }
}

TEST(CommandTable, ToolbarHoverTexts) {
    struct Case {
        Command command;
        const char *text;
    };
    // The texts are written out rather than built from the rows, so a changed hover text has to be
    // changed here too.
    const Case cases[] = {
        {Command::Open, "Öffnen (Strg+O)"},
        {Command::Save, "Speichern (Strg+S)"},
        {Command::Undo, "Rückgängig (Strg+Z)"},
        {Command::Redo, "Wiederholen (Strg+Y)"},
        {Command::ZoomOut, "Verkleinern"},
        {Command::ZoomIn, "Vergrößern"},
        {Command::FitWidth, "Seitenbreite (Strg+0)"},
        {Command::FitPage, "Ganze Seite"},
        {Command::ToggleLeft, "Seitenleiste ein/aus"},
        {Command::ToggleRight, "Eigenschaften ein/aus"},
        {Command::ToggleDark, "Design wechseln"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(panels::button_text(c.command), c.text);
    }
}

TEST(CommandTable, EnabledRules) {
    const panels::MenuSnapshot none{};
    // can_redo is left unset, which is what makes the redo case expect a disabled command while
    // undo is enabled.
    const panels::MenuSnapshot doc{.has_document = true, .can_undo = true, .page_count = 3};
    const panels::MenuSnapshot no_pages{.has_document = true, .no_pages = true};
    struct Case {
        const char *name;
        Command command;
        // After the snapshot come whether text is selected and how many pages are selected. With
        // page_count 3, deleting 2 leaves one page and is allowed; deleting 3 would leave none and
        // is refused.
        panels::CommandState state;
        bool enabled;
    };
    const Case cases[] = {
        {"open without a document", Command::Open, {none}, true},
        {"save needs a document", Command::Save, {none}, false},
        {"save with one", Command::Save, {doc}, true},
        {"undo follows the document", Command::Undo, {doc}, true},
        {"redo follows the document", Command::Redo, {doc}, false},
        {"copy needs selected text", Command::Copy, {doc, false}, false},
        {"copy with it", Command::Copy, {doc, true}, true},
        {"delete leaves a page", Command::DeletePages, {doc, false, 2}, true},
        {"delete of every page", Command::DeletePages, {doc, false, 3}, false},
        {"zoom without a document", Command::ZoomIn, {none}, true},
        {"default program without a document", Command::DefaultProgram, {none}, true},
        {"tools need a document", Command::Watermark, {none}, false},
        // A document without a readable page: the page commands have nothing to act on, the
        // document ones still work.
        {"print needs a page", Command::Print, {no_pages}, false},
        {"rotating needs a page", Command::RotateRight, {no_pages}, false},
        {"inserting after the current page needs one", Command::InsertBlank, {no_pages}, false},
        {"watermark needs a page", Command::Watermark, {no_pages}, false},
        {"delete needs a page", Command::DeletePages, {no_pages, false, 0}, false},
        {"save without pages", Command::Save, {no_pages}, true},
        {"append without pages", Command::Append, {no_pages}, true},
        {"repair without pages", Command::Repair, {no_pages}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panels::command_enabled(c.command, c.state), c.enabled);
    }
}

} // namespace
