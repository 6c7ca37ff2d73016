/*
 * Draws the context menu of a page thumbnail and turns a click on an entry into an action for the
 * caller's list; the document itself is not touched here. For each entry, thumbnail_context_menu
 * asks for a label, then whether it is enabled, and after a click for the action. Rotate and
 * delete take icon, label and enabling rule from the command table through page_command and act on
 * the pages from thumbnail_menu_targets. The blank-page entries bring their own texts and refer to
 * the clicked page alone.
 */
#include "panels/thumbnail_menu.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "engine/types.hpp"
#include "host/theme.hpp"
#include "panels/command_table.hpp"

namespace panels {

namespace {

std::string glyph_label(std::string_view glyph, std::string_view text) {
    return fmt::format("{} {}", glyph, text);
}

// The command of the page menu an entry does for the thumbnail's pages; none for the blank pages
// next to it.
std::optional<Command> page_command(ThumbnailMenuItem item) {
    switch (item) {
    case ThumbnailMenuItem::RotateLeft:
        return Command::RotateLeft;
    case ThumbnailMenuItem::RotateRight:
        return Command::RotateRight;
    case ThumbnailMenuItem::Delete:
        return Command::DeletePages;
    case ThumbnailMenuItem::BlankBefore:
    case ThumbnailMenuItem::BlankAfter:
        break;
    }
    return std::nullopt;
}

} // namespace

// With pages 2, 5 and 7 selected, a click on 5 gives all three and a click on 3 gives just 3. The
// selection stays as it is, and the result holds at least `page`.
std::vector<std::uint64_t> thumbnail_menu_targets(const SideView &tab, std::uint64_t page) {
    if (tab.selected_pages.contains(page))
        return {tab.selected_pages.begin(), tab.selected_pages.end()};
    return {page};
}

std::string thumbnail_menu_label(ThumbnailMenuItem item) {
    if (auto command = page_command(item)) {
        const CommandRow &row = command_row(*command);
        return glyph_label(row.icon, row.label);
    }
    // The blank pages show the icon of the page menu's blank-page entry.
    const std::string_view blank = command_row(Command::InsertBlank).icon;
    return glyph_label(blank, item == ThumbnailMenuItem::BlankBefore ? "Leere Seite davor"
                                                                     : "Leere Seite danach");
}

bool thumbnail_menu_item_enabled(ThumbnailMenuItem item, const SideView &tab, std::uint64_t page) {
    const auto command = page_command(item);
    if (!command)
        return true;
    // This state is built for the check alone: fields not named here keep their defaults. If the
    // rule for one of these commands comes to depend on another field, it has to be filled in here
    // too.
    const CommandState state{.snap = {.has_document = true, .page_count = tab.summary.page_count},
                             .targets = thumbnail_menu_targets(tab, page).size()};
    return command_enabled(*command, state);
}

canvas::CanvasAction thumbnail_menu_action(ThumbnailMenuItem item, const SideView &tab,
                                           std::uint64_t page) {
    using E = engine::EditCommand;
    const auto &sizes = tab.summary.page_sizes;
    // A blank page takes the size looked up for the clicked page, so it matches its neighbour.
    const auto [w, h] = engine::page_size_or_a4(sizes, page);
    switch (item) {
    case ThumbnailMenuItem::RotateLeft:
        // The sign carries the direction: -1 turns left, 1 turns right.
        return canvas::CanvasAction::Edit{E::RotatePages{thumbnail_menu_targets(tab, page), -1}};
    case ThumbnailMenuItem::RotateRight:
        return canvas::CanvasAction::Edit{E::RotatePages{thumbnail_menu_targets(tab, page), 1}};
    case ThumbnailMenuItem::BlankBefore:
        return canvas::CanvasAction::Edit{E::InsertBlankPage{page, w, h}};
    case ThumbnailMenuItem::BlankAfter:
        // The new page goes in at the given position: for page 4, "davor" passes 4 and "danach"
        // passes 5.
        return canvas::CanvasAction::Edit{E::InsertBlankPage{page + 1, w, h}};
    case ThumbnailMenuItem::Delete:
        // Delete leaves the switch for the return below it. An enumerator added without a case
        // here would come back as a deletion too.
        break;
    }
    return canvas::CanvasAction::Edit{E::DeletePages{thumbnail_menu_targets(tab, page)}};
}

void thumbnail_context_menu(const SideView &tab, std::uint64_t page, canvas::CanvasActions &actions,
                            const host::Palette &palette) {
    auto entry = [&](ThumbnailMenuItem item) {
        const std::string label = thumbnail_menu_label(item);
        const bool enabled = thumbnail_menu_item_enabled(item, tab, page);
        const bool danger = item == ThumbnailMenuItem::Delete;
        // The colour is pushed and popped under the same condition, which keeps ImGui's style
        // stack balanced.
        if (danger)
            ImGui::PushStyleColor(ImGuiCol_Text, palette.danger.vec4());
        // Called for enabled entries as well, with false, so that EndDisabled below needs no
        // condition.
        ImGui::BeginDisabled(!enabled);
        if (ImGui::Selectable(label.c_str())) {
            canvas::push_canvas_action(actions, thumbnail_menu_action(item, tab, page));
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        if (danger)
            ImGui::PopStyleColor();
    };
    entry(ThumbnailMenuItem::RotateLeft);
    entry(ThumbnailMenuItem::RotateRight);
    ImGui::Separator();
    entry(ThumbnailMenuItem::BlankBefore);
    entry(ThumbnailMenuItem::BlankAfter);
    ImGui::Separator();
    entry(ThumbnailMenuItem::Delete);
}

} // namespace panels
