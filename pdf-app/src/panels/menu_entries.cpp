// The entry conventions every menu keeps, the command entries each menu takes from the rows'
// places, and the one drawing step for a table of entries.
#include <imgui.h>

#include "panels/menus.hpp"
#include "panels/widgets.hpp"

namespace panels {

namespace {

// Borrowed, not owned, and shared by the menu titles and entries alike: whoever sets a sink must
// reset it to null before that vector goes away, since later draws write through it.
EntryRects *g_rects = nullptr;

void record_rect(const std::string &text) {
    record_entry_rect(text);
}

} // namespace

// ImGui reports the rectangle of the last submitted item, so the call has to come right after the
// item it names. Rectangles are appended: equal texts give several elements, and they pile up from
// frame to frame until the sink's owner clears it.
void record_entry_rect(std::string_view text) {
    if (!g_rects)
        return;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    g_rects->emplace_back(std::string(text), EntryRect{a.x, a.y, b.x, b.y});
}

void set_entry_rect_sink(EntryRects *sink) {
    g_rects = sink;
}

std::string entry_text(std::string_view glyph, std::string_view label, std::string_view shortcut) {
    std::string out;
    if (!glyph.empty()) {
        out += glyph;
        out += "  ";
    }
    out += label;
    if (!shortcut.empty()) {
        out += "          ";
        out += shortcut;
    }
    return out;
}

// The suffix joins the label before the shortcut is added, so with three target pages " (3
// Seiten)" stands between the label and the shortcut. The kind stays Button.
MenuEntry command_entry(Command command, const CommandState &state, std::string_view suffix) {
    const CommandRow &row = command_row(command);
    const std::string label = std::string(row.label) + std::string(suffix);
    return MenuEntry{.id = int(command),
                     .text = entry_text(row.icon, label, row.menu_hint ? row.shortcut : ""),
                     .enabled = command_enabled(command, state),
                     .tooltip = std::string(row.tooltip)};
}

// Takes no CommandState, so the box is always enabled.
MenuEntry command_check(Command command, bool checked) {
    return MenuEntry{.kind = MenuEntry::Kind::Checkbox,
                     .id = int(command),
                     .text = std::string(command_row(command).label),
                     .checked = checked};
}

std::vector<MenuEntry> menu_command_entries(Menu menu,
                                            const std::function<MenuEntry(Command)> &entry) {
    std::vector<MenuEntry> out;
    for (const CommandRow *row : menu_rows(command_table(), menu)) {
        if (row->menu.after_separator)
            out.push_back(MenuEntry{.kind = MenuEntry::Kind::Separator});
        out.push_back(entry(row->id));
    }
    return out;
}

std::vector<MenuEntry> menu_command_entries(Menu menu, const CommandState &state) {
    return menu_command_entries(menu,
                                [&](Command command) { return command_entry(command, state); });
}

// Only reports the choice and carries nothing out. What is picked inside a sub-menu is not in the
// result; the callback has to store it itself, as menu_bar_items does with the recent file.
std::optional<int> draw_menu_entries(std::span<const MenuEntry> entries,
                                     const std::function<void(const MenuEntry &)> &submenu) {
    std::optional<int> chosen;
    int n = 0;
    for (const auto &e : entries) {
        // Two entries may show the same text (recent files of the same name in two folders).
        ImGui::PushID(n++);
        if (e.color)
            ImGui::PushStyleColor(ImGuiCol_Text, e.color->vec4());
        switch (e.kind) {
        case MenuEntry::Kind::Separator:
            ImGui::Separator();
            break;
        case MenuEntry::Kind::Label:
            ImGui::TextUnformatted(e.text.c_str());
            record_rect(e.text);
            break;
        case MenuEntry::Kind::Submenu: {
            const bool open = ImGui::BeginMenu(e.text.c_str(), e.enabled);
            // Recorded before the content is drawn, because the sub-menu's own items would then be
            // the last ones.
            record_rect(e.text);
            if (open) {
                if (submenu)
                    submenu(e);
                ImGui::EndMenu();
            }
            break;
        }
        case MenuEntry::Kind::Checkbox: {
            // ImGui flips this copy only. The entry shows the new state once the table is rebuilt
            // from the changed setting.
            bool value = e.checked;
            ImGui::BeginDisabled(!e.enabled);
            // A check box leaves the menu open.
            if (ImGui::Checkbox(e.text.c_str(), &value))
                chosen = e.id;
            ImGui::EndDisabled();
            record_rect(e.text);
            break;
        }
        // The shortcut argument stays null because entry_text has already put the shortcut into
        // the text.
        case MenuEntry::Kind::Button:
            // A menu item closes the whole chain of open menus when it is chosen.
            if (ImGui::MenuItem(e.text.c_str(), nullptr, e.selected, e.enabled))
                chosen = e.id;
            record_rect(e.text);
            break;
        }
        // Popped under the same condition as the push, and before the tooltip, which so keeps its
        // own colour.
        if (e.color)
            ImGui::PopStyleColor();
        // ImGui does not count a disabled item as hovered without this flag, and greyed entries
        // should show their tooltip too.
        if (!e.tooltip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            hover_text(e.tooltip);
        ImGui::PopID();
    }
    return chosen;
}

} // namespace panels
