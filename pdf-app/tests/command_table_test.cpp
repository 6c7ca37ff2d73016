// The command table without a window: every row found by its id, no key bound twice, and the
// shortcut texts saying which key runs the command.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "panels/command_table.hpp"

using panels::Command;

namespace {

// How a binding reads on a German keyboard, spelled here independently of the table.
std::string spelled(const panels::KeyBinding &b) {
    using K = host::Key;
    std::string key;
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
    return std::string("Strg+") + (b.shift ? "Umschalt+" : "") + key;
}

TEST(CommandTable, RowsKeysAndShortcutTexts) {
    const auto rows = panels::command_table();
    std::set<std::pair<host::Key, bool>> bound;
    std::set<Command> ids;
    std::set<int> key_orders;
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.label));
        // One row per id, in whatever order the rows come.
        EXPECT_TRUE(ids.insert(row.id).second) << "two rows for one id";
        EXPECT_LT(std::size_t(row.id), rows.size());
        EXPECT_EQ(&panels::command_row(row.id), &row);
        // The keyboard's order among the commands it takes is the rows' own.
        if (!row.keys.empty() && !row.canvas_key) {
            EXPECT_TRUE(key_orders.insert(row.key_order).second)
                << "key order shared: " << int(row.key_order);
        }
        EXPECT_FALSE(row.label.empty());
        for (const auto &b : row.keys)
            EXPECT_TRUE(bound.insert({b.key, b.shift}).second) << "bound twice: " << spelled(b);
        if (row.keys.empty())
            EXPECT_TRUE(row.shortcut.empty());
        else
            EXPECT_EQ(row.shortcut, spelled(row.keys.front()));
    }
    EXPECT_EQ(rows.size(), std::size_t(Command::About) + 1);
}

TEST(CommandTable, ToolbarHoverTexts) {
    struct Case {
        Command command;
        const char *text;
    };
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
    const panels::MenuSnapshot doc{true, true, false, 3, 0};
    const panels::MenuSnapshot no_pages{.has_document = true, .no_pages = true};
    struct Case {
        const char *name;
        Command command;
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
