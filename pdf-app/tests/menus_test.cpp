// The menus' entry tables and actions, without a window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "app/app.hpp"
#include "app/bar_actions.hpp"
#include "app/command_actions.hpp"
#include "host/theme.hpp"
#include "panels/menus.hpp"
#include "platform/launch.hpp"
#include "support/app_probe.hpp"
#include "support/fake_engine.hpp"
#include "support/scripted_dialogs.hpp"

using engine::EngineCommand;
using panels::MenuEntry;
using panels::MenuSnapshot;

namespace {

using test::toast_texts;

// An entry's label without its icon and its shortcut ("Speichern", not "<icon>  Speichern Strg+S"):
// the first part between runs of blanks that is not an icon (one glyph of the private use area).
std::string label_of(const MenuEntry &e) {
    // The loop goes over runs of text parted by two or more blanks. For a closing entry "<icon>
    // Schließen          Strg+W" the first turn yields the icon, the second yields "Schließen",
    // and the shortcut is never reached.
    const std::string &t = e.text;
    for (std::size_t at = 0; at < t.size();) {
        const std::size_t start = t.find_first_not_of(' ', at);
        // Single blanks stay inside a label, as in "Seitenzahlen …" or "Speichern unter …", since
        // only a double blank ends a part. When none follows, find gives npos, and the min clamps
        // it to the text's length, so substr gets a real length and at can end the loop.
        if (start == std::string::npos)
            break;
        const std::size_t end = std::min(t.find("  ", start), t.size());
        const std::string part = t.substr(start, end - start);
        // A private use glyph such as U+E248 takes three UTF-8 bytes and starts with 0xEE. An
        // umlaut starts with 0xC3 and the ellipsis with 0xE2, so labels stay below the limit. The
        // cast matters because char may be signed, which would make these bytes negative. part[0]
        // exists because start points at a character that is not blank.
        const bool icon = part.size() <= 4 && static_cast<unsigned char>(part[0]) >= 0xEE;
        if (!icon)
            return part;
        // end lies past start, so each turn moves forward and the loop ends.
        at = end;
    }
    // A text that is empty, all blanks or just an icon has no label.
    return {};
}

// The labels of the entries drawn disabled, in the menu's order.
std::vector<std::string> disabled_labels(const std::vector<MenuEntry> &entries) {
    // Separators are left out, as they carry no label to compare. Sub-menus count, so a greyed
    // "Zuletzt geöffnet" would show up as an unexpected label.
    std::vector<std::string> out;
    for (const auto &e : entries)
        if (e.kind != MenuEntry::Kind::Separator && !e.enabled)
            out.push_back(label_of(e));
    return out;
}

// The search is for a part of the whole text, icon and shortcut included, and the first hit wins,
// so the label must be distinct enough for its menu. The result points into the given vector and
// is valid only while that vector lives; it is null when nothing matches.
const MenuEntry *find_entry(const std::vector<MenuEntry> &entries, std::string_view label) {
    for (const auto &e : entries)
        if (e.text.find(label) != std::string::npos)
            return &e;
    return nullptr;
}

// The app is declared after the engine, textures and dialogs it points to. Members are destroyed
// in reverse order, so it goes first and its pointers stay valid to its end.
struct Fixture {
    test::FakeEngine fake;
    test::FakeTextures textures;
    test::ScriptedDialogs file_dialogs;
    app::App app;
    std::mutex mutex;
    std::vector<engine::EditCommand> edits;
    std::optional<std::string> edit_error;

    Fixture() {
        app.engine = fake.handle();
        app.texture_store = &textures;
        app.file_dialogs = &file_dialogs;
    }
    // Answers every edit with a summary of `pages` pages marked modified, or with edit_error.
    void answer_edits(std::uint64_t pages = 6) {
        // The handler captures this, so the fixture must stay in place while the engine can call
        // it. It reads edit_error as each edit comes in, under the lock. Commands other than edits
        // get no answer here.
        fake.respond([this, pages](EngineCommand &c) {
            std::lock_guard lock(mutex);
            if (auto *e = test::as<EngineCommand::Edit>(c)) {
                // The edit is recorded before the outcome is chosen, so a refused edit counts in
                // edits as well. Tests call fake.stop() before they read edits without the lock.
                edits.push_back(e->edit);
                if (edit_error) {
                    e->reply.send(engine::fail(*edit_error));
                } else {
                    // The answer has the same default of six pages as add_tab, so an edit, even a
                    // deletion, leaves the tab's page count as it was and later checks can rely on
                    // current_page.
                    auto s = test::summary_of(pages);
                    s.modified = true;
                    s.can_undo = true;
                    e->reply.send(s);
                }
            }
        });
    }
    // Ids start at 1 and follow the number of open tabs, so the first tab is document 1, which the
    // dialog tests compare against. They are distinct only as long as no tab has been closed in
    // between.
    app::DocumentTab &add_tab(std::uint64_t pages = 6) {
        app.add_document_tab(app.tabs.size() + 1, test::summary_of(pages));
        return app.tabs.back();
    }
};

} // namespace

