// "Extras": the document tools, and the way to the desktop's choice of the default PDF program.
#include <imgui.h>

#include <fmt/format.h>

#include "app/app.hpp"
#include "panels/menus.hpp"
#include "platform/launch.hpp"

namespace panels {

std::vector<MenuEntry> extras_menu_entries(bool has_document) {
    auto tool = [&](ExtrasItem id, std::string_view glyph, std::string_view label) {
        return MenuEntry{.id = int(id), .text = entry_text(glyph, label), .enabled = has_document};
    };
    const MenuEntry sep{.kind = MenuEntry::Kind::Separator};
    return {
        tool(ExtrasItem::Watermark, "\uEA48", "Wasserzeichen \u2026"),
        tool(ExtrasItem::PageNumbers, "\uE2F2", "Seitenzahlen \u2026"),
        tool(ExtrasItem::QrCode, "\uE746", "QR-Code einfügen \u2026"),
        sep,
        tool(ExtrasItem::Split, "\uEAE0", "PDF trennen \u2026"),
        tool(ExtrasItem::Crop, "\uE1D4", "Seiten zuschneiden \u2026"),
        tool(ExtrasItem::Resize, "\uE626", "Seitengröße ändern \u2026"),
        tool(ExtrasItem::ExtractImages, "\uE2CA", "Bilder extrahieren (alle Seiten) \u2026"),
        sep,
        tool(ExtrasItem::Compress, "\uE0A6", "PDF komprimieren \u2026"),
        tool(ExtrasItem::Repair, "\uE094", "Reparieren (neu aufbauen)"),
        sep,
        tool(ExtrasItem::Encrypt, "\uE2FE", "Verschlüsseln (Passwort) \u2026"),
        tool(ExtrasItem::RemovePassword, "\uE2FE", "Passwortschutz entfernen"),
        tool(ExtrasItem::RemoveMetadata, "\uE224", "Metadaten entfernen"),
        // The document tools end here; what follows is enabled without a document.
        sep,
        MenuEntry{.id = int(ExtrasItem::DefaultProgram),
                  .text = entry_text("\uE702", "lumora als Standard-PDF-Programm \u2026")},
    };
}

void extras_menu_act(app::App &app, ExtrasItem item) {
    using E = engine::EditCommand;
    using M = app::Modal;
    switch (item) {
    case ExtrasItem::Watermark:
        return app.open_modal(M::Watermark{});
    case ExtrasItem::PageNumbers:
        return app.open_modal(M::PageNumbers{});
    case ExtrasItem::QrCode:
        return app.open_modal(M::InsertQrCode{});
    case ExtrasItem::Split:
        return app.open_modal(M::SplitDocument{});
    case ExtrasItem::Crop:
        return app.open_modal(M::CropPages{});
    case ExtrasItem::Resize:
        return app.open_modal(M::ResizePages{});
    case ExtrasItem::ExtractImages:
        return app.extract_images_dialog(true);
    case ExtrasItem::Compress:
        return app.open_modal(M::CompressDocument{});
    case ExtrasItem::Repair:
        // The reminder follows the rebuild whatever its outcome; a refusal has shown its reason
        // first.
        app.apply_edit(E::Repair{});
        app.notify("Dokument neu aufgebaut \u2013 jetzt speichern.");
        return;
    case ExtrasItem::Encrypt:
        return app.open_modal(M::EncryptDocument{});
    case ExtrasItem::RemovePassword:
        return app.remove_password();
    case ExtrasItem::RemoveMetadata:
        app.apply_edit(E::RemoveMetadata{});
        return;
    case ExtrasItem::DefaultProgram: {
        // The program does not register itself; it opens the desktop's settings where the user
        // chooses it.
        const auto command = platform::default_apps_settings_command();
        auto r = app.launcher ? app.launcher(command) : platform::launch_uri(command);
        if (r)
            app.notify("Systemeinstellungen geöffnet: dort \u201Elumora\u201C für .pdf wählen.");
        else
            app.report_error(fmt::format("Einstellungen öffnen: {}", r.error().message()));
        return;
    }
    }
}

void extras_menu(app::App &app, bool has_document) {
    if (auto chosen = draw_menu_entries(extras_menu_entries(has_document)))
        extras_menu_act(app, ExtrasItem(*chosen));
}

} // namespace panels
