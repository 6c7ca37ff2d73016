// "Bearbeiten": undo and redo, copying the selected text, text recognition and the search.
#include "panels/menus.hpp"

namespace panels {

std::vector<MenuEntry> edit_menu_entries(const MenuSnapshot &snap, bool has_selection_text) {
    return menu_command_entries(
        Menu::Edit, CommandState{.snap = snap, .has_selection_text = has_selection_text});
}

} // namespace panels
