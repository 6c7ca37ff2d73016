// "Ansicht": zoom and fit of the active document, the side panels and the dark scheme.
#include "panels/menus.hpp"

namespace panels {

std::vector<MenuEntry> view_menu_entries(bool show_left, bool show_right, bool dark) {
    // The zoom entries stay enabled without a document; they then change nothing.
    const CommandState s{};
    return menu_command_entries(Menu::View, [&](Command command) {
        switch (command) {
        case Command::ToggleLeft:
            return command_check(command, show_left);
        case Command::ToggleRight:
            return command_check(command, show_right);
        case Command::ToggleDark:
            return command_check(command, dark);
        default:
            return command_entry(command, s);
        }
    });
}

} // namespace panels
