// "Ansicht": zoom and fit of the active document, the side panels and the dark scheme.
#include <imgui.h>

#include "app/app.hpp"
#include "app/shortcuts.hpp"
#include "app/theme.hpp"
#include "panels/menus.hpp"

namespace panels {

std::vector<MenuEntry> view_menu_entries(bool show_left, bool show_right, bool dark) {
    auto button = [](ViewItem id, std::string text) {
        return MenuEntry{.id = int(id), .text = std::move(text)};
    };
    auto check = [](ViewItem id, std::string text, bool on) {
        return MenuEntry{.kind = MenuEntry::Kind::Checkbox,
                         .id = int(id),
                         .text = std::move(text),
                         .checked = on};
    };
    return {
        button(ViewItem::ZoomIn, entry_text("\uE310", "Vergrößern", "Strg++")),
        button(ViewItem::ZoomOut, entry_text("\uE30E", "Verkleinern", "Strg+\u2212")),
        button(ViewItem::FitWidth, entry_text("\uE534", "Seitenbreite", "Strg+0")),
        button(ViewItem::FitPage, entry_text("\uE626", "Ganze Seite")),
        button(ViewItem::ActualSize, entry_text("", "100 %", "Strg+1")),
        MenuEntry{.kind = MenuEntry::Kind::Separator},
        check(ViewItem::ShowLeft, "Seitenleiste", show_left),
        check(ViewItem::ShowRight, "Eigenschaften", show_right),
        check(ViewItem::Dark, "Dunkles Design", dark),
    };
}

void view_menu_act(app::App &app, ViewItem item) {
    // The zoom steps are those of the keyboard shortcuts and the toolbar.
    switch (item) {
    case ViewItem::ZoomIn:
        return app::shortcut_zoom_in(app);
    case ViewItem::ZoomOut:
        return app::shortcut_zoom_out(app);
    case ViewItem::FitWidth:
        return app::shortcut_fit_width(app);
    case ViewItem::FitPage:
        if (auto *tab = app.active_tab())
            tab->fit = app::FitMode::Page;
        return;
    case ViewItem::ActualSize:
        return app::shortcut_actual_size(app);
    case ViewItem::ShowLeft:
        app.prefs.show_left = !app.prefs.show_left;
        return;
    case ViewItem::ShowRight:
        app.prefs.show_right = !app.prefs.show_right;
        return;
    case ViewItem::Dark:
        app.prefs.dark = !app.prefs.dark;
        app::apply_theme(app.prefs.dark);
        return;
    }
}

void view_menu(app::App &app) {
    const auto entries =
        view_menu_entries(app.prefs.show_left, app.prefs.show_right, app.prefs.dark);
    if (auto chosen = draw_menu_entries(entries))
        view_menu_act(app, ViewItem(*chosen));
}

} // namespace panels
