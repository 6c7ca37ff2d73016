// "Datei": creating, opening, saving, exporting, printing and closing documents, and quitting;
// with the recent-files sub-menu.
#include "engine/utf8.hpp"
#include "panels/menus.hpp"

namespace panels {

namespace {

using K = MenuEntry::Kind;

MenuEntry separator() {
    return MenuEntry{.kind = K::Separator};
}

} // namespace

std::vector<MenuEntry> file_menu_entries(const MenuSnapshot &snap) {
    const CommandState s{.snap = snap};
    using C = Command;
    return {
        command_entry(C::New, s),
        command_entry(C::FromImages, s),
        command_entry(C::Open, s),
        MenuEntry{.kind = K::Submenu, .text = entry_text("\uE094", "Zuletzt geöffnet")},
        separator(),
        command_entry(C::Save, s),
        command_entry(C::SaveAs, s),
        separator(),
        command_entry(C::ExportImage, s),
        command_entry(C::Extract, s),
        command_entry(C::Append, s),
        separator(),
        command_entry(C::Print, s),
        separator(),
        command_entry(C::Close, s),
        command_entry(C::Quit, s),
    };
}

std::vector<MenuEntry> recent_menu_entries(std::span<const std::filesystem::path> recent,
                                           host::Rgba weak_text) {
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
