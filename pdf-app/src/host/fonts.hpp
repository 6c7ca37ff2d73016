#pragma once
// The program's fonts: DejaVu Sans and DejaVu Sans Mono at the sizes the UI uses, each merged
// with the Phosphor icon font, so an icon glyph can stand in any text.
#include <imgui.h>

namespace host {

enum class FontFamily { Proportional, Monospace };

inline constexpr float kSmallText = 11.5f;
inline constexpr float kBodyText = 14.0f;
inline constexpr float kHeadingText = 19.0f;
inline constexpr float kMonoText = 13.0f;

// Adds the font set to ImGui's atlas; the body text becomes the default font.
void install_fonts();
// The loaded font nearest to the wanted size (the default font before install_fonts()).
ImFont *font(float size, FontFamily family = FontFamily::Proportional, bool bold = false);

} // namespace host
