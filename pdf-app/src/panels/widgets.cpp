#include "panels/widgets.hpp"

#include <algorithm>

#include <imgui_internal.h>

#include "host/fonts.hpp"

namespace panels {

bool icon_button(const IconButtonColours &colours, const std::string &icon, const char *hover,
                 bool enabled, bool selected, const char *id_suffix, float min_width) {
    ImGui::PushFont(host::font(18.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 7.0f);
    if (!selected)
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, (selected ? colours.on_accent : colours.text).vec4());
    if (selected) {
        ImGui::PushStyleColor(ImGuiCol_Button, colours.accent.vec4());
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colours.accent.vec4());
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, colours.accent.vec4());
    } else {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                              ImGui::GetStyleColorVec4(ImGuiCol_ButtonHovered));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive,
                              ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    }
    ImGui::BeginDisabled(!enabled);
    const std::string label = icon + "##" + hover + id_suffix;
    const ImVec2 text = ImGui::CalcTextSize(icon.c_str());
    const ImVec2 size{std::max(min_width, text.x + 8.0f), std::max(30.0f, text.y + 4.0f)};
    const bool clicked = ImGui::Button(label.c_str(), size);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(selected ? 1 : 2);
    ImGui::PopFont();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        hover_text(hover);
    return clicked && enabled;
}

bool frameless_button(const std::string &label, app::Rgba colour, float padding_x) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, colour.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {padding_x, ImGui::GetStyle().FramePadding.y});
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    return clicked;
}

void coloured_text(app::Rgba colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour.vec4());
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void coloured_wrapped_text(app::Rgba colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour.vec4());
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void same_line_if_fits(float width) {
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float after = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
    if (after + width <= right)
        ImGui::SameLine();
}

float small_button_width(const char *label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

void centred_wrapped_text(app::Rgba colour, std::string_view text) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float x0 = ImGui::GetCursorPosX();
    auto width = [](std::string_view t) {
        return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
    };
    auto show = [&](std::string_view line) {
        ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - width(line)) / 2));
        coloured_text(colour, line);
    };
    // Lines break at blanks; a word longer than the line stands alone.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(text.find(' ', start), text.size());
        while (end < text.size()) {
            const std::size_t next = std::min(text.find(' ', end + 1), text.size());
            if (width(text.substr(start, next - start)) > avail)
                break;
            end = next;
        }
        show(text.substr(start, end - start));
        start = end + 1;
    }
}

void hover_text(std::string_view text) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

Card begin_card(float margin) {
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    Card c;
    c.start = ImGui::GetCursorScreenPos();
    c.width = std::max(ImGui::GetContentRegionAvail().x, 2 * margin + 1);
    c.margin = margin;
    c.saved_work_max = w->WorkRect.Max.x;
    c.saved_content_max = w->ContentRegionRect.Max.x;
    // The content ends at the card's inner edge, so full-width widgets stay inside.
    w->WorkRect.Max.x = c.start.x + c.width - margin;
    w->ContentRegionRect.Max.x = c.start.x + c.width - margin;
    w->DrawList->ChannelsSplit(2);
    w->DrawList->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({c.start.x + margin, c.start.y + margin});
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(c.start.x + c.width - margin - w->Pos.x + w->Scroll.x);
    return c;
}

void end_card(const Card &c, app::Rgba fill, app::Rgba border, float rounding, ImDrawFlags corners,
              bool draw_border) {
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    const float bottom = ImGui::GetItemRectMax().y + c.margin;
    w->DrawList->ChannelsSetCurrent(0);
    const ImVec2 max{c.start.x + c.width, bottom};
    w->DrawList->AddRectFilled(c.start, max, fill.u32(), rounding, corners);
    if (draw_border)
        w->DrawList->AddRect(c.start, max, border.u32(), rounding, corners, 1.0f);
    w->DrawList->ChannelsMerge();
    w->WorkRect.Max.x = c.saved_work_max;
    w->ContentRegionRect.Max.x = c.saved_content_max;
    ImGui::SetCursorScreenPos(c.start);
    ImGui::Dummy({c.width, bottom - c.start.y});
}

} // namespace panels