TEST(MenuSnapshot, FollowsTheActiveTab) {
    app::App a;
    EXPECT_EQ(app::take_menu_snapshot(a), MenuSnapshot{});

    auto s = test::summary_of(7);
    s.can_undo = true;
    s.can_redo = true;
    // This goes into the tab list directly and not through add_document_tab, so the test sets
    // active by hand below.
    a.tabs.emplace_back(1, s);
    a.tabs.back().current_page = 4;
    a.active = 0;
    EXPECT_EQ(app::take_menu_snapshot(a), (MenuSnapshot{.has_document = true,
                                                        .can_undo = true,
                                                        .can_redo = true,
                                                        .page_count = 7,
                                                        .current_page = 4}));

    // An active index past the tabs: a document is open, but no tab's values count.
    a.active = 1;
    EXPECT_EQ(app::take_menu_snapshot(a), (MenuSnapshot{.has_document = true}));

    // A document without a readable page has nothing for the page commands.
    a.tabs.emplace_back(2, test::summary_of(0));
    // active is still 1, the index that was past the end a moment ago and that the second tab now
    // fills. Its page count of 0 sets no_pages, which the case before did not have although its
    // page_count was 0 too.
    EXPECT_EQ(app::take_menu_snapshot(a), (MenuSnapshot{.has_document = true, .no_pages = true}));
}

TEST(MenuEntries, EnabledStatesPerMenuAndSnapshot) {
    const MenuSnapshot none{};
    // The page count is 0 here as well, but no_pages is false. Page commands go by the flag and
    // not by the count, so most of them stay enabled for this snapshot.
    const MenuSnapshot tabs_without_active{.has_document = true};
    const MenuSnapshot doc{
        .has_document = true, .can_undo = true, .page_count = 5, .current_page = 2};
    // A damaged file that opened without a readable page.
    const MenuSnapshot no_pages{.has_document = true, .no_pages = true};
    struct Case {
        const char *name;
        std::vector<MenuEntry> entries;
        std::vector<std::string>
            disabled; // the labels drawn disabled; every other entry is enabled
    };
    const std::vector<std::string> none_of_them;
    // With a document but no active tab there is no undo state and no selection to act on, so
    // these three are grey while text recognition and search are not.
    const std::vector<std::string> undo_redo_copy{"Rückgängig", "Wiederholen", "Auswahl kopieren"};
    const std::vector<std::string> page_commands{"Links drehen",
                                                 "Rechts drehen",
                                                 "Leere Seite einfügen …",
                                                 "Seiten aus Datei einfügen (nach aktueller) …",
                                                 "Gruppen auflösen (Objekte bearbeitbar machen)",
                                                 "Seiten verschieben …",
                                                 "Löschen"};
    // These need a page to work on. The tools added to all_tools below act on the document as a
    // whole and stay enabled without pages, so a damaged file can still be repaired.
    const std::vector<std::string> page_tools{"Wasserzeichen …",
                                              "Seitenzahlen …",
                                              "QR-Code einfügen …",
                                              "PDF trennen …",
                                              "Seiten zuschneiden …",
                                              "Seitengröße ändern …",
                                              "Bilder extrahieren (alle Seiten) …"};
    // The lists are compared in order, so the page tools must come first, as they do in the menu.
    // "Extras" shows the same labels in this order when no document is open.
    std::vector<std::string> all_tools = page_tools;
    all_tools.insert(all_tools.end(), {"PDF komprimieren …", "Reparieren (neu aufbauen)",
                                       "Verschlüsseln (Passwort) …", "Passwortschutz entfernen",
                                       "Metadaten entfernen"});
    // The document snapshot can undo but not redo, so with a selection just "Wiederholen" stays
    // grey in "Bearbeiten". In "Seite" it has one target among five pages, and 1 < 5 lets
    // "Löschen" stay enabled.
    const Case cases[] = {
        {"Datei, none",
         panels::file_menu_entries(none),
         {"Speichern", "Speichern unter …", "Seite als Bild exportieren …", "Seiten extrahieren …",
          "PDF anhängen (Zusammenführen) …", "Drucken …", "Schließen"}},
        {"Datei, tabs without active", panels::file_menu_entries(tabs_without_active),
         none_of_them},
        {"Datei, document", panels::file_menu_entries(doc), none_of_them},
        {"Datei, no pages",
         panels::file_menu_entries(no_pages),
         {"Seite als Bild exportieren …", "Seiten extrahieren …", "Drucken …"}},
        {"Bearbeiten, none",
         panels::edit_menu_entries(none, false),
         {"Rückgängig", "Wiederholen", "Auswahl kopieren", "Texterkennung (OCR) – aktuelle Seite",
          "Texterkennung (OCR) – alle Seiten", "Suchen …"}},
        {"Bearbeiten, tabs without active", panels::edit_menu_entries(tabs_without_active, false),
         undo_redo_copy},
        {"Bearbeiten, document with selection",
         panels::edit_menu_entries(doc, true),
         {"Wiederholen"}},
        {"Bearbeiten, no pages",
         panels::edit_menu_entries(no_pages, false),
         {"Rückgängig", "Wiederholen", "Auswahl kopieren", "Texterkennung (OCR) – aktuelle Seite",
          "Texterkennung (OCR) – alle Seiten"}},
        {"Seite, none", panels::page_menu_entries(none, 0, {}), page_commands},
        // No target without an active tab, but "Löschen" needs more pages than targets.
        {"Seite, tabs without active",
         panels::page_menu_entries(tabs_without_active, 0, {}),
         {"Löschen"}},
        {"Seite, document", panels::page_menu_entries(doc, 1, {}), none_of_them},
        {"Seite, no pages", panels::page_menu_entries(no_pages, 1, {}), page_commands},
        {"Ansicht", panels::view_menu_entries(false, false, false), none_of_them},
        {"Extras, none", panels::extras_menu_entries(none), all_tools},
        {"Extras, document", panels::extras_menu_entries(doc), none_of_them},
        {"Extras, no pages", panels::extras_menu_entries(no_pages), page_tools},
        {"Hilfe", panels::help_menu_entries(), none_of_them},
        {"Werkzeuge", panels::tools_menu_entries(canvas::Tool::Select), none_of_them},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the full list catches both an entry that is wrongly grey and one that is
        // wrongly enabled.
        EXPECT_EQ(disabled_labels(c.entries), c.disabled);
    }
}

