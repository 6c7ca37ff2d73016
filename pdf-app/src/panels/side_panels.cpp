/*
 * Keeps a side panel's width within its limits and lets the user drag its inner edge. The splitter
 * is a small ImGui window of its own, drawn each frame, that writes the new width straight into
 * the caller's variable.
 */
#include "panels/side_panels.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

namespace panels {

// std::clamp would hand a NaN back unchanged, hence the separate fallback.
float side_width(float width, float lo, float hi, float fallback) {
    if (std::isnan(width))
        return fallback;
    return std::clamp(width, lo, hi);
}

void side_splitter(const char *id, float edge_x, float top, float height, float &width, float lo,
                   float hi, bool grows_right, unsigned line_colour) {
    constexpr float kGrip = 6.0f;
    ImGui::SetNextWindowPos({edge_x - kGrip / 2, top});
    ImGui::SetNextWindowSize({kGrip, std::max(1.0f, height)});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // ImGui's default minimum window size is larger than the grip and would widen it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1, 1});
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::GetWindowDrawList()->AddLine({edge_x - 0.5f, top}, {edge_x - 0.5f, top + height},
                                        line_colour);
    // The hover and active queries below refer to this last submitted item. ImGui rejects a
    // zero-sized button, so the height is at least 1.
    ImGui::InvisibleButton("grip", {kGrip, std::max(1.0f, height)});
    if (ImGui::IsItemHovered() || ImGui::IsItemActive())
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive()) {
        const float dx = ImGui::GetIO().MouseDelta.x;
        // For a panel right of its edge, moving left widens it: dx = -10 turns 300 into 310.
        width = std::clamp(width + (grows_right ? dx : -dx), lo, hi);
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
}

} // namespace panels
