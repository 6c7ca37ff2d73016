// "Datei": creating, opening, saving, exporting, printing and closing documents, and quitting;
// with the recent-files sub-menu.
#include <algorithm>

#include "engine/utf8.hpp"
#include "panels/menus.hpp"

namespace panels {

namespace {

using K = MenuEntry::Kind;

} // namespace

std::vector<MenuEntry> file_menu_entries(const MenuSnapshot &snap) {
    std::vector<MenuEntry> out = menu_command_entries(Menu::File, CommandState{.snap = snap});
    // The recently opened files follow "Öffnen".
    auto open = std::ranges::find(out, int(Command::Open), &MenuEntry::id);
    // Steps past the entry only when it was found: with it at index 1 the sub-menu goes in at
    // index 2, without it at the end of the menu.
    if (open != out.end())
        ++open;
    out.insert(open,
               MenuEntry{.kind = K::Submenu, .text = entry_text("\uE094", "Zuletzt geöffnet")});
    return out;
}

// Each id is an index into `recent`, so the caller must look it up in the same list: the third
// file has id 2.
std::vector<MenuEntry> recent_menu_entries(std::span<const std::filesystem::path> recent,
                                           host::Rgba weak_text) {
    // A label can't be chosen, so its id of -1 is never returned and never used as an index.
    if (recent.empty())
        return {MenuEntry{.kind = K::Label, .text = "Leer", .color = weak_text}};
    std::vector<MenuEntry> out;
    for (std::size_t i = 0; i < recent.size(); ++i)
        out.push_back(MenuEntry{.kind = K::Button,
                                .id = int(i),
                                .text = engine::visible_text(engine::file_name_text(recent[i])),
                                .tooltip = engine::visible_text(recent[i].native())});
    return out;
}

} // namespace panels
