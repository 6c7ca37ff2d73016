// "Bearbeiten": undo and redo, copying the selected text, text recognition and the search.
#include <imgui.h>

#include "app/app.hpp"
#include "panels/menus.hpp"

namespace panels {

namespace {

MenuEntry button(EditItem id, std::string text, bool enabled) {
    return MenuEntry{.id = int(id), .text = std::move(text), .enabled = enabled};
}

std::optional<std::string> active_selection_text(app::App &app) {
    if (const app::DocumentTab *tab = app.active_tab())
        return tab->selected_text();
    return std::nullopt;
}

} // namespace

std::vector<MenuEntry> edit_menu_entries(const MenuSnapshot &snap, bool has_selection_text) {
    const MenuEntry sep{.kind = MenuEntry::Kind::Separator};
    const bool doc = snap.has_document;
    return {
        button(EditItem::Undo, entry_text("\uE038", "Rückgängig", "Strg+Z"), snap.can_undo),
        button(EditItem::Redo, entry_text("\uE036", "Wiederholen", "Strg+Y"), snap.can_redo),
        sep,
        button(EditItem::Copy, entry_text("\uE1CA", "Auswahl kopieren", "Strg+C"),
               has_selection_text),
        sep,
        button(EditItem::OcrPage, entry_text("\uE48A", "Texterkennung (OCR) \u2013 aktuelle Seite"),
               doc),
        button(EditItem::OcrAll, entry_text("\uE48A", "Texterkennung (OCR) \u2013 alle Seiten"),
               doc),
        sep,
        button(EditItem::Find, entry_text("\uE30C", "Suchen \u2026", "Strg+F"), doc),
    };
}

void edit_menu_act(app::App &app, EditItem item, const MenuSnapshot &snap) {
    switch (item) {
    case EditItem::Undo:
        return app.undo();
    case EditItem::Redo:
        return app.redo();
    case EditItem::Copy:
        if (auto text = active_selection_text(app)) {
            ImGui::SetClipboardText(text->c_str());
            app.notify("Kopiert");
        }
        return;
    case EditItem::OcrPage:
        return app.start_ocr({snap.current_page});
    case EditItem::OcrAll: {
        std::vector<std::uint64_t> pages(snap.page_count);
        for (std::size_t i = 0; i < pages.size(); ++i)
            pages[i] = i;
        return app.start_ocr(std::move(pages));
    }
    case EditItem::Find:
        app.prefs.show_left = true;
        app.prefs.left_tab = app::LeftTab::Search;
        app.search_focus = true;
        return;
    }
}

void edit_menu(app::App &app, const MenuSnapshot &snap) {
    const auto text = active_selection_text(app);
    const auto entries = edit_menu_entries(snap, text && !text->empty());
    if (auto chosen = draw_menu_entries(entries))
        edit_menu_act(app, EditItem(*chosen), snap);
}

} // namespace panels
