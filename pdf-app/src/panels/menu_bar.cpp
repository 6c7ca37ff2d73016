// The menu bar in the top panel "menu": the frame's snapshot and the seven menu buttons; the
// chosen entry goes to the one function that carries commands out.
#include <imgui.h>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "panels/menus.hpp"

namespace panels {

MenuSnapshot take_menu_snapshot(const app::App &app) {
    MenuSnapshot s;
    s.has_document = !app.tabs.empty();
    if (app.active < app.tabs.size()) {
        const auto &sum = app.tabs[app.active].summary;
        s.can_undo = sum.can_undo;
        s.can_redo = sum.can_redo;
        s.page_count = sum.page_count;
        s.current_page = app.tabs[app.active].current_page;
    }
    return s;
}

void menu_bar_items(app::App &app, host::Frame &frame, const MenuSnapshot &snap,
                    const app::Palette &palette) {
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
            app::run_command(app, frame, Command(*chosen));
    };
    menu("Datei", [&] {
        commands(file_menu_entries(snap),
                 [&](const MenuEntry &) { recent_files_menu(app, palette.text_muted); });
    });
    menu("Bearbeiten", [&] {
        const app::DocumentTab *tab = app.active_tab();
        const auto text = tab ? tab->selected_text() : std::nullopt;
        commands(edit_menu_entries(snap, text && !text->empty()));
    });
    menu("Seite", [&] {
        commands(
            page_menu_entries(snap, page_menu_targets(app.active_tab()).size(), palette.danger));
    });
    menu("Ansicht", [&] {
        commands(view_menu_entries(app.prefs.show_left, app.prefs.show_right, app.prefs.dark));
    });
    menu("Werkzeuge", [&] { tools_menu(app); });
    menu("Extras", [&] { commands(extras_menu_entries(snap.has_document)); });
    menu("Hilfe", [&] { commands(help_menu_entries()); });
}

void menu_panel(app::App &app, host::Frame &frame) {
    const MenuSnapshot snap = take_menu_snapshot(app);
    const app::Palette &palette = app::palette(app.prefs.dark);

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
        menu_bar_items(app, frame, snap, palette);
        ImGui::EndMenuBar();
    }
    ImGui::EndChild();
    ImGui::End();
}

} // namespace panels