// Every menu shows the commands placed in it, in their places' order and with a separator where
// a place asks for one; only the recent-files sub-menu of "Datei" is not a command.
TEST(MenuEntries, CommandsComeFromTheRowsPlaces) {
    using panels::Menu;
    const MenuSnapshot doc{
        .has_document = true, .can_undo = true, .page_count = 5, .current_page = 2};
    struct Case {
        const char *name;
        Menu menu;
        std::vector<MenuEntry> entries;
    };
    // "Seite" is built with two targets, so its drawn texts carry a count suffix. This is one
    // reason the comparison below uses the labels of the command rows and not the drawn texts.
    const Case cases[] = {
        {"Datei", Menu::File, panels::file_menu_entries(doc)},
        {"Bearbeiten", Menu::Edit, panels::edit_menu_entries(doc, true)},
        {"Seite", Menu::Page, panels::page_menu_entries(doc, 2, {})},
        {"Ansicht", Menu::View, panels::view_menu_entries(true, false, true)},
        {"Extras", Menu::Extras, panels::extras_menu_entries(doc)},
        {"Hilfe", Menu::Help, panels::help_menu_entries()},
    };
    const std::string line = "----";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> placed;
        for (const panels::CommandRow *row : panels::menu_rows(panels::command_table(), c.menu)) {
            // The separator belongs to the row that asks for it and stands before that row, so it
            // has to be pushed ahead of the label.
            if (row->menu.after_separator)
                placed.push_back(line);
            placed.emplace_back(row->label);
        }
        std::vector<std::string> shown;
        // Each entry's id is turned back into a command and then into its row's label. This checks
        // that the id, which decides what a click runs, belongs to the right place in the menu.
        for (const auto &e : c.entries) {
            if (e.kind == MenuEntry::Kind::Separator)
                shown.push_back(line);
            else if (e.kind != MenuEntry::Kind::Submenu)
                shown.emplace_back(panels::command_row(panels::Command(e.id)).label);
        }
        // Without this, a menu with no placed commands and no entries would compare equal and
        // pass.
        EXPECT_FALSE(placed.empty());
        EXPECT_EQ(shown, placed);
    }
    // The sub-menu follows "Öffnen".
    const auto file = panels::file_menu_entries(doc);
    // The search goes by id through the projection, so neither the icon nor the shortcut in the
    // text matters. The two asserts after it keep the dereference of the next entry within the
    // vector.
    const auto open = std::ranges::find(file, int(panels::Command::Open), &MenuEntry::id);
    ASSERT_NE(open, file.end());
    ASSERT_NE(std::next(open), file.end());
    EXPECT_EQ(std::next(open)->kind, MenuEntry::Kind::Submenu);
}

TEST(MenuEntries, TextsGlyphsAndShortcutHints) {
    // Default snapshots are enough for these menus: most entries are grey, but the text, glyph and
    // shortcut hint do not depend on that.
    const auto file = panels::file_menu_entries({});
    const auto edit = panels::edit_menu_entries({}, false);
    // The third flag is the only false one, and "Dunkles Design" is the box expected to be
    // unchecked at the end of this test.
    const auto view = panels::view_menu_entries(true, true, false);
    struct Case {
        const std::vector<MenuEntry> *menu;
        const char *label;
        std::string text;
    };
    // A text is the icon, two blanks, the label and then, if there is a shortcut, ten blanks and
    // the hint. "Beenden" has neither icon nor hint, so nothing pads it. "Speichern  " is searched
    // with two trailing blanks so that it cannot match "Speichern unter …".
    const Case cases[] = {
        {&file, "Öffnen", "\uE256  Öffnen \u2026          Strg+O"},
        {&file, "Speichern  ", "\uE248  Speichern          Strg+S"},
        {&file, "Drucken", "\uE3DC  Drucken \u2026          Strg+P"},
        {&file, "Schließen", "\uE4F6  Schließen          Strg+W"},
        {&file, "Beenden", "Beenden"},
        {&edit, "Rückgängig", "\uE038  Rückgängig          Strg+Z"},
        {&edit, "Wiederholen", "\uE036  Wiederholen          Strg+Y"},
        {&edit, "kopieren", "\uE1CA  Auswahl kopieren          Strg+C"},
        {&edit, "aktuelle Seite", "\uE48A  Texterkennung (OCR) \u2013 aktuelle Seite"},
        {&edit, "Suchen", "\uE30C  Suchen \u2026          Strg+F"},
        {&view, "Vergrößern", "\uE310  Vergrößern          Strg++"},
        {&view, "Verkleinern", "\uE30E  Verkleinern          Strg+\u2212"},
        {&view, "Seitenbreite", "\uE534  Seitenbreite          Strg+0"},
        {&view, "Ganze Seite", "\uE626  Ganze Seite"},
        {&view, "100 %", "100 %          Strg+1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const MenuEntry *e = find_entry(*c.menu, c.label);
        // An assert and not an expect, since the pointer is read next. It also leaves the whole
        // test, so "Verkleinern" is known to exist when it is looked up again after the loop.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->text, c.text);
    }
    // The minus of "Verkleinern" is U+2212, not the hyphen.
    EXPECT_EQ(find_entry(view, "Verkleinern")->text.find("Strg+-"), std::string::npos);

    // "Zuletzt geöffnet" opens a sub-menu; the view settings are check boxes showing their flag.
    EXPECT_EQ(find_entry(file, "Zuletzt")->kind, MenuEntry::Kind::Submenu);
    EXPECT_EQ(find_entry(view, "Seitenleiste")->kind, MenuEntry::Kind::Checkbox);
    EXPECT_TRUE(find_entry(view, "Eigenschaften")->checked);
    EXPECT_FALSE(find_entry(view, "Dunkles Design")->checked);
}

TEST(MenuEntries, ToolsLabelsAndTheCurrentTool) {
    const auto entries = panels::tools_menu_entries(canvas::Tool::Ellipse);
    // Must hold before the entries are read by index below.
    ASSERT_EQ(entries.size(), 16u);
    EXPECT_EQ(entries[0].text, "\uE1DC  Auswählen          V");
    EXPECT_EQ(entries[7].text, "\uE18A  Ellipse");
    // Five bytes from the end cover four blanks and the one-letter key. The characters are all
    // ASCII, so the cut cannot fall inside a longer one.
    EXPECT_EQ(entries[10].text.substr(entries[10].text.size() - 5), "    N");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].text);
        EXPECT_EQ(entries[i].selected, i == 7);
        // The index is cast to a tool, so the menu's order must equal the order of the
        // enumerators. An entry has the run of ten blanks exactly when its tool has a key:
        // "Auswählen" does with V, "Ellipse" does not.
        const bool has_key = !canvas::tool_key_letter(canvas::Tool(i)).empty();
        EXPECT_EQ(entries[i].text.find("          ") != std::string::npos, has_key);
    }
}

