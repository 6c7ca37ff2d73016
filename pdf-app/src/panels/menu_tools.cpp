// "Werkzeuge": the sixteen tools; the chosen one becomes the current tool.
#include <imgui.h>

#include "app/app.hpp"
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

void tools_menu_act(app::App &app, canvas::Tool tool) {
    // Also for the tool already chosen: the drag, the stroke and the selection are reset.
    app.set_tool(tool);
}

void tools_menu(app::App &app) {
    const auto entries = tools_menu_entries(app.tool);
    if (auto chosen = draw_menu_entries(entries))
        tools_menu_act(app, canvas::Tool(*chosen));
}

} // namespace panels
