/*
 * Holds the one static table of commands and answers questions about it. command_row is the base:
 * command_enabled and button_text both look up their row through it, while menu_rows picks and
 * sorts the rows of one menu. Readers get references, pointers or views into the table rather than
 * copies, which works because it is constant and exists for the whole run. The order of the rows
 * decides nothing about menus or keys; `menu.order` and `key_order` do that.
 */
#include "panels/command_table.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "canvas/canvas_action.hpp"

namespace panels {

namespace {

using C = Command;
using E = Enabled;
using K = host::Key;
using M = Menu;

// In a row's menu place: a separator comes before its entry.
constexpr bool kAfterSeparator = true;

// clang-format off
const CommandRow kRows[] = {
    {.id = C::Open, .menu = {M::File, 30},
     .label = "Öffnen \u2026", .icon = "\uE256", .shortcut = "Strg+O", .keys = {{K::O}},
     .key_order = 1, .button_hint = true},
    {.id = C::SaveAs, .menu = {M::File, 50},
     .label = "Speichern unter \u2026", .icon = "\uEAF4", .shortcut = "Strg+Umschalt+S",
     .keys = {{K::S, true}}, .key_order = 2, .enabled = E::Document, .menu_hint = false},
    {.id = C::Save, .menu = {M::File, 40, kAfterSeparator},
     .label = "Speichern", .icon = "\uE248", .shortcut = "Strg+S", .keys = {{K::S}},
     .key_order = 3, .enabled = E::Document, .button_hint = true},
    {.id = C::Close, .menu = {M::File, 100, kAfterSeparator},
     .label = "Schließen", .icon = "\uE4F6", .shortcut = "Strg+W", .keys = {{K::W}},
     .key_order = 4, .enabled = E::Document},
    {.id = C::Undo, .menu = {M::Edit, 10},
     .label = "Rückgängig", .icon = "\uE038", .shortcut = "Strg+Z", .keys = {{K::Z}},
     .key_order = 5, .enabled = E::CanUndo, .button_hint = true},
    {.id = C::Redo, .menu = {M::Edit, 20},
     .label = "Wiederholen", .icon = "\uE036", .shortcut = "Strg+Y", .keys = {{K::Y}, {K::Z, true}},
     .key_order = 6, .enabled = E::CanRedo, .button_hint = true},
    {.id = C::Find, .menu = {M::Edit, 60, kAfterSeparator},
     .label = "Suchen \u2026", .icon = "\uE30C", .shortcut = "Strg+F", .keys = {{K::F}},
     .key_order = 7, .enabled = E::Document},
    {.id = C::Print, .menu = {M::File, 90, kAfterSeparator},
     .label = "Drucken \u2026", .icon = "\uE3DC", .shortcut = "Strg+P", .keys = {{K::P}},
     .key_order = 8, .enabled = E::Pages},
    {.id = C::ZoomIn, .menu = {M::View, 10},
     .label = "Vergrößern", .icon = "\uE310", .shortcut = "Strg++",
     .keys = {{K::Plus}, {K::Equals}}, .key_order = 9},
    {.id = C::ZoomOut, .menu = {M::View, 20},
     .label = "Verkleinern", .icon = "\uE30E", .shortcut = "Strg+\u2212", .keys = {{K::Minus}},
     .key_order = 10},
    {.id = C::FitWidth, .menu = {M::View, 30},
     .label = "Seitenbreite", .icon = "\uE534", .shortcut = "Strg+0", .keys = {{K::Num0}},
     .key_order = 11, .button_hint = true},
    {.id = C::ActualSize, .menu = {M::View, 50},
     .label = "100 %", .shortcut = "Strg+1", .keys = {{K::Num1}}, .key_order = 12},
    {.id = C::Copy, .menu = {M::Edit, 30, kAfterSeparator},
     .label = "Auswahl kopieren", .icon = "\uE1CA", .shortcut = canvas::CanvasAction::kCopyShortcut,
     .keys = {{K::C}}, .enabled = E::SelectionText, .canvas_key = true},
    {.id = C::New, .menu = {M::File, 10}, .label = "Neu (leere A4-Seite)", .icon = "\uE230"},
    {.id = C::FromImages, .menu = {M::File, 20},
     .label = "Neu aus Bildern \u2026", .icon = "\uE2CA"},
    {.id = C::ExportImage, .menu = {M::File, 60, kAfterSeparator},
     .label = "Seite als Bild exportieren \u2026", .icon = "\uEAF0", .enabled = E::Pages},
    {.id = C::Extract, .menu = {M::File, 70},
     .label = "Seiten extrahieren \u2026", .icon = "\uEAE0", .enabled = E::Pages},
    {.id = C::Append, .menu = {M::File, 80},
     .label = "PDF anhängen (Zusammenführen) \u2026", .icon = "\uE710", .enabled = E::Document},
    {.id = C::Quit, .menu = {M::File, 110}, .label = "Beenden"},
    {.id = C::OcrPage, .menu = {M::Edit, 40, kAfterSeparator},
     .label = "Texterkennung (OCR) \u2013 aktuelle Seite", .icon = "\uE48A", .enabled = E::Pages},
    {.id = C::OcrAll, .menu = {M::Edit, 50},
     .label = "Texterkennung (OCR) \u2013 alle Seiten", .icon = "\uE48A", .enabled = E::Pages},
    {.id = C::RotateLeft, .menu = {M::Page, 10},
     .label = "Links drehen", .icon = "\uE014", .enabled = E::Pages},
    {.id = C::RotateRight, .menu = {M::Page, 20},
     .label = "Rechts drehen", .icon = "\uE016", .enabled = E::Pages},
    {.id = C::InsertBlank, .menu = {M::Page, 30, kAfterSeparator},
     .label = "Leere Seite einfügen \u2026", .icon = "\uE236", .enabled = E::Pages},
    {.id = C::InsertFromFile, .menu = {M::Page, 40},
     .label = "Seiten aus Datei einfügen (nach aktueller) \u2026", .icon = "\uE710",
     .enabled = E::Pages},
    {.id = C::Dissolve, .menu = {M::Page, 50},
     .label = "Gruppen auflösen (Objekte bearbeitbar machen)", .icon = "\uE746",
     .enabled = E::Pages,
     .tooltip = "Löst Form-XObjects der aktuellen Seite in den Seiteninhalt auf"},
    {.id = C::MovePages, .menu = {M::Page, 60},
     .label = "Seiten verschieben \u2026", .icon = "\uE534", .enabled = E::Pages},
    {.id = C::DeletePages, .menu = {M::Page, 70, kAfterSeparator},
     .label = "Löschen", .icon = "\uE4A6", .enabled = E::PagesLeft},
    {.id = C::FitPage, .menu = {M::View, 40}, .label = "Ganze Seite", .icon = "\uE626"},
    {.id = C::ToggleLeft, .menu = {M::View, 60, kAfterSeparator},
     .label = "Seitenleiste", .icon = "\uEC24", .button = "Seitenleiste ein/aus"},
    {.id = C::ToggleRight, .menu = {M::View, 70},
     .label = "Eigenschaften", .icon = "\uE434", .button = "Eigenschaften ein/aus"},
    {.id = C::ToggleDark, .menu = {M::View, 80},
     .label = "Dunkles Design", .icon = "\uE330", .button = "Design wechseln"},
    {.id = C::Watermark, .menu = {M::Extras, 10},
     .label = "Wasserzeichen \u2026", .icon = "\uEA48", .enabled = E::Pages},
    {.id = C::PageNumbers, .menu = {M::Extras, 20},
     .label = "Seitenzahlen \u2026", .icon = "\uE2F2", .enabled = E::Pages},
    {.id = C::QrCode, .menu = {M::Extras, 30},
     .label = "QR-Code einfügen \u2026", .icon = "\uE746", .enabled = E::Pages},
    {.id = C::Split, .menu = {M::Extras, 40, kAfterSeparator},
     .label = "PDF trennen \u2026", .icon = "\uEAE0", .enabled = E::Pages},
    {.id = C::Crop, .menu = {M::Extras, 50},
     .label = "Seiten zuschneiden \u2026", .icon = "\uE1D4", .enabled = E::Pages},
    {.id = C::Resize, .menu = {M::Extras, 60},
     .label = "Seitengröße ändern \u2026", .icon = "\uE626", .enabled = E::Pages},
    {.id = C::ExtractImages, .menu = {M::Extras, 70},
     .label = "Bilder extrahieren (alle Seiten) \u2026", .icon = "\uE2CA", .enabled = E::Pages},
    {.id = C::Compress, .menu = {M::Extras, 80, kAfterSeparator},
     .label = "PDF komprimieren \u2026", .icon = "\uE0A6", .enabled = E::Document},
    {.id = C::Repair, .menu = {M::Extras, 90},
     .label = "Reparieren (neu aufbauen)", .icon = "\uE094", .enabled = E::Document},
    {.id = C::Encrypt, .menu = {M::Extras, 100, kAfterSeparator},
     .label = "Verschlüsseln (Passwort) \u2026", .icon = "\uE2FE", .enabled = E::Document},
    {.id = C::RemovePassword, .menu = {M::Extras, 110},
     .label = "Passwortschutz entfernen", .icon = "\uE2FE", .enabled = E::Document},
    {.id = C::RemoveMetadata, .menu = {M::Extras, 120},
     .label = "Metadaten entfernen", .icon = "\uE224", .enabled = E::Document},
    // The document tools end above; from here the entries work without a document.
    {.id = C::DefaultProgram, .menu = {M::Extras, 130, kAfterSeparator},
     .label = "lumora als Standard-PDF-Programm \u2026", .icon = "\uE702"},
    {.id = C::Updates, .menu = {M::Help, 10},
     .label = "Nach Updates suchen \u2026", .icon = "\uE094"},
    {.id = C::ShortcutHelp, .menu = {M::Help, 20}, .label = "Tastenkürzel", .icon = "\uE2D8"},
    {.id = C::About, .menu = {M::Help, 30}, .label = "Über lumora", .icon = "\uE2CE"},
};
// clang-format on

constexpr std::string_view kDots = " \u2026";

} // namespace

// The span takes its length from the array, so a new row is seen by its readers without a count to
// update.
std::span<const CommandRow> command_table() {
    return kRows;
}

// Fills its index on the first call and afterwards needs one array access. The initialisation of a
// local static is thread-safe in C++, so simultaneous first calls do no harm.
const CommandRow &command_row(Command command) {
    // Indexed once by id, so that the rows can stay in the order a reader of the table expects.
    static const auto by_id = [] {
        // There are as many slots as rows, and the id is the slot. `About`, the last id, has the
        // value 47 and so needs all 48 rows. A new Command therefore needs its row in the same
        // change: with one missing, the highest id has no slot and at() throws std::out_of_range.
        std::array<const CommandRow *, std::size(kRows)> index{};
        // By reference, since the address of each row is stored; the address of a loop copy would
        // be dead after the pass. Of two rows with the same id the later one would win.
        for (const CommandRow &row : kRows)
            index.at(std::size_t(row.id)) = &row;
        return index;
    }();
    // The bounds check also catches a number cast to Command that lies beyond the table.
    return *by_id.at(std::size_t(command));
}

// The pointers lead into `rows`, so whatever the caller's span refers to must outlive the result.
// A menu without rows gives an empty vector.
std::vector<const CommandRow *> menu_rows(std::span<const CommandRow> rows, Menu menu) {
    std::vector<const CommandRow *> out;
    for (const CommandRow &row : rows)
        if (row.menu.menu == menu)
            out.push_back(&row);
    // Sorts by the place number alone, lowest first. In the table Open (30), SaveAs (50) and Save
    // (40) come before New (10), yet the File menu starts New, FromImages, Open, Save, SaveAs.
    // Should two rows share a number, the stable sort keeps them in the order of `rows`.
    std::ranges::stable_sort(out, {}, [](const CommandRow *row) { return row->menu.order; });
    return out;
}

// Looks at nothing but the state passed in, so the answer is as fresh as the caller's snapshot.
// The undo, redo and selection rules do not ask for a document themselves: the caller has to leave
// those flags false when none is open.
bool command_enabled(Command command, const CommandState &s) {
    switch (command_row(command).enabled) {
    case Enabled::Always:
        return true;
    case Enabled::Document:
        return s.snap.has_document;
    case Enabled::CanUndo:
        return s.snap.can_undo;
    case Enabled::CanRedo:
        return s.snap.can_redo;
    case Enabled::SelectionText:
        return s.has_selection_text;
    // At least one page must remain. With 5 pages, 4 targets are allowed and 5 are not; a document
    // with no pages fails as well, since 0 > 0 is false.
    case Enabled::PagesLeft:
        return s.snap.has_document && s.snap.page_count > s.targets;
    // Asks the `no_pages` flag rather than `page_count`, so whoever fills the snapshot has to set
    // both.
    case Enabled::Pages:
        return s.snap.has_document && !s.snap.no_pages;
    }
    // Each enumerator returns inside the switch, so only a value outside the enum gets here and
    // counts as disabled. A new rule needs a case of its own, or its commands stay grey.
    return false;
}

// Builds the text from the row alone, so toggles use their `button` name ("Design wechseln") and
// other commands their menu label.
std::string button_text(Command command) {
    const CommandRow &row = command_row(command);
    std::string_view name = row.button.empty() ? row.label : row.button;
    // Only dots at the very end go, together with the space before them. Both sizes count bytes:
    // the space and the three UTF-8 bytes of the ellipsis make 4, so no part of a character is
    // left behind.
    if (name.ends_with(kDots))
        name.remove_suffix(kDots.size());
    // FitWidth has the hint and gives "Seitenbreite (Strg+0)". SaveAs has a shortcut but no button
    // hint and gives "Speichern unter". The test for an empty shortcut prevents empty brackets.
    if (!row.button_hint || row.shortcut.empty())
        return std::string(name);
    return fmt::format("{} ({})", name, row.shortcut);
}

} // namespace panels
