// "Hilfe": the update check on request, the shortcut list and the about window.
#include "panels/menus.hpp"

namespace panels {

std::vector<MenuEntry> help_menu_entries() {
    return menu_command_entries(Menu::Help, CommandState{});
}

} // namespace panels