TEST(PageMenu, TargetsAndCountSuffix) {
    app::DocumentTab tab(1, test::summary_of(6));
    struct Case {
        const char *name;
        std::set<std::uint64_t> selected;
        std::uint64_t current;
        std::vector<std::uint64_t> targets;
        const char *suffix;
        bool delete_enabled;
    };
    // A selection wins over the current page, which is the target only when nothing is selected.
    // The set sorts 5, 1, 3 to 1, 3, 5, and the suffix appears from two targets on. With all six
    // pages selected, 6 targets are not fewer than 6 pages, so deleting is off while rotating
    // stays on.
    const Case cases[] = {
        {"nothing selected", {}, 3, {3}, "", true},
        {"one selected, not current", {4}, 1, {4}, "", true},
        {"5, 1, 3 selected", {5, 1, 3}, 0, {1, 3, 5}, " (3 Seiten)", true},
        {"every page selected", {0, 1, 2, 3, 4, 5}, 0, {0, 1, 2, 3, 4, 5}, " (6 Seiten)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tab.selected_pages = c.selected;
        tab.current_page = c.current;
        const auto targets = app::page_menu_targets(&tab);
        EXPECT_EQ(targets, c.targets);
        // The number of targets is passed in separately, as the snapshot knows nothing of the
        // selection. It drives both the suffix and whether "Löschen" is enabled.
        const auto entries = panels::page_menu_entries(
            {.has_document = true, .page_count = 6, .current_page = c.current}, targets.size(),
            {1, 2, 3});
        const std::string s = c.suffix;
        EXPECT_EQ(find_entry(entries, "Links")->text, "\uE014  Links drehen" + s);
        EXPECT_EQ(find_entry(entries, "Rechts")->text, "\uE016  Rechts drehen" + s);
        const MenuEntry *del = find_entry(entries, "Löschen");
        EXPECT_EQ(del->text, "\uE4A6  Löschen" + s);
        EXPECT_EQ(del->enabled, c.delete_enabled);
        EXPECT_TRUE(find_entry(entries, "Rechts")->enabled);
        // The colour was given with three values, and the fourth comes out as 255, so the entry is
        // drawn opaque.
        EXPECT_EQ(del->color, (host::Rgba{1, 2, 3, 255}));
    }
    // No tab gives no targets, which is the count of 0 used for the "Seite" cases without an
    // active tab.
    EXPECT_TRUE(app::page_menu_targets(nullptr).empty());
    // A one-page document: its one page may not go.
    EXPECT_FALSE(
        find_entry(panels::page_menu_entries({.has_document = true, .page_count = 1}, 1, {}),
                   "Löschen")
            ->enabled);
}

TEST(PageMenu, EditsAndDialogs) {
    Fixture f;
    f.answer_edits();
    auto &tab = f.add_tab();
    // The current page is kept out of the selection on purpose for the checks below: a result of 2
    // comes from the current page, and 1, 3, 5 from the selection.
    tab.current_page = 2;
    tab.selected_pages = {5, 1, 3};
    host::Frame frame;

    app::run_command(f.app, frame, panels::Command::RotateLeft);
    app::run_command(f.app, frame, panels::Command::RotateRight);
    app::run_command(f.app, frame, panels::Command::Dissolve);
    app::run_command(f.app, frame, panels::Command::DeletePages);
    // The engine has to stop before edits is read here, since the reads below do not take the
    // lock.
    f.fake.stop();
    ASSERT_EQ(f.edits.size(), 4u);
    using E = engine::EditCommand;
    const auto *left = std::get_if<E::RotatePages>(&f.edits[0].kind);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->pages, (std::vector<std::uint64_t>{1, 3, 5}));
    // A left turn is minus one quarter turn. As an unsigned 32-bit value that is 0xFFFFFFFF, while
    // the right turn is plain 1.
    EXPECT_EQ(static_cast<std::uint32_t>(left->quarter_turns), 0xFFFFFFFFu);
    EXPECT_EQ(std::get<E::RotatePages>(f.edits[1].kind).quarter_turns, 1);
    // Dissolving works on the current page whatever is selected.
    EXPECT_EQ(std::get<E::DissolveGroups>(f.edits[2].kind).page, 2u);
    EXPECT_EQ(std::get<E::DeletePages>(f.edits[3].kind).pages,
              (std::vector<std::uint64_t>{1, 3, 5}));

    app::run_command(f.app, frame, panels::Command::InsertBlank);
    const auto *blank = f.app.modal.get<app::Modal::InsertBlankPage>();
    ASSERT_NE(blank, nullptr);
    // Current page 2 is zero-based, and the blank page goes behind it, so the insert position is
    // 3. The dialog opens although the engine has been stopped.
    EXPECT_EQ(blank->index, 3u);
    EXPECT_EQ(blank->paper, dialogs::Paper::A4);
    EXPECT_FALSE(blank->landscape);
    app::run_command(f.app, frame, panels::Command::MovePages);
    const auto *move = f.app.modal.get<app::Modal::MovePages>();
    ASSERT_NE(move, nullptr);
    // The dialog shows pages counted from one, so current page 2 becomes "3". The selection 1, 3,
    // 5 plays no part in this preset.
    EXPECT_EQ(move->range, "3");
    EXPECT_EQ(move->target, "");
}

