// The menu bar in the top panel "menu": the seven menu buttons drawn from what the application
// shows; the chosen entry goes back to it.
#include <imgui.h>

#include "panels/menus.hpp"

namespace panels {

MenuChoice menu_bar_items(const MenuBarView &view, const host::Palette &palette) {
    MenuChoice choice;
    // The titles are always enabled.
    auto menu = [](const char *title, auto &&content) {
        const bool open = ImGui::BeginMenu(title);
        record_entry_rect(title);
        if (open) {
            content();
            ImGui::EndMenu();
        }
    };
    auto commands = [&](const std::vector<MenuEntry> &entries,
                        const std::function<void(const MenuEntry &)> &submenu = {}) {
        if (auto chosen = draw_menu_entries(entries, submenu))
            choice.command = Command(*chosen);
    };
    const MenuSnapshot &snap = view.snap;
    menu("Datei", [&] {
        commands(file_menu_entries(snap), [&](const MenuEntry &) {
            const auto entries = recent_menu_entries(view.recent, palette.text_muted);
            if (auto i = draw_menu_entries(entries); i && !view.recent.empty())
                choice.recent = view.recent[std::size_t(*i)];
        });
    });
    menu("Bearbeiten", [&] {
        commands(edit_menu_entries(snap, view.has_selection_text && view.has_selection_text()));
    });
    menu("Seite", [&] { commands(page_menu_entries(snap, view.page_targets, palette.danger)); });
    menu("Ansicht",
         [&] { commands(view_menu_entries(view.show_left, view.show_right, view.dark)); });
    menu("Werkzeuge", [&] {
        const auto entries = tools_menu_entries(view.tool);
        if (auto chosen = draw_menu_entries(entries))
            choice.tool = canvas::Tool(*chosen);
    });
    menu("Extras", [&] { commands(extras_menu_entries(snap)); });
    menu("Hilfe", [&] { commands(help_menu_entries()); });
    return choice;
}

MenuChoice menu_panel(const MenuBarView &view, const host::Palette &palette) {
    MenuChoice choice;
    // The frame has drawn the panel window; this appends the bar to it. The bar needs a window
    // of its own that carries a menu bar, laid over the whole panel.
    ImGui::Begin("menu");
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    ImGui::SetCursorScreenPos(pos);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 4));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, IM_COL32(0, 0, 0, 0));
    const bool open = ImGui::BeginChild("##menubar", size, false,
                                        ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar |
                                            ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
    if (open && ImGui::BeginMenuBar()) {
        choice = menu_bar_items(view, palette);
        ImGui::EndMenuBar();
    }
    ImGui::EndChild();
    ImGui::End();
    return choice;
}

} // namespace panels
