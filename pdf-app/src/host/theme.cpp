#include "host/theme.hpp"

namespace host {
namespace {

constexpr Rgba hex(std::uint32_t rgb, std::uint8_t a = 255) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb), a};
}

constexpr Palette kLight{
    hex(0xE4E8ED), hex(0xF7F8FA), hex(0xFFFFFF),       hex(0xEEF1F5),
    hex(0xD5DBE3), hex(0x1F2933), hex(0x6B7480),       hex(0x2C7DA0),
    hex(0x3A8FB5), hex(0x1B4965), hex(0xFFFFFF),       hex(0xE63946),
    hex(0xE08E2B), hex(0x2A9D8F), hex(0x2C7DA0, 0x50), hex(0x000000, 0x28),
};
constexpr Palette kDark{
    hex(0x1A1F24), hex(0x22282E), hex(0x2A3139),       hex(0x333B44),
    hex(0x3D4650), hex(0xE6EAEE), hex(0x9AA4AF),       hex(0x4FA3C7),
    hex(0x63B3D6), hex(0x2C7DA0), hex(0x0F1A22),       hex(0xF05A66),
    hex(0xF2A64B), hex(0x3FB8A8), hex(0x4FA3C7, 0x55), hex(0x000000, 0x78),
};

} // namespace

const Palette &light_palette() {
    return kLight;
}
const Palette &dark_palette() {
    return kDark;
}
Rgba hovered_fill(bool dark) {
    return dark ? hex(0x404A55) : hex(0xD5DBE3);
}
Rgba popup_shadow(bool dark) {
    return dark ? hex(0x000000, 0x6E) : hex(0x000000, 0x23);
}

ImGuiStyle theme_style(bool dark) {
    ImGuiStyle style; // ImGui's stock metrics
    if (dark)
        ImGui::StyleColorsDark(&style);
    else
        ImGui::StyleColorsLight(&style);
    const Palette &p = palette(dark);
    auto set = [&](ImGuiCol slot, Rgba c) { style.Colors[slot] = c.vec4(); };

    // Text and backgrounds.
    set(ImGuiCol_Text, p.text);
    set(ImGuiCol_TextDisabled, p.text_muted);
    set(ImGuiCol_WindowBg, p.panel); // the panels of the main window
    set(ImGuiCol_ChildBg, Rgba{0, 0, 0, 0});
    set(ImGuiCol_PopupBg, p.card); // floating windows, menus, tooltips
    set(ImGuiCol_MenuBarBg, p.panel);
    set(ImGuiCol_Border, p.border);
    set(ImGuiCol_BorderShadow, Rgba{0, 0, 0, 0});
    set(ImGuiCol_TextSelectedBg, p.selection);
    set(ImGuiCol_NavHighlight, p.accent);
    set(ImGuiCol_TableRowBgAlt, p.card_alt);
    set(ImGuiCol_TableBorderLight, p.border);
    set(ImGuiCol_TableBorderStrong, p.border);
    set(ImGuiCol_Separator, p.border);
    set(ImGuiCol_SeparatorHovered, p.accent_hover);
    set(ImGuiCol_SeparatorActive, p.accent);
    set(ImGuiCol_ScrollbarBg, p.card);
    set(ImGuiCol_TitleBg, p.panel);
    set(ImGuiCol_TitleBgActive, p.card);
    set(ImGuiCol_TitleBgCollapsed, p.panel);

    // Widget states: inactive, hovered, active. Text fields and sliders are drawn on the
    // "extreme" background (card), buttons and headers on the inactive fill.
    set(ImGuiCol_FrameBg, p.card);
    set(ImGuiCol_FrameBgHovered, hovered_fill(dark));
    set(ImGuiCol_FrameBgActive, p.card);
    set(ImGuiCol_Button, p.card_alt);
    set(ImGuiCol_ButtonHovered, hovered_fill(dark));
    set(ImGuiCol_ButtonActive, p.accent);
    set(ImGuiCol_Header, p.card_alt);
    set(ImGuiCol_HeaderHovered, hovered_fill(dark));
    set(ImGuiCol_HeaderActive, p.accent);
    set(ImGuiCol_Tab, p.card_alt);
    set(ImGuiCol_TabHovered, hovered_fill(dark));
    set(ImGuiCol_TabActive, p.card);
    set(ImGuiCol_TabUnfocused, p.card_alt);
    set(ImGuiCol_TabUnfocusedActive, p.card);
    set(ImGuiCol_CheckMark, p.accent);
    set(ImGuiCol_SliderGrab, p.accent);
    set(ImGuiCol_SliderGrabActive, p.accent_dark);
    set(ImGuiCol_ScrollbarGrab, p.border);
    set(ImGuiCol_ScrollbarGrabHovered, hovered_fill(dark));
    set(ImGuiCol_ScrollbarGrabActive, p.accent);
    set(ImGuiCol_ResizeGrip, p.border);
    set(ImGuiCol_ResizeGripHovered, p.accent_hover);
    set(ImGuiCol_ResizeGripActive, p.accent);
    set(ImGuiCol_DragDropTarget, p.accent);
    // The backdrop behind a dialog: black at alpha 90 over the whole window. It lives in the
    // style because ImGui draws it at the end of the frame, after any pushed colour is gone.
    set(ImGuiCol_ModalWindowDimBg, Rgba{0, 0, 0, 90});

    // Corners, strokes and spacing.
    style.WindowRounding = 10.0f;
    style.PopupRounding = 8.0f;
    style.ChildRounding = 6.0f;
    style.FrameRounding = 6.0f;
    style.GrabRounding = 6.0f;
    style.TabRounding = 6.0f;
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.FrameBorderSize = 1.0f; // buttons drawn with a frame
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    style.FramePadding = ImVec2(10.0f, 5.0f);
    style.WindowPadding = ImVec2(14.0f, 14.0f);
    return style;
}

void apply_theme(bool dark) {
    ImGui::GetStyle() = theme_style(dark);
}

} // namespace host
