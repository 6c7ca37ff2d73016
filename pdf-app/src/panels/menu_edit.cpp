// "Bearbeiten": undo and redo, copying the selected text, text recognition and the search.
#include "panels/menus.hpp"

namespace panels {

std::vector<MenuEntry> edit_menu_entries(const MenuSnapshot &snap, bool has_selection_text) {
    const MenuEntry sep{.kind = MenuEntry::Kind::Separator};
    const CommandState s{.snap = snap, .has_selection_text = has_selection_text};
    using C = Command;
    return {
        command_entry(C::Undo, s),
        command_entry(C::Redo, s),
        sep,
        command_entry(C::Copy, s),
        sep,
        command_entry(C::OcrPage, s),
        command_entry(C::OcrAll, s),
        sep,
        command_entry(C::Find, s),
    };
}

} // namespace panels
