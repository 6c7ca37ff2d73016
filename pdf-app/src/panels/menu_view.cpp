// "Ansicht": zoom and fit of the active document, the side panels and the dark scheme.
#include "panels/menus.hpp"

namespace panels {

std::vector<MenuEntry> view_menu_entries(bool show_left, bool show_right, bool dark) {
    // The zoom entries stay enabled without a document; they then change nothing.
    const CommandState s{};
    using C = Command;
    return {
        command_entry(C::ZoomIn, s),
        command_entry(C::ZoomOut, s),
        command_entry(C::FitWidth, s),
        command_entry(C::FitPage, s),
        command_entry(C::ActualSize, s),
        MenuEntry{.kind = MenuEntry::Kind::Separator},
        command_check(C::ToggleLeft, show_left),
        command_check(C::ToggleRight, show_right),
        command_check(C::ToggleDark, dark),
    };
}

} // namespace panels
