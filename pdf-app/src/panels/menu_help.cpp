// "Hilfe": the update check on request, the shortcut list and the about window.
#include "panels/menus.hpp"

namespace panels {

std::vector<MenuEntry> help_menu_entries() {
    const CommandState s{};
    return {
        command_entry(Command::Updates, s),
        command_entry(Command::ShortcutHelp, s),
        command_entry(Command::About, s),
    };
}

} // namespace panels
