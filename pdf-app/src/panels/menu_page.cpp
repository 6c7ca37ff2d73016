// "Seite": rotating, inserting, dissolving groups, moving and deleting pages.
#include <fmt/format.h>

#include "panels/menus.hpp"

namespace panels {

std::vector<MenuEntry> page_menu_entries(const MenuSnapshot &snap, std::size_t target_count,
                                         host::Rgba danger) {
    const std::string suffix = target_count >= 2 ? fmt::format(" ({} Seiten)", target_count) : "";
    const CommandState s{.snap = snap, .targets = target_count};
    return menu_command_entries(Menu::Page, [&](Command command) {
        switch (command) {
        // The commands that act on the selected pages say how many there are.
        case Command::RotateLeft:
        case Command::RotateRight:
            return command_entry(command, s, suffix);
        case Command::DeletePages: {
            MenuEntry del = command_entry(command, s, suffix);
            del.color = danger;
            return del;
        }
        default:
            return command_entry(command, s);
        }
    });
}

} // namespace panels
