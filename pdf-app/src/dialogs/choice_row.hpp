// A labelled row of selectable buttons bound to one value, as several dialogs use it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace dialogs {

template <class T>
void choice_row(const char *label, const std::vector<std::pair<std::string, T>> &options,
                T &value) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::PushID(label);
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, {0.5f, 0.5f});
    for (const auto &[text, v] : options) {
        ImGui::SameLine();
        // A selectable moves down by the line's text offset, which the label's frame alignment
        // set; its own text is centred already, so it starts at the row's top like the label's
        // frame line, and both texts share one baseline.
        ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0;
        const ImVec2 size{ImGui::CalcTextSize(text.c_str()).x + 12, ImGui::GetFrameHeight()};
        if (ImGui::Selectable(text.c_str(), value == v, ImGuiSelectableFlags_None, size))
            value = v;
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

} // namespace dialogs