// The shortcuts and every other way to a page command find it as grey as the menus show it.
TEST(PageMenu, NothingActsOnADocumentWithoutPages) {
    Fixture f;
    // Both the tab and any answer have zero pages, so an edit that slipped through could not give
    // the tab pages for the commands that follow.
    f.answer_edits(0);
    f.add_tab(0);
    host::Frame frame;
    // Going through the whole table covers a page command added later without a change here. Rows
    // with another enabling rule are skipped, as they may act on such a document.
    for (const auto &row : panels::command_table()) {
        if (row.enabled != panels::Enabled::Pages)
            continue;
        SCOPED_TRACE(row.label);
        app::run_command(f.app, frame, row.id);
        // Checked in each turn, so the trace names the command that opened a dialog. Edits and
        // toasts are checked once at the end: the commands have to stay silent, not explain
        // themselves.
        EXPECT_TRUE(f.app.modal.is_none());
    }
    f.fake.stop();
    EXPECT_TRUE(f.edits.empty());
    EXPECT_TRUE(toast_texts(f.app).empty());
}

TEST(PageMenu, RefusedEditLeavesTheDocumentAndSaysWhy) {
    Fixture f;
    f.edit_error = "Auf dieser Seite gibt es keine auflösbare Gruppe";
    f.answer_edits();
    auto &tab = f.add_tab(3);
    const auto before = tab.summary;
    // apply_edit returns false for a refused edit. The toast joins the name of the action and the
    // engine's reason with a colon, and because no summary came back, page count and modified flag
    // stay as they were.
    EXPECT_FALSE(f.app.apply_edit(engine::EditCommand::DissolveGroups{0}));
    f.fake.stop();
    EXPECT_EQ(toast_texts(f.app), (std::vector<std::string>{
                                      "Gruppen auflösen: Auf dieser Seite gibt es keine auflösbare "
                                      "Gruppe"}));
    EXPECT_EQ(f.app.tabs[0].summary.page_count, before.page_count);
    EXPECT_FALSE(f.app.tabs[0].summary.modified);
    EXPECT_FALSE(f.app.tabs[0].last_action.has_value());
}

TEST(FileMenu, DialogPresetsAndActions) {
    Fixture f;
    auto &tab = f.add_tab(5);
    // Page index 11 lies past the five pages. The "12" expected from the extract dialog shows that
    // the preset is the index plus one, with no clamp to the page count.
    tab.current_page = 11;
    host::Frame frame;
    auto snap = app::take_menu_snapshot(f.app);

    // A pending dialog is replaced, and the new one starts from its presets.
    f.app.modal = app::Modal::ExportPageImages{
        .dpi = 300, .format = dialogs::ImageFormat::Jpeg, .all_pages = true};
    app::run_command(f.app, frame, panels::Command::ExportImage);
    const auto *exp = f.app.modal.get<app::Modal::ExportPageImages>();
    ASSERT_NE(exp, nullptr);
    EXPECT_EQ(exp->dpi, 150.0f);
    EXPECT_EQ(exp->format, dialogs::ImageFormat::Png);
    EXPECT_FALSE(exp->all_pages);

    app::run_command(f.app, frame, panels::Command::Extract);
    ASSERT_NE(f.app.modal.get<app::Modal::ExtractPages>(), nullptr);
    EXPECT_EQ(f.app.modal.get<app::Modal::ExtractPages>()->range, "12");

    // "Beenden" is the window's close request; the close handling asks about unsaved tabs.
    app::run_command(f.app, frame, panels::Command::Quit);
    // A count of one also shows that the two dialog commands before it sent nothing to the window.
    ASSERT_EQ(frame.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<host::CloseCommand>(frame.commands[0]));

    // "Schließen" on an unsaved tab asks and does not start quitting.
    f.app.tabs[0].summary.modified = true;
    app::run_command(f.app, frame, panels::Command::Close);
    ASSERT_NE(f.app.modal.get<app::Modal::ConfirmClose>(), nullptr);
    EXPECT_FALSE(f.app.modal.get<app::Modal::ConfirmClose>()->continue_quit);
    // The tab stays open until the question is answered.
    EXPECT_EQ(f.app.tabs.size(), 1u);
    EXPECT_FALSE(f.app.quit_pending);
}

