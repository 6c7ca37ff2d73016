#include "panels/thumbnail_menu.hpp"

#include <imgui.h>

#include "app/document_tab.hpp"
#include "app/theme.hpp"
#include "engine/utf8.hpp"

namespace panels {

namespace {

std::string glyph_label(char32_t glyph, const char *text) {
    std::string out;
    engine::append_utf8(out, glyph);
    out += ' ';
    out += text;
    return out;
}

} // namespace

std::vector<std::uint64_t> thumbnail_menu_targets(const app::DocumentTab &tab, std::uint64_t page) {
    if (tab.selected_pages.contains(page))
        return {tab.selected_pages.begin(), tab.selected_pages.end()};
    return {page};
}

std::string thumbnail_menu_label(ThumbnailMenuItem item) {
    switch (item) {
    case ThumbnailMenuItem::RotateLeft:
        return glyph_label(0xE014, "Links drehen");
    case ThumbnailMenuItem::RotateRight:
        return glyph_label(0xE016, "Rechts drehen");
    case ThumbnailMenuItem::BlankBefore:
        return glyph_label(0xE236, "Leere Seite davor");
    case ThumbnailMenuItem::BlankAfter:
        return glyph_label(0xE236, "Leere Seite danach");
    case ThumbnailMenuItem::Delete:
        return glyph_label(0xE4A6, "Löschen");
    }
    return {};
}

bool thumbnail_menu_item_enabled(ThumbnailMenuItem item, const app::DocumentTab &tab,
                                 std::uint64_t page) {
    if (item != ThumbnailMenuItem::Delete)
        return true;
    return thumbnail_menu_targets(tab, page).size() < tab.summary.page_count;
}

app::CanvasAction thumbnail_menu_action(ThumbnailMenuItem item, const app::DocumentTab &tab,
                                        std::uint64_t page) {
    using E = engine::EditCommand;
    const auto &sizes = tab.summary.page_sizes;
    const auto [w, h] = engine::page_size_or_a4(sizes, page);
    switch (item) {
    case ThumbnailMenuItem::RotateLeft:
        return app::CanvasAction::Edit{E::RotatePages{thumbnail_menu_targets(tab, page), -1}};
    case ThumbnailMenuItem::RotateRight:
        return app::CanvasAction::Edit{E::RotatePages{thumbnail_menu_targets(tab, page), 1}};
    case ThumbnailMenuItem::BlankBefore:
        return app::CanvasAction::Edit{E::InsertBlankPage{page, w, h}};
    case ThumbnailMenuItem::BlankAfter:
        return app::CanvasAction::Edit{E::InsertBlankPage{page + 1, w, h}};
    case ThumbnailMenuItem::Delete:
        break;
    }
    return app::CanvasAction::Edit{E::DeletePages{thumbnail_menu_targets(tab, page)}};
}

void thumbnail_context_menu(const app::DocumentTab &tab, std::uint64_t page,
                            app::CanvasActions &actions, const app::Palette &palette) {
    auto entry = [&](ThumbnailMenuItem item) {
        const std::string label = thumbnail_menu_label(item);
        const bool enabled = thumbnail_menu_item_enabled(item, tab, page);
        const bool danger = item == ThumbnailMenuItem::Delete;
        if (danger)
            ImGui::PushStyleColor(ImGuiCol_Text, palette.danger.vec4());
        ImGui::BeginDisabled(!enabled);
        if (ImGui::Selectable(label.c_str())) {
            app::push_canvas_action(actions, thumbnail_menu_action(item, tab, page));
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
