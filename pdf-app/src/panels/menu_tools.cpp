// "Werkzeuge": the sixteen tools; the chosen one becomes the current tool.
#include "canvas/tools.hpp"
#include "panels/menus.hpp"

namespace panels {

std::vector<MenuEntry> tools_menu_entries(canvas::Tool current) {
    std::vector<MenuEntry> out;
    for (canvas::Tool t : canvas::all_tools())
        out.push_back(MenuEntry{.id = int(t),
                                .text = entry_text(canvas::tool_icon(t), canvas::tool_name(t),
                                                   canvas::tool_key_letter(t)),
                                .selected = t == current});
    return out;
}

} // namespace panels
