// "Datei": creating, opening, saving, exporting, printing and closing documents, and quitting;
// with the recent-files sub-menu.
#include <imgui.h>

#include <fmt/format.h>

#include "app/app.hpp"
#include "engine/utf8.hpp"
#include "host/events.hpp"
#include "panels/menus.hpp"

namespace panels {

namespace {

using K = MenuEntry::Kind;

MenuEntry button(FileItem id, std::string text, bool enabled) {
    return MenuEntry{.kind = K::Button, .id = int(id), .text = std::move(text), .enabled = enabled};
}

MenuEntry separator() {
    return MenuEntry{.kind = K::Separator};
}

} // namespace

std::vector<MenuEntry> file_menu_entries(const MenuSnapshot &snap) {
    const bool doc = snap.has_document;
    return {
        button(FileItem::New, entry_text("\uE230", "Neu (leere A4-Seite)"), true),
        button(FileItem::FromImages, entry_text("\uE2CA", "Neu aus Bildern \u2026"), true),
        button(FileItem::Open, entry_text("\uE256", "Öffnen \u2026", "Strg+O"), true),
        MenuEntry{.kind = K::Submenu,
                  .id = int(FileItem::Recent),
                  .text = entry_text("\uE094", "Zuletzt geöffnet")},
        separator(),
        button(FileItem::Save, entry_text("\uE248", "Speichern", "Strg+S"), doc),
        button(FileItem::SaveAs, entry_text("\uEAF4", "Speichern unter \u2026"), doc),
        separator(),
        button(FileItem::ExportImage, entry_text("\uEAF0", "Seite als Bild exportieren \u2026"),
               doc),
        button(FileItem::Extract, entry_text("\uEAE0", "Seiten extrahieren \u2026"), doc),
        button(FileItem::Append, entry_text("\uE710", "PDF anhängen (Zusammenführen) \u2026"), doc),
        separator(),
        button(FileItem::Print, entry_text("\uE3DC", "Drucken \u2026", "Strg+P"), doc),
        separator(),
        button(FileItem::Close, entry_text("\uE4F6", "Schließen", "Strg+W"), doc),
        button(FileItem::Quit, "Beenden", true),
    };
}

void file_menu_act(app::App &app, host::Frame &frame, FileItem item, const MenuSnapshot &snap) {
    using M = app::Modal;
    switch (item) {
    case FileItem::New:
        return app.new_blank_document();
    case FileItem::FromImages:
        return app.images_to_pdf_dialog();
    case FileItem::Open:
        return app.open_file_dialog();
    case FileItem::Recent:
        return;
    case FileItem::Save:
        app.save_document();
        return;
    case FileItem::SaveAs:
        app.save_as_dialog();
        return;
    case FileItem::ExportImage:
        return app.open_modal(M::ExportPageImages{.dpi = 150, .format = 0, .all_pages = false});
    case FileItem::Extract:
        return app.open_modal(M::ExtractPages{fmt::format("{}", snap.current_page + 1)});
    case FileItem::Append:
        return app.insert_pdf_dialog(snap.page_count);
    case FileItem::Print:
        return app.open_print_dialog();
    case FileItem::Close:
        return app.close_document(app.active, false);
    case FileItem::Quit:
        // The same request as the window's close button: unsaved tabs are asked about first.
        frame.send(host::CloseCommand{});
        return;
    }
}

std::vector<MenuEntry> recent_menu_entries(std::span<const std::filesystem::path> recent,
                                           app::Rgba weak_text) {
    if (recent.empty())
        return {MenuEntry{.kind = K::Label, .text = "Leer", .color = weak_text}};
    std::vector<MenuEntry> out;
    for (std::size_t i = 0; i < recent.size(); ++i)
        out.push_back(MenuEntry{.kind = K::Button,
                                .id = int(i),
                                .text = app::file_name_text(recent[i]),
                                .tooltip = engine::lossy_utf8(recent[i].native())});
    return out;
}

void open_recent(app::App &app, const std::filesystem::path &path) {
    // Only whether the file's metadata can be read counts here; whether it is a PDF the open
    // finds out.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) {
        app.report_error_str("Datei nicht mehr vorhanden");
        app.prefs.drop_missing_recent(path);
        return;
    }
    app.open_path(path, std::nullopt);
}

void recent_files_menu(app::App &app, app::Rgba weak_text) {
    // A copy: choosing a missing file changes the list while it is drawn.
    const std::vector<std::filesystem::path> recent = app.prefs.recent;
    const auto entries = recent_menu_entries(recent, weak_text);
    if (auto i = draw_menu_entries(entries); i && !recent.empty())
        open_recent(app, recent[std::size_t(*i)]);
}

void file_menu(app::App &app, host::Frame &frame, const app::Palette &palette,
               const MenuSnapshot &snap) {
    const auto entries = file_menu_entries(snap);
    const auto chosen = draw_menu_entries(
        entries, [&](const MenuEntry &) { recent_files_menu(app, palette.text_muted); });
    if (chosen)
        file_menu_act(app, frame, FileItem(*chosen), snap);
}

} // namespace panels