TEST(RecentFiles, EntriesMissingFilesAndDuplicates) {
    // A writable array, because mkdtemp replaces the X characters in place. dir then takes the
    // finished name from it.
    char tmpl[] = "/tmp/lumora-recent-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    std::ofstream(dir / "a" / "bericht.pdf") << "%PDF-1.4\n";
    std::ofstream(dir / "b" / "bericht.pdf") << "%PDF-1.4\n";

    // Same name in two folders: the same text, told apart by the hover text.
    const std::vector<std::filesystem::path> recent{dir / "a" / "bericht.pdf", dir / "gone.pdf",
                                                    dir / "b" / "bericht.pdf",
                                                    dir / "." / "gone.pdf"};
    const auto entries = panels::recent_menu_entries(recent, {7, 8, 9, 255});
    // The menu shows the list as it is, with the missing file and its second spelling included.
    // Whether a file exists matters only when it is opened.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].text, "bericht.pdf");
    EXPECT_EQ(entries[2].text, "bericht.pdf");
    EXPECT_NE(entries[0].tooltip, entries[2].tooltip);
    EXPECT_EQ(entries[2].tooltip, (dir / "b" / "bericht.pdf").string());
    // The texts are equal, so the id is what tells a click on one from a click on the other.
    EXPECT_NE(entries[0].id, entries[2].id);

    const auto empty = panels::recent_menu_entries({}, {7, 8, 9, 255});
    // An empty list still gives one entry, a label in the given colour, so the sub-menu is not
    // blank.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].kind, MenuEntry::Kind::Label);
    EXPECT_EQ(empty[0].text, "Leer");
    EXPECT_EQ(empty[0].color, (host::Rgba{7, 8, 9, 255}));

    Fixture f;
    f.app.prefs.recent = recent;
    // A missing file is reported, removed from the list and not queued for opening. "gone.pdf" and
    // "./gone.pdf" name the same path, so the list shrinks from four entries to two.
    app::open_recent(f.app, dir / "gone.pdf");
    EXPECT_EQ(toast_texts(f.app), (std::vector<std::string>{"Datei nicht mehr vorhanden"}));
    EXPECT_TRUE(f.app.toasts[0].is_error);
    // Both spellings of the missing path go; the others keep their order.
    EXPECT_EQ(f.app.prefs.recent, (std::vector<std::filesystem::path>{dir / "a" / "bericht.pdf",
                                                                      dir / "b" / "bericht.pdf"}));
    EXPECT_TRUE(f.app.pending_opens.empty());

    app::open_recent(f.app, dir / "b" / "bericht.pdf");
    ASSERT_EQ(f.app.pending_opens.size(), 1u);
    EXPECT_EQ(f.app.pending_opens[0].path, dir / "b" / "bericht.pdf");
    // Opening a listed file queues its path and does not add it to the list a second time.
    EXPECT_EQ(f.app.prefs.recent.size(), 2u);
    std::filesystem::remove_all(dir);
}

TEST(Prefs, DropMissingRecent) {
    struct Case {
        const char *name;
        std::vector<std::filesystem::path> recent;
        std::filesystem::path drop;
        std::vector<std::filesystem::path> left;
    };
    // Dropping goes by the given path alone: the other entries stay whether or not such files
    // exist. "/d//b.pdf" counts as "/d/b.pdf", so both go. A path that is not listed, or an empty
    // list, changes nothing.
    const Case cases[] = {
        {"middle", {"/a.pdf", "/b.pdf", "/c.pdf"}, "/b.pdf", {"/a.pdf", "/c.pdf"}},
        {"twice, spelled apart", {"/d/b.pdf", "/a.pdf", "/d//b.pdf"}, "/d/b.pdf", {"/a.pdf"}},
        {"not listed", {"/a.pdf", "/c.pdf"}, "/b.pdf", {"/a.pdf", "/c.pdf"}},
        {"empty list", {}, "/b.pdf", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        app::Prefs p;
        p.recent = c.recent;
        p.drop_missing_recent(c.drop);
        EXPECT_EQ(p.recent, c.left);
    }
}

TEST(ExtrasMenu, DialogPresetsReplaceThePendingDialog) {
    Fixture f;
    f.add_tab();
    using M = app::Modal;
    using X = panels::Command;
    host::Frame frame;

    // The values are all unlike the presets, so reopening the same kind of dialog has to reset
    // each of them. The pointers taken below are read before the next command, which replaces the
    // dialog they point to.
    f.app.modal = M::Watermark{.text = "GEHEIM", .size = 12, .angle = 0, .opacity = 90};
    app::run_command(f.app, frame, X::Watermark);
    const auto *w = f.app.modal.get<M::Watermark>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->text, "ENTWURF");
    EXPECT_EQ(w->size, 72.0f);
    EXPECT_EQ(w->angle, 45.0f);
    EXPECT_EQ(w->color, (engine::Color{230, 57, 70, 255}));
    EXPECT_TRUE(w->all_pages);
    EXPECT_EQ(w->opacity, 25);

    app::run_command(f.app, frame, X::PageNumbers);
    const auto *n = f.app.modal.get<M::PageNumbers>();
    ASSERT_NE(n, nullptr);
    // The placeholders stay unfilled in the dialog, so the user edits the pattern and not a
    // finished text.
    EXPECT_EQ(n->templ, "Seite {n} von {N}");
    EXPECT_EQ(n->start, 1u);
    EXPECT_EQ(n->size, 10.0f);
    EXPECT_EQ(n->margin, 28.0f);
    EXPECT_TRUE(n->all_pages);
    EXPECT_EQ(n->position, engine::PageNumberPosition::BottomCentre);

    app::run_command(f.app, frame, X::QrCode);
    ASSERT_NE(f.app.modal.get<M::InsertQrCode>(), nullptr);
    EXPECT_EQ(f.app.modal.get<M::InsertQrCode>()->text, "");

    app::run_command(f.app, frame, X::Split);
    const auto *s = f.app.modal.get<M::SplitDocument>();
    ASSERT_NE(s, nullptr);
    // No ranges are needed at the start, since splitting into single pages is already chosen.
    EXPECT_EQ(s->ranges, "");
    EXPECT_TRUE(s->each_page);

    app::run_command(f.app, frame, X::Crop);
    const auto *c = f.app.modal.get<M::CropPages>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((std::array{c->left, c->bottom, c->right, c->top}),
              (std::array{10.0f, 10.0f, 10.0f, 10.0f}));
    EXPECT_TRUE(c->all_pages);

    app::run_command(f.app, frame, X::Resize);
    const auto *r = f.app.modal.get<M::ResizePages>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->paper, dialogs::Paper::A4);
    EXPECT_FALSE(r->landscape);
    EXPECT_TRUE(r->all_pages);

    app::run_command(f.app, frame, X::Compress);
    const auto *k = f.app.modal.get<M::CompressDocument>();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->max_side, 1800u);
    EXPECT_EQ(k->quality, 70);

    app::run_command(f.app, frame, X::Encrypt);
    const auto *e = f.app.modal.get<M::EncryptDocument>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->user_password, "");
    EXPECT_EQ(e->owner_password, "");
    EXPECT_FALSE(e->show_passwords);
    // Every opener names the tab it was opened for.
    EXPECT_EQ(f.app.modal.doc, std::optional<engine::DocId>(1));
    EXPECT_TRUE(f.app.toasts.empty());
}

