// "Seite": rotating, inserting, dissolving groups, moving and deleting pages.
#include <fmt/format.h>

#include "app/document_tab.hpp"
#include "app/page_set.hpp"
#include "panels/menus.hpp"

namespace panels {

std::vector<std::uint64_t> page_menu_targets(const app::DocumentTab *active) {
    if (!active)
        return {};
    if (!active->selected_pages.empty())
        return app::collect_page_set(active->selected_pages);
    return {active->current_page};
}

std::vector<MenuEntry> page_menu_entries(const MenuSnapshot &snap, std::size_t target_count,
                                         app::Rgba danger) {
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
