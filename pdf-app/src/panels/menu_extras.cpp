// "Extras": the document tools, and the way to the desktop's choice of the default PDF program.
#include "panels/menus.hpp"

namespace panels {

std::vector<MenuEntry> extras_menu_entries(const MenuSnapshot &snap) {
    return menu_command_entries(Menu::Extras, CommandState{.snap = snap});
}

} // namespace panels
