// "Hilfe": the update check on request, the shortcut list and the about window.
#include <imgui.h>

#include "app/app.hpp"
#include "panels/menus.hpp"

namespace panels {

std::vector<MenuEntry> help_menu_entries() {
    return {
        MenuEntry{.id = int(HelpItem::Updates),
                  .text = entry_text("\uE094", "Nach Updates suchen \u2026")},
        MenuEntry{.id = int(HelpItem::Shortcuts), .text = entry_text("\uE2D8", "Tastenkürzel")},
        MenuEntry{.id = int(HelpItem::About), .text = entry_text("\uE2CE", "Über lumora")},
    };
}

void help_menu_act(app::App &app, HelpItem item) {
    switch (item) {
    case HelpItem::Updates:
        return app.check_for_updates();
    case HelpItem::Shortcuts:
        return app.open_modal(app::Modal::ShortcutHelp{});
    case HelpItem::About:
        return app.open_modal(app::Modal::About{});
    }
}

void help_menu(app::App &app) {
    if (auto chosen = draw_menu_entries(help_menu_entries()))
        help_menu_act(app, HelpItem(*chosen));
}

} // namespace panels
