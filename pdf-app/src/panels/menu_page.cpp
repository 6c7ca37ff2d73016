// "Seite": rotating, inserting, dissolving groups, moving and deleting pages.
#include <fmt/format.h>

#include "panels/menus.hpp"

namespace panels {

std::vector<MenuEntry> page_menu_entries(const MenuSnapshot &snap, std::size_t target_count,
                                         host::Rgba danger) {
    const std::string suffix = target_count >= 2 ? fmt::format(" ({} Seiten)", target_count) : "";
    const CommandState s{.snap = snap, .targets = target_count};
    using C = Command;
    const MenuEntry sep{.kind = MenuEntry::Kind::Separator};
    MenuEntry del = command_entry(C::DeletePages, s, suffix);
    del.color = danger;
    return {
        command_entry(C::RotateLeft, s, suffix),
        command_entry(C::RotateRight, s, suffix),
        sep,
        command_entry(C::InsertBlank, s),
        command_entry(C::InsertFromFile, s),
        command_entry(C::Dissolve, s),
        command_entry(C::MovePages, s),
        sep,
        del,
    };
}

} // namespace panels
