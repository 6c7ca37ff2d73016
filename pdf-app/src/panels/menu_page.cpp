// "Seite": rotating, inserting, dissolving groups, moving and deleting pages.
#include <imgui.h>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/page_set.hpp"
#include "panels/menus.hpp"

namespace panels {

std::vector<std::uint64_t> page_menu_targets(const app::DocumentTab *active) {
    if (!active)
        return {};
    if (!active->selected_pages.empty())
        return app::collect_page_set(active->selected_pages);
    return {active->current_page};
}

std::vector<MenuEntry> page_menu_entries(const MenuSnapshot &snap, std::size_t target_count,
                                         app::Rgba danger) {
    const std::string suffix = target_count >= 2 ? fmt::format(" ({} Seiten)", target_count) : "";
    const bool doc = snap.has_document;
    auto button = [](PageItem id, std::string text, bool enabled) {
        return MenuEntry{.id = int(id), .text = std::move(text), .enabled = enabled};
    };
    const MenuEntry sep{.kind = MenuEntry::Kind::Separator};
    MenuEntry dissolve =
        button(PageItem::Dissolve,
               entry_text("\uE746", "Gruppen auflösen (Objekte bearbeitbar machen)"), doc);
    dissolve.tooltip = "Löst Form-XObjects der aktuellen Seite in den Seiteninhalt auf";
    MenuEntry del = button(PageItem::Delete, entry_text("\uE4A6", "Löschen" + suffix),
                           doc && snap.page_count > target_count);
    del.color = danger;
    return {
        button(PageItem::RotateLeft, entry_text("\uE014", "Links drehen" + suffix), doc),
        button(PageItem::RotateRight, entry_text("\uE016", "Rechts drehen" + suffix), doc),
        sep,
        button(PageItem::InsertBlank, entry_text("\uE236", "Leere Seite einfügen \u2026"), doc),
        button(PageItem::InsertFromFile,
               entry_text("\uE710", "Seiten aus Datei einfügen (nach aktueller) \u2026"), doc),
        dissolve,
        button(PageItem::Move, entry_text("\uE534", "Seiten verschieben \u2026"), doc),
        sep,
        del,
    };
}

void page_menu_act(app::App &app, PageItem item, const MenuSnapshot &snap,
                   const std::vector<std::uint64_t> &targets) {
    using E = engine::EditCommand;
    using M = app::Modal;
    switch (item) {
    case PageItem::RotateLeft:
        app.apply_edit(E::RotatePages{targets, -1});
        return;
    case PageItem::RotateRight:
        app.apply_edit(E::RotatePages{targets, 1});
        return;
    case PageItem::InsertBlank:
        return app.open_modal(M::InsertBlankPage{.index = snap.current_page + 1});
    case PageItem::InsertFromFile:
        return app.insert_pdf_dialog(snap.current_page + 1);
    case PageItem::Dissolve:
        app.apply_edit(E::DissolveGroups{snap.current_page});
        return;
    case PageItem::Move:
        return app.open_modal(M::MovePages{fmt::format("{}", snap.current_page + 1), ""});
    case PageItem::Delete:
        // The entry is greyed out while every page is a target; the engine refuses it anyway.
        if (snap.page_count > targets.size())
            app.apply_edit(E::DeletePages{targets});
        return;
    }
}

void page_menu(app::App &app, const MenuSnapshot &snap, app::Rgba danger) {
    const auto targets = page_menu_targets(app.active_tab());
    const auto entries = page_menu_entries(snap, targets.size(), danger);
    if (auto chosen = draw_menu_entries(entries))
        page_menu_act(app, PageItem(*chosen), snap, targets);
}

} // namespace panels