TEST(ExtrasMenu, RepairAndMetadataToasts) {
    struct Case {
        const char *name;
        panels::Command item;
        std::optional<std::string> error;
        std::vector<std::string> toasts;
        bool modified;
    };
    const Case cases[] = {
        {"rebuilt",
         panels::Command::Repair,
         std::nullopt,
         {"Dokument neu aufgebaut \u2013 jetzt speichern."},
         true},
        // The reminder to save follows the rebuild whatever its outcome, after the reason.
        {"rebuild failed",
         panels::Command::Repair,
         "Datei beschädigt",
         {"Reparieren: Datei beschädigt", "Dokument neu aufgebaut – jetzt speichern."},
         false},
        {"metadata removed", panels::Command::RemoveMetadata, std::nullopt, {}, true},
        {"metadata refused",
         panels::Command::RemoveMetadata,
         "nein",
         {"Metadaten entfernen: nein"},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so toasts and edits start empty and the counts below belong
        // to this case alone.
        Fixture f;
        f.edit_error = c.error;
        f.answer_edits();
        f.add_tab();
        host::Frame frame;
        app::run_command(f.app, frame, c.item);
        f.fake.stop();
        EXPECT_EQ(toast_texts(f.app), c.toasts);
        // The flag comes from the engine's answer: a successful edit brings a summary marked
        // modified, a refused one brings none and leaves the tab unmodified.
        EXPECT_EQ(f.app.tabs[0].summary.modified, c.modified);
        // One edit is expected for the refused cases too, as the handler records it before it
        // refuses.
        ASSERT_EQ(f.edits.size(), 1u);
        // Only the kind of edit is compared, by its index in the variant. Building the expected
        // command here keeps the test right when kinds are reordered.
        EXPECT_EQ(f.edits[0].kind.index(),
                  c.item == panels::Command::Repair
                      ? engine::EditCommand(engine::EditCommand::Repair{}).kind_index()
                      : engine::EditCommand(engine::EditCommand::RemoveMetadata{}).kind_index());
    }
}

TEST(ExtrasMenu, DefaultProgramEntryRunsTheSettingsCommand) {
    struct Case {
        const char *name;
        engine::Status outcome;
        std::string toast;
        bool error;
    };
    const Case cases[] = {
        {"handed over",
         {},
         "Systemeinstellungen geöffnet: dort \u201Elumora\u201C für .pdf wählen.",
         false},
        {"failed", engine::fail("„gapplication“ endete mit Code 1"),
         "Einstellungen öffnen: „gapplication“ endete mit Code 1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        app::App a; // works without a document and without an engine
        std::vector<std::vector<std::string>> calls;
        // Takes the place of the real launcher, so no program starts. It keeps the arguments and
        // returns the outcome of the case, which decides the toast's text and whether it is an
        // error.
        a.launcher = [&](const std::vector<std::string> &argv) {
            calls.push_back(argv);
            return c.outcome;
        };
        host::Frame frame;
        app::run_command(a, frame, panels::Command::DefaultProgram);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], platform::default_apps_settings_command());
        ASSERT_EQ(a.toasts.size(), 1u);
        EXPECT_EQ(a.toasts[0].text, c.toast);
        EXPECT_EQ(a.toasts[0].is_error, c.error);
    }
    const auto command = platform::default_apps_settings_command();
    ASSERT_FALSE(command.empty());
    EXPECT_EQ(command.front().find('/'), std::string::npos); // looked up in PATH
}

TEST(LaunchUri, ExitCodeDecides) {
    struct Case {
        std::vector<std::string> argv;
        std::optional<std::string> error;
    };
    // These run real programs. The exit code alone decides success, and the messages name the
    // first argument. An empty command is an error of its own. In the last case test gets "a;b",
    // "=" and "a;b" as separate arguments and exits with 0; a shell would have split them at the
    // semicolons.
    const Case cases[] = {
        {{"true"}, std::nullopt},
        {{"sh", "-c", "exit 3"}, "„sh“ endete mit Code 3"},
        {{"lumora-gibt-es-nicht"}, "„lumora-gibt-es-nicht“ ist nicht installiert"},
        {{}, "Kein Befehl angegeben"},
        // The arguments reach the program as they are: no shell reads them.
        {{"test", "a;b", "=", "a;b"}, std::nullopt},
    };
    for (const auto &c : cases) {
        // An empty argument list has no first element to read.
        SCOPED_TRACE(c.argv.empty() ? "" : c.argv[0]);
        auto r = platform::launch_uri(c.argv);
        EXPECT_EQ(r.has_value(), !c.error);
        // The message is read only when there is an error and one was expected; a mismatch has
        // already failed in the line above.
        if (!r && c.error) {
            EXPECT_EQ(r.error().message(), *c.error);
        }
    }
}

