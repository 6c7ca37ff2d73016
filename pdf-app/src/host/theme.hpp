#pragma once
// The light and the dark theme: ImGui's style and the palette the program's own drawing uses.
#include <array>
#include <cstdint>

#include <imgui.h>

namespace host {

// Straight RGBA, as written in the colour tables; alpha colours are not premultiplied.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba &) const = default;
    ImU32 u32() const { return IM_COL32(r, g, b, a); }
    ImVec4 vec4() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
};

struct Palette {
    Rgba background;   // 0
    Rgba panel;        // 1
    Rgba card;         // 2
    Rgba card_alt;     // 3
    Rgba border;       // 4
    Rgba text;         // 5
    Rgba text_muted;   // 6
    Rgba accent;       // 7
    Rgba accent_hover; // 8
    Rgba accent_dark;  // 9
    Rgba on_accent;    // 10
    Rgba danger;       // 11
    Rgba warning;      // 12
    Rgba success;      // 13
    Rgba selection;    // 14
    Rgba shadow;       // 15

    bool operator==(const Palette &) const = default;
};

const Palette &light_palette();
const Palette &dark_palette();
inline const Palette &palette(bool dark) {
    return dark ? dark_palette() : light_palette();
}

// Colours of the theme that are not in the palette.
Rgba hovered_fill(bool dark);
Rgba popup_shadow(bool dark);

// Sizes the widgets of the program use where ImGui's style has no field for them.
inline constexpr float kSliderWidth = 140.0f;
inline constexpr float kComboWidth = 140.0f;
inline constexpr float kMinWidgetWidth = 36.0f;
inline constexpr float kMinWidgetHeight = 26.0f;
inline constexpr float kTooltipDelay = 0.35f;

// The style of one theme, built afresh from ImGui's stock light or dark style each time, so
// switching back and forth leaves no trace.
ImGuiStyle theme_style(bool dark);
// Installs theme_style(dark) in the current ImGui context.
void apply_theme(bool dark);

} // namespace host