TEST(HelpMenu, DialogsWithoutADocument) {
    app::App a;
    host::Frame frame;
    // A dialog is already pending, so the test also shows that both help dialogs replace it, with
    // no tab and no engine present.
    a.modal = app::Modal::Watermark{};
    app::run_command(a, frame, panels::Command::ShortcutHelp);
    EXPECT_NE(a.modal.get<app::Modal::ShortcutHelp>(), nullptr);
    app::run_command(a, frame, panels::Command::About);
    EXPECT_NE(a.modal.get<app::Modal::About>(), nullptr);
}

TEST(EditMenu, RecognitionPagesAndSearch) {
    app::App a;
    host::Frame frame;
    // The sidebar starts hidden, so the search has to show it, switch to its tab and ask for the
    // focus. None of this needs an open document.
    a.prefs.show_left = false;
    app::run_command(a, frame, panels::Command::Find);
    EXPECT_TRUE(a.prefs.show_left);
    EXPECT_EQ(a.prefs.left_tab, panels::LeftTab::Search);
    EXPECT_TRUE(a.search_focus);
}

TEST(ViewMenu, ZoomFitAndFlags) {
    app::App a;
    host::Frame frame;
    // Without a tab the zoom entries change nothing; the flags still flip.
    app::run_command(a, frame, panels::Command::ZoomIn);
    app::run_command(a, frame, panels::Command::ToggleLeft);
    app::run_command(a, frame, panels::Command::ToggleRight);
    // Each flag was flipped once, so false here means that both panels are shown by default.
    EXPECT_FALSE(a.prefs.show_left);
    EXPECT_FALSE(a.prefs.show_right);

    a.tabs.emplace_back(1, test::summary_of(2));
    auto &tab = a.tabs[0];
    struct Case {
        const char *name;
        float zoom;
        app::FitMode fit;
        panels::Command item;
        float zoom_after;
        app::FitMode fit_after;
        bool stamped;
    };
    // The zoom is limited to 0.1 and 8.0. At a limit it stays put, yet the fit mode is still
    // switched off. 1.00005 is close enough to 100 % to be left alone. The fit entries only set
    // the mode and do not touch the zoom value. The time is stamped just when the value changes,
    // here from 7.0 to 8.0.
    const Case cases[] = {
        {"8.0 in", 8.0f, app::FitMode::Width, panels::Command::ZoomIn, 8.0f, app::FitMode::None,
         false},
        {"7.0 in", 7.0f, app::FitMode::None, panels::Command::ZoomIn, 8.0f, app::FitMode::None,
         true},
        {"0.1 out", 0.1f, app::FitMode::None, panels::Command::ZoomOut, 0.1f, app::FitMode::None,
         false},
        {"1.00005 at 100 %", 1.00005f, app::FitMode::Page, panels::Command::ActualSize, 1.00005f,
         app::FitMode::None, false},
        {"whole page", 2.0f, app::FitMode::None, panels::Command::FitPage, 2.0f, app::FitMode::Page,
         false},
        {"page width", 2.0f, app::FitMode::None, panels::Command::FitWidth, 2.0f,
         app::FitMode::Width, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one tab, so each starts by setting every field that the checks below
        // read. The empty time point stands for no zoom change yet.
        tab.zoom = c.zoom;
        tab.fit = c.fit;
        tab.zoom_changed_at = {};
        tab.current_page = 1;
        tab.goto_page.reset();
        app::run_command(a, frame, c.item);
        EXPECT_EQ(tab.zoom, c.zoom_after);
        EXPECT_EQ(tab.fit, c.fit_after);
        EXPECT_EQ(tab.zoom_changed_at != app::Clock::time_point{}, c.stamped);
        // "Ganze Seite" shows the page the reader is at from its top.
        EXPECT_EQ(tab.goto_page, c.item == panels::Command::FitPage ? std::optional<std::size_t>(1)
                                                                    : std::nullopt);
    }
}

TEST(ToolsMenu, ChoiceResetsLikeTheToolKeys) {
    app::App a;
    a.tabs.emplace_back(1, test::summary_of(2));
    struct Case {
        canvas::Tool tool;
        bool keeps_selection;
    };
    // "Hand" comes twice: choosing the tool that is already active must clear the selection again
    // and not be skipped as no change.
    const Case cases[] = {{canvas::Tool::Highlight, true},
                          {canvas::Tool::Select, true},
                          {canvas::Tool::Hand, false},
                          {canvas::Tool::Hand, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(canvas::tool_name(c.tool)));
        // Filled anew for each case, because the choice before may have cleared it. The stroke and
        // the drag are dropped for every tool listed, while the selection survives for "Highlight"
        // and "Select".
        a.tabs[0].selection = canvas::TextSelection{0, 1, 4};
        a.canvas.stroke = {{1, 2}};
        a.canvas.drag = canvas::DragRecord{};
        app::tools_menu_act(a, c.tool);
        EXPECT_EQ(a.tool, c.tool);
        EXPECT_EQ(a.tabs[0].selection.has_value(), c.keeps_selection);
        EXPECT_TRUE(a.canvas.stroke.empty());
        EXPECT_FALSE(a.canvas.drag.has_value());
    }
}
